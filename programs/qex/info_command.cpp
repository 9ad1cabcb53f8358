// qex info: describes a JPEG file or a packed file, from the library's
// inspection record.
#include <cstdio>
#include <cstdlib>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/library_calls.h"

namespace {

void print_trailing(const qex_info& info, std::FILE* out) {
    std::fprintf(out, "  bytes after the end of the image: %llu\n", (unsigned long long)info.trailing_size);
}

void print_padding(const qex_info& info, std::FILE* out) {
    if (info.padding_bit < 0) {
        std::fprintf(out, "  padding bit: not stored (1)\n");
    } else {
        std::fprintf(out, "  padding bit: %d\n", info.padding_bit);
    }
}

void print_compact_facts(const qex_info& info, std::FILE* out) {
    std::fprintf(out, "  JPEG file: %llu bytes, XXH3-64 %016llx\n", (unsigned long long)info.jpeg_size,
                (unsigned long long)info.checksum);
    std::fprintf(out, "  bands: %u (%llu bytes of coded coefficients); other parts: %u bytes, %u through zstd\n",
                info.band_count, (unsigned long long)info.band_bytes, info.skeleton_size, info.skeleton_packed_size);
}

// The frame, components, scans and other segments, indented.
void print_image(const qex_info& info, std::FILE* out) {
    if (info.frame_marker == 0) {
        std::fprintf(out, "  frame: none found\n");
        return;
    }
    if (!info.frame_readable) {
        std::fprintf(out, "  frame: %s; %s\n", info.frame_name, info.frame_problem);
        return;
    }
    std::fprintf(out, "  frame: %s, %d-bit, %d x %d, %d component%s\n", info.frame_name, info.precision, info.width,
                 info.height, info.component_count, info.component_count == 1 ? "" : "s");
    for (int c = 0; c < info.component_count; ++c) {
        const qex_component_info& component = info.components[c];
        std::fprintf(out, "  component %d: id %d, sampling %dx%d, quantisation table %d, %d x %d blocks (%lld with padding)\n",
                     c + 1, component.id, component.h_sampling, component.v_sampling, component.quant_table,
                     component.blocks_per_row, component.block_rows, (long long)component.block_count);
    }
    std::fprintf(out, "  scans: %zu\n", info.scan_count);
    bool any_restart = false;
    for (size_t s = 0; s < info.scan_count; ++s) {
        const qex_scan_info& scan = info.scans[s];
        if (!scan.readable) {
            std::fprintf(out, "  scan %zu: unreadable header\n", s + 1);
            continue;
        }
        std::string ids;
        for (int j = 0; j < scan.component_count; ++j) {
            if (j) ids += ',';
            ids += std::to_string(scan.component_ids[j]);
        }
        std::fprintf(out, "  scan %zu: component%s %s, spectral %d-%d, approximation %d/%d", s + 1,
                     scan.component_count == 1 ? "" : "s", ids.c_str(), scan.spectral_start, scan.spectral_end,
                     scan.approx_high, scan.approx_low);
        if (scan.restart_interval) {
            any_restart = true;
            std::fprintf(out, ", restart interval %d", scan.restart_interval);
        }
        if (scan.extra_restart_markers) {
            std::fprintf(out, ", %d extra restart marker%s", scan.extra_restart_markers,
                         scan.extra_restart_markers == 1 ? "" : "s");
        }
        std::fputc('\n', out);
    }
    if (!any_restart) std::fprintf(out, "  restart interval: none\n");
    if (info.other_segments[0]) std::fprintf(out, "  other segments: %s\n", info.other_segments);
}

// Each recorded phrase on a line of its own, and the packer's reason for
// data kept as raw bytes.
void print_recorded_facts(const qex_info& info, std::FILE* out) {
    for (size_t i = 0; i < info.recorded_count; ++i) std::fprintf(out, "  recorded: %s\n", info.recorded[i]);
    if (info.why[0]) std::fprintf(out, "  why: %s\n", info.why);
}

bool describe_packed_file(const std::string& name, const std::vector<uint8_t>& data, const qex_info& info,
                          int status, std::FILE* out) {
    std::fprintf(out, "%s: packed file, %zu bytes\n", name.c_str(), data.size());
    if (!info.container_readable) {
        std::fprintf(out, "  form: %s\n", info.problem);
        return false;
    }
    std::fprintf(out, "  form: %s\n", describe_form(info).c_str());
    if (info.kind == QEX_KIND_CONTAINER) {
        std::fprintf(out, "  checksum: none; a damaged plain container can convert to a different JPEG file\n");
    } else {
        print_compact_facts(info, out);
    }
    if (info.layout_readable) {
        std::fprintf(out, "  container format version: %d\n", info.container_version);
        if (!info.whole_file) {
            print_image(info, out);
            print_padding(info, out);
            print_trailing(info, out);
        }
        print_recorded_facts(info, out);
    } else {
        std::fprintf(out, "  layout: %s\n", info.layout_problem);
    }
    if (status != QEX_OK) {
        std::fprintf(out, "  converts: no: %s\n", info.problem);
        return false;
    }
    std::fprintf(out, "  converts: yes, to a %llu-byte JPEG file\n", (unsigned long long)info.rebuilt_size);
    return true;
}

bool describe_jpeg(const std::string& name, const std::vector<uint8_t>& data, const qex_info& info, int status,
                   std::FILE* out) {
    std::fprintf(out, "%s: %zu bytes\n", name.c_str(), data.size());
    if (!info.has_image) {
        std::fprintf(out, "  packs: no: %s\n", info.problem);
        return false;
    }
    print_image(info, out);
    if (info.has_padding_bit) print_padding(info, out);
    if (info.has_trailing_size) print_trailing(info, out);
    if (status != QEX_OK) {
        std::fprintf(out, "  packs: no: %s\n", info.problem);
        return false;
    }
    std::fprintf(out, "  packs: yes, into a %llu-byte container that rebuilds it exactly\n",
                 (unsigned long long)info.container_size);
    print_recorded_facts(info, out);
    return true;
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
    job.read = read_input((*run.inputs)[item].path, job.data, input_limit(), facts, job.error);
    memory = job.read ? inspection_memory(*run.options, job.data) : 0;
    return true;
}

// Describes the file into job.text.
void describe_file(void* context, size_t slot, int32_t threads) {
    info_run& run = *static_cast<info_run*>(context);
    info_job& job = run.jobs[slot];
    if (!job.read) return;
    qex_context* library = thread_context(*run.options, threads);
    qex_info info;
    const int status = qex_inspect(library, job.data.data(), job.data.size(), &info);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out) {
        job.text = "qex: cannot hold the description in memory\n";
        return;
    }
    job.described = looks_like_packed_file(byte_span{job.data.data(), job.data.size()})
                        ? describe_packed_file(job.name, job.data, info, status, out)
                        : describe_jpeg(job.name, job.data, info, status, out);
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
