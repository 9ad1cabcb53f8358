// qex verify: tells each file that does not round-trip through a packed
// file, and why; writes nothing. A JPEG file is packed in memory as pack
// packs it and the packed file proven; a packed file can only be converted.
// Batch streams give their segments (qex/inspected_items.h).
#include <cstdio>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/pack_pipeline.h"
#include "qex/packed_form.h"
#include "compact/compact_level.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

namespace {

std::string saving_of(size_t jpeg, size_t packed) {
    char text[48];
    if (packed > jpeg || jpeg == 0) {
        std::snprintf(text, sizeof text, "larger than the JPEG file");
    } else {
        std::snprintf(text, sizeof text, "saving %.1f%%", 100.0 * double(jpeg - packed) / double(jpeg));
    }
    return text;
}

// Checks one file's bytes: true with what was found in `line`, false with
// the reason.
bool verify_bytes(const std::vector<uint8_t>& data, int32_t threads, std::string& line, size_t& plain_containers) {
    byte_span bytes{data.data(), data.size()};
    if (looks_like_packed_file(bytes)) {
        byte_span container{};
        packed_facts facts;
        if (!container_of_packed_file(bytes, threads, container, facts, line)) return false;
        conversion_result result = convert_packed_container(facts, container);
        if (failed(result.verdict)) {
            line = std::string("does not convert: ") + result.verdict.message;
            return false;
        }
        if (!rebuilt_jpeg_matches(facts, byte_span{result.jpeg, size_t(result.jpeg_size)}, line)) return false;
        // What the container records beyond the plain layout, if anything.
        pack_report no_reason;
        clear_report(no_reason);
        std::string note = recorded_facts_note(container.data, container.size, no_reason);
        if (facts.form == form_compact) {
            line = "gives its " + std::to_string(result.jpeg_size) + "-byte JPEG file exactly (" + describe_form(facts) +
                   ": length and checksum match" + note + ")";
            return true;
        }
        ++plain_containers;
        line = "converts to a " + std::to_string(result.jpeg_size) + "-byte JPEG file (" + describe_form(facts) +
               ": not checked against the original" + note + ")";
        return true;
    }
    std::vector<uint8_t> storage;
    byte_span packed{};
    size_t container_size = 0;
    conversion_notes notes;
    std::string error;
    if (!pack_jpeg_file(bytes, form_compact, threads, compact_level_default, storage, packed, container_size, notes,
                        error)) {
        line = "does not round-trip: " + error;
        return false;
    }
    pack_report report;
    clear_report(report);
    std::snprintf(report.message, sizeof report.message, "%s", notes.why.c_str());
    line = "round-trips exactly (packed file " + std::to_string(packed.size) + " bytes, " +
           saving_of(data.size(), packed.size) + "; container " + std::to_string(container_size) + " bytes" +
           recorded_facts_note(this_thread_work().packed.data, container_size, report) + ")";
    return true;
}

// One file of the run, from its reading to its line.
struct verify_job {
    inspected_item item;
    bool right;
    size_t plain_containers;  // 1 for a plain container that converts
    size_t size;
    std::string line;  // what was found, or why checking failed
};

struct verify_run {
    inspection_source source;
    run_report* report;
    std::vector<verify_job> jobs;  // by slot
    size_t plain_containers;
};

bool read_file(void* context, size_t /*item*/, size_t slot, size_t& memory) {
    verify_run& run = *static_cast<verify_run*>(context);
    verify_job& job = run.jobs[slot];
    job.line.clear();
    job.right = false;
    job.plain_containers = 0;
    if (!next_inspected_item(run.source, job.item)) return false;
    job.size = job.item.data.size();
    memory = job.item.read ? inspection_memory(job.item.data) : 0;
    if (job.item.read && !fits_memory_budget(memory, job.item.error)) {
        job.item.read = false;
        memory = 0;
    }
    return true;
}

void verify_file(void* context, size_t slot, int32_t threads) {
    verify_job& job = static_cast<verify_run*>(context)->jobs[slot];
    set_conversion_threads(this_thread_work().conversion, threads);
    job.right = job.item.read && verify_bytes(job.item.data, threads, job.line, job.plain_containers);
    std::vector<uint8_t>().swap(job.item.data);
}

bool report_file(void* context, size_t /*item*/, size_t slot) {
    verify_run& run = *static_cast<verify_run*>(context);
    const verify_job& job = run.jobs[slot];
    if (!job.item.read) {
        report_problem(*run.report, job.item.name, job.item.error);
        count_failed(*run.report, 0);
    } else if (job.right) {
        report_line(*run.report, escaped_name(job.item.name) + ": " + job.line);
        count_done(*run.report, job.size, 0);
    } else {
        report_problem(*run.report, job.item.name, job.line);
        count_failed(*run.report, job.size);
    }
    run.plain_containers += job.plain_containers;
    return true;
}

bool source_ready(void* context, size_t /*item*/) { return inspection_ready(static_cast<verify_run*>(context)->source); }

}  // namespace

int run_verify(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    if (!start_run(options, any_extensions, inputs, report)) return run_status(report);
    verify_run run{{}, &report, {}, 0};
    start_inspection(run.source, inputs, options.has_batch ? options.batch : "", input_limit());
    const ordered_settings settings = file_run_settings(options, run.source.items);
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_file, verify_file, report_file, source_ready, release_thread_memory});
    end_inspection(run.source);
    const size_t plain_containers = run.plain_containers;
    print_run_summary(report, "verified", sizes_none);
    if (plain_containers) {
        report_line(report,
                    "qex: note: " + std::to_string(plain_containers) +
                        (plain_containers == 1 ? " plain container was" : " plain containers were") +
                        " only converted: a plain container carries no checksum, so a damaged one can convert to a "
                        "different JPEG file",
                    true);
    }
    return run_status(report);
}
