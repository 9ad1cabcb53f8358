// qex verify: tells each file that does not round-trip through a packed
// file, and why; writes nothing. A JPEG file is packed in memory as pack
// packs it and the packed file proven; a packed file can only be converted.
// Batch streams give their segments (qex/inspected_items.h); a qex stream is
// decompressed, writing nothing, as zstd -t tests (qex -t is verify).
#include <cstdio>

#include "qex/commands.h"
#include "qex/file_access.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/library_calls.h"
#include "qex/stream_items.h"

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

// Checks one file's bytes through the library's inspection: true with what
// was found in `line`, false with the reason.
bool verify_bytes(const std::vector<uint8_t>& data, int32_t threads, std::string& line, size_t& plain_containers) {
    qex_context* context = thread_context(default_library_settings, threads);
    if (!context) {
        line = no_context_words;
        return false;
    }
    qex_info info;
    const int status = qex_inspect(context, data.data(), data.size(), &info);
    if (info.kind != QEX_KIND_JPEG) {
        if (status != QEX_OK) {
            line = qex_error_message(context);
            return false;
        }
        const std::string note = recorded_note(info);
        if (info.kind == QEX_KIND_COMPACT && info.embedded_count) {
            line = "gives its " + std::to_string(info.rebuilt_size) + "-byte JPEG file exactly (" + describe_form(info) +
                   ": every part's and the whole file's length and checksum match)";
            return true;
        }
        if (info.kind == QEX_KIND_COMPACT) {
            line = "gives its " + std::to_string(info.rebuilt_size) + "-byte JPEG file exactly (" + describe_form(info) +
                   ": length and checksum match" + note + ")";
            return true;
        }
        ++plain_containers;
        line = "converts to a " + std::to_string(info.rebuilt_size) + "-byte JPEG file (" + describe_form(info) +
               ": not checked against the original" + note + ")";
        return true;
    }
    if (status != QEX_OK) {
        line = std::string("does not round-trip: ") + qex_error_message(context);
        return false;
    }
    line = "round-trips exactly (packed file " + std::to_string(info.packed_size) + " bytes, " +
           saving_of(data.size(), size_t(info.packed_size)) + "; container " + std::to_string(info.container_size) +
           " bytes" + recorded_note(info) + ")";
    return true;
}

// Decompresses a qex stream to nowhere: true with what it holds in `line`,
// false with the damage.
bool verify_stream(const inspected_item& item, int32_t threads, std::string& line) {
    uint64_t raw = 0;
    if (!check_stream_item(item, threads, stream_check_memory(), raw, line)) {
        line = "not decompressed: " + line;
        return false;
    }
    qex_stream_survey survey;
    std::string problem;
    if (!survey_item(item, threads, survey, problem)) {
        line = "decompresses, but its records do not read back: " + problem;
        return false;
    }
    line = "decompresses to its " + std::to_string(raw) + " bytes exactly (qex stream, " + chunk_words(survey) + ", " +
           jpeg_words(survey) + ": every chunk's checksums and the end mark match)";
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
    if (job.item.qex_stream) {
        job.size = size_t(stream_item_size(job.item));
        memory = stream_check_memory();
        return true;
    }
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
    if (job.item.qex_stream) {
        job.right = verify_stream(job.item, threads, job.line);
    } else {
        job.right = job.item.read && verify_bytes(job.item.data, threads, job.line, job.plain_containers);
    }
    end_item(job.item);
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
