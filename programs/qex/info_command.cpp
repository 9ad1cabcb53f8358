// qex info: describes a JPEG file or a container.
#include <cstdio>
#include <cstdlib>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/packed_form.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "container/container_view.h"
#include "converter/helper_threads.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

void print_trailing(size_t size, std::FILE* out) {
    std::fprintf(out, "  bytes after the end of the image: %zu\n", size);
}

void print_padding(int32_t padding_bit, std::FILE* out) {
    if (padding_bit < 0) {
        std::fprintf(out, "  padding bit: not stored (1)\n");
    } else {
        std::fprintf(out, "  padding bit: %d\n", padding_bit & 1);
    }
}

void print_compact_facts(const compact_file_facts& facts, std::FILE* out) {
    std::fprintf(out, "  JPEG file: %llu bytes, XXH3-64 %016llx\n", (unsigned long long)facts.jpeg_size,
                (unsigned long long)facts.jpeg_hash);
    std::fprintf(out, "  bands: %u (%zu bytes of coded coefficients); other parts: %u bytes, %u through zstd\n",
                facts.band_count, facts.band_bytes, facts.skeleton_size, facts.skeleton_packed_size);
}

bool describe_packed_file(const std::string& name, const std::vector<uint8_t>& data, int32_t threads, std::FILE* out) {
    std::fprintf(out, "%s: packed file, %zu bytes\n", name.c_str(), data.size());
    byte_span container{};
    packed_facts facts;
    std::string error;
    if (!container_of_packed_file(byte_span{data.data(), data.size()}, threads, container, facts, error)) {
        std::fprintf(out, "  form: %s\n", error.c_str());
        return false;
    }
    std::fprintf(out, "  form: %s\n", describe_form(facts).c_str());
    if (facts.form == form_plain_container) {
        std::fprintf(out, "  checksum: none; a damaged plain container can convert to a different JPEG file\n");
    } else {
        print_compact_facts(facts.compact, out);
    }
    container_view view;
    pack_report report;
    bool readable = read_container_view(container.data, container.size, view, report);
    if (readable) {
        std::fprintf(out, "  container format version: %d\n", view.version);
        if (!view.whole_file) {
            image_summary summary;
            start_summary(summary);
            summarize_header(summary, view.header, view.header_size);
            print_summary(summary, view.extra_restart_markers, view.extra_restart_length, out);
            print_padding(view.padding_bit, out);
            print_trailing(view.trailing_size, out);
        }
        print_recorded_facts(view, "", out);
    } else {
        std::fprintf(out, "  layout: %s\n", report.message);
    }
    conversion_result result = convert_packed_container(facts, container);
    bool converts = result.error_level < 2;
    if (converts && !rebuilt_jpeg_matches(facts, byte_span{result.jpeg, size_t(result.jpeg_size)}, error)) {
        std::fprintf(out, "  converts: no: %s\n", error.c_str());
        return false;
    }
    if (converts) {
        std::fprintf(out, "  converts: yes, to a %lld-byte JPEG file\n", (long long)result.jpeg_size);
    } else {
        std::fprintf(out, "  converts: no: %s\n", result.message);
    }
    return converts;
}

bool describe_jpeg(const std::string& name, const std::vector<uint8_t>& data, std::FILE* out) {
    std::fprintf(out, "%s: %zu bytes\n", name.c_str(), data.size());
    jpeg_structure structure;
    pack_report report;
    bool complete = read_jpeg_structure(data.data(), data.size(), structure, report);
    size_t container_size = 0;
    pack_report packing;
    bool packed = pack_and_prove(data.data(), data.size(), container_size, packing);
    if (!packed && structure.segments.empty()) {
        std::fprintf(out, "  packs: no: %s\n", packing.message);
        return false;
    }
    image_summary summary;
    start_summary(summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(summary, data.data() + segment.offset, segment.size);
    }
    container_view view{};
    bool have_view = packed && read_container_view(proven_container(), container_size, view, report);
    print_summary(summary, have_view ? view.extra_restart_markers : nullptr,
                  have_view ? view.extra_restart_length : 0, out);
    if (have_view && !view.whole_file) print_padding(view.padding_bit, out);
    if (complete) print_trailing(data.size() - structure.trailing_begin, out);
    if (packed) {
        std::fprintf(out, "  packs: yes, into a %zu-byte container that rebuilds it exactly\n", container_size);
        if (have_view) print_recorded_facts(view, packing.message, out);
    } else {
        report = packing;
        std::fprintf(out, "  packs: no: %s\n", report.message);
    }
    return packed;
}

// One file of the run, from its reading to its description.
struct info_job {
    bool read;
    bool described;  // it packs, or converts
    std::string name;  // as messages show it
    std::vector<uint8_t> data;
    std::string error;  // why it could not be read
    std::string text;   // the description
};

struct info_run {
    const command_options* options;
    const std::vector<input_name>* inputs;
    run_report* report;
    std::vector<info_job> jobs;  // by slot
    bool first;
};

bool read_file(void* context, size_t item, size_t slot, size_t& memory) {
    info_run& run = *static_cast<info_run*>(context);
    if (item >= run.inputs->size()) return false;
    info_job& job = run.jobs[slot];
    input_facts facts;
    job.error.clear();
    job.text.clear();
    job.described = false;
    job.name = shown_name((*run.inputs)[item].path);
    job.read = read_input((*run.inputs)[item], job.data, input_limit(), facts, job.error);
    memory = job.read ? inspection_memory(job.data) : 0;
    if (job.read && !fits_memory_budget(memory, job.error)) {
        job.read = false;
        memory = 0;
    }
    return true;
}

// Describes the file into job.text.
void describe_file(void* context, size_t slot, int32_t threads) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    if (!job.read) return;
    set_conversion_threads(threads);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) {
        job.text = "qex: cannot hold the description in memory\n";
        return;
    }
    job.described = looks_like_packed_file(byte_span{job.data.data(), job.data.size()})
                        ? describe_packed_file(job.name, job.data, threads, out)
                        : describe_jpeg(job.name, job.data, out);
    std::fclose(out);
    job.text.assign(text, size);
    std::free(text);
}

bool print_description(void* context, size_t item, size_t slot) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    if (!job.read) {
        report_problem(*run.report, (*run.inputs)[item].path, job.error);
        count_failed(*run.report, 0);
        return true;
    }
    if (!run.first) std::fputc('\n', stdout);
    run.first = false;
    std::fwrite(job.text.data(), 1, job.text.size(), stdout);
    std::fflush(stdout);
    if (job.described) {
        count_done(*run.report, job.data.size(), 0);
    } else {
        count_failed(*run.report, job.data.size());
    }
    std::vector<uint8_t>().swap(job.data);
    return true;
}

}  // namespace

int run_info(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, any_extensions, inputs, report)) return run_status(report);
    // The description is the output: no progress line, no summary.
    clear_progress(report.progress);
    report.progress.active = false;
    report.quiet = true;
    info_run run{&options, &inputs, &report, {}, true};
    const ordered_settings settings = file_run_settings(options, inputs.size());
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_file, describe_file, print_description, input_ready<info_run>, release_thread_memory});
    return run_status(report);
}
