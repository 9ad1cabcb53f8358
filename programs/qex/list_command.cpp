// qex list (and qex -l): one line per packed file, as zstd -l and xz -l
// list: packed size, JPEG size, saving, form and what the container records
// beyond the coefficients; then the totals. A compact file is read from its
// header and skeleton alone (its bands are not decoded); a plain container
// is converted, for the size of its JPEG file; a JPEG file is packed in
// memory, for what qex pack would write. --json gives one JSON document
// with exact sizes and the recorded facts in words. Batch streams give
// their segments (qex/inspected_items.h).
#include <cstdio>

#include "qex/commands.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/json_text.h"
#include "qex/pack_pipeline.h"
#include "qex/packed_form.h"
#include "qex/progress_line.h"
#include "compact/compact_file.h"
#include "compact/compact_level.h"
#include "container/container_format.h"
#include "container/container_view.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"

namespace {

// One line of the list.
struct list_entry {
    bool listed;          // else `problem` says why not
    std::string problem;
    std::string kind;     // "compact", "container", "jpeg"
    std::string form;     // for the table: "compact 2 L5", "container 24", "JPEG file"
    int32_t format_version;
    int32_t level;
    uint64_t size;         // of the file (or segment)
    uint64_t packed_size;  // the packed file's, or what pack would write
    uint64_t jpeg_size;
    bool whole_file;
    bool cut_short;
    std::string recorded_short;
    std::vector<std::string> recorded;
    std::string why;
};

void take_view(const container_view& view, list_entry& entry) {
    entry.whole_file = view.whole_file;
    entry.cut_short = !view.whole_file && view.facts.has_cut;
    entry.recorded_short = recorded_in_short(view);
    entry.recorded = describe_recorded_facts(view);
}

void list_compact(byte_span bytes, list_entry& entry) {
    compact_file_facts facts;
    std::vector<uint8_t> skeleton;
    const char* reason = "";
    if (!skeleton_of_compact_file(bytes.data, bytes.size, skeleton, facts, &reason)) {
        entry.problem = reason;
        if (facts.version != 0 && !looks_like_compact_file(bytes.data, bytes.size)) {
            entry.problem = "a compact file of format version " + std::to_string(facts.version) +
                            "; this qex reads up to version " + std::to_string(compact_format_version);
        }
        return;
    }
    container_view view;
    pack_report report;
    if (!read_skeleton_view(skeleton.data(), skeleton.size(), view, report)) {
        entry.problem = report.message;
        return;
    }
    take_view(view, entry);
    entry.kind = "compact";
    entry.format_version = facts.version;
    entry.level = facts.level;
    entry.form = "compact " + std::to_string(facts.version) + (facts.level ? " L" + std::to_string(facts.level) : "");
    entry.packed_size = bytes.size;
    entry.jpeg_size = facts.jpeg_size;
    entry.listed = true;
}

void list_container(byte_span bytes, list_entry& entry) {
    container_view view;
    pack_report report;
    if (!read_container_view(bytes.data, bytes.size, view, report)) {
        entry.problem = report.message;
        return;
    }
    take_view(view, entry);
    conversion_result result = convert_container_from(this_thread_work().conversion, bytes.data, bytes.size);
    if (failed(result.verdict)) {
        entry.problem = std::string("does not convert: ") + result.verdict.message;
        return;
    }
    entry.kind = "container";
    entry.format_version = view.version;
    entry.form = "container " + std::to_string(view.version);
    entry.packed_size = bytes.size;
    entry.jpeg_size = uint64_t(result.jpeg_size);
    entry.listed = true;
}

void list_jpeg(byte_span bytes, int32_t threads, list_entry& entry) {
    std::vector<uint8_t> storage;
    byte_span packed{};
    size_t container_size = 0;
    conversion_notes notes;
    if (!pack_jpeg_file(bytes, form_compact, threads, compact_level_default, storage, packed, container_size, notes,
                        entry.problem)) {
        entry.problem = "does not pack: " + entry.problem;
        return;
    }
    container_view view;
    pack_report report;
    if (read_container_view(this_thread_work().packed.data, container_size, view, report)) take_view(view, entry);
    entry.kind = "jpeg";
    entry.form = "JPEG file";
    entry.format_version = compact_format_version;
    entry.level = compact_level_default;
    entry.packed_size = packed.size;
    entry.jpeg_size = bytes.size;
    entry.why = notes.why;
    entry.listed = true;
}

void list_bytes(const std::vector<uint8_t>& data, int32_t threads, list_entry& entry) {
    entry = list_entry{};
    entry.size = data.size();
    const byte_span bytes{data.data(), data.size()};
    if (has_compact_magic(bytes.data, bytes.size)) {
        list_compact(bytes, entry);
    } else if (looks_like_packed_file(bytes)) {
        if (looks_like_container(bytes.data, bytes.size)) {
            list_container(bytes, entry);
        } else {
            byte_span container{};
            packed_facts facts;
            container_of_packed_file(bytes, 1, container, facts, entry.problem);
        }
    } else {
        list_jpeg(bytes, threads, entry);
    }
}

double saving(uint64_t jpeg, uint64_t packed) {
    return jpeg == 0 ? 0.0 : (double(jpeg) - double(packed)) / double(jpeg);
}

std::string table_line(const std::string& packed, const std::string& jpeg, const std::string& saving,
                       const std::string& form, const std::string& recorded, const std::string& name) {
    char text[256];
    std::snprintf(text, sizeof text, "%11s %11s %7s  %-13s %-20s ", packed.c_str(), jpeg.c_str(), saving.c_str(),
                  form.c_str(), recorded.c_str());
    return text + name + "\n";
}

std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

std::string entry_json(const std::string& name, size_t segment, const list_entry& e) {
    std::string object = "{";
    json_string_field(object, "name", name);
    if (segment) json_field(object, "segment", uint64_t(segment));
    if (!e.listed) {
        json_string_field(object, "error", e.problem);
        return object + "}";
    }
    json_string_field(object, "kind", e.kind);
    json_field(object, "size", e.size);
    json_field(object, "packed_size", e.packed_size);
    json_field(object, "jpeg_size", e.jpeg_size);
    json_fraction_field(object, "saving", saving(e.jpeg_size, e.packed_size));
    json_field(object, "format_version", int(e.format_version));
    if (e.kind != "container") json_field(object, "level", int(e.level));
    json_field(object, "whole_file", e.whole_file);
    json_field(object, "cut_short", e.cut_short);
    std::string recorded = "[";
    for (const std::string& phrase : e.recorded) json_element(recorded, json_quoted(phrase));
    json_field(object, "recorded", recorded + "]");
    if (!e.why.empty()) json_string_field(object, "why", e.why);
    return object + "}";
}

struct list_job {
    inspected_item item;
    list_entry entry;
};

struct list_run {
    const command_options* options;
    inspection_source source;
    run_report* report;
    std::vector<list_job> jobs;  // by slot
    size_t listed;
    uint64_t packed_total;
    uint64_t jpeg_total;
    bool first;
};

bool read_file(void* context, size_t /*item*/, size_t slot, size_t& memory) {
    list_run& run = *static_cast<list_run*>(context);
    list_job& job = run.jobs[slot];
    if (!next_inspected_item(run.source, job.item)) return false;
    memory = job.item.read ? inspection_memory(job.item.data) : 0;
    return true;
}

void list_file(void* context, size_t slot, int32_t threads) {
    list_job& job = static_cast<list_run*>(context)->jobs[slot];
    if (!job.item.read) return;
    set_conversion_threads(this_thread_work().conversion, threads);
    list_bytes(job.item.data, threads, job.entry);
    std::vector<uint8_t>().swap(job.item.data);
}

bool print_entry(void* context, size_t /*item*/, size_t slot) {
    list_run& run = *static_cast<list_run*>(context);
    list_job& job = run.jobs[slot];
    list_entry& entry = job.entry;
    if (!job.item.read) {
        entry = list_entry{};
        entry.problem = job.item.error;
    }
    if (!entry.listed) {
        report_problem(*run.report, job.item.name, (job.item.read ? "not listed: " : "") + entry.problem);
        count_failed(*run.report, 0);
    } else {
        ++run.listed;
        run.packed_total += entry.packed_size;
        run.jpeg_total += entry.jpeg_size;
        count_done(*run.report, entry.size, 0);
    }
    std::string text;
    if (run.options->json) {
        text = (run.first ? "\n" : ",\n") + entry_json(job.item.name, job.item.segment, entry);
    } else if (entry.listed) {
        if (run.first) text = table_line("packed", "JPEG", "saving", "form", "recorded", "name");
        text += table_line(human_bytes(entry.packed_size), human_bytes(entry.jpeg_size),
                           percent(saving(entry.jpeg_size, entry.packed_size)), entry.form,
                           entry.recorded_short.empty() ? "-" : entry.recorded_short, escaped_name(job.item.name));
    }
    if (!text.empty()) run.first = false;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
}

bool source_ready(void* context, size_t /*item*/) { return inspection_ready(static_cast<list_run*>(context)->source); }

}  // namespace

int run_list(const command_options& options) {
    std::vector<input_name> inputs;
    run_report report;
    start_run(options, any_extensions, inputs, report);
    // The output is the standard output's: no progress line, no summary.
    hush_report(report);
    list_run run{&options, {}, &report, {}, 0, 0, 0, true};
    start_inspection(run.source, inputs, options.has_batch ? options.batch : "", input_limit());
    if (options.json) std::fputs("{\"files\":[", stdout);
    const ordered_settings settings = file_run_settings(options, run.source.items);
    run.jobs.resize(ordered_slots(settings));
    run_in_order(settings, ordered_steps{&run, read_file, list_file, print_entry, source_ready, release_thread_memory});
    end_inspection(run.source);
    const double total_saving = saving(run.jpeg_total, run.packed_total);
    if (options.json) {
        std::string totals = "{";
        json_field(totals, "files", uint64_t(run.listed));
        json_field(totals, "failed", uint64_t(report.files_failed));
        json_field(totals, "packed_size", run.packed_total);
        json_field(totals, "jpeg_size", run.jpeg_total);
        json_fraction_field(totals, "saving", total_saving);
        std::printf("%s],\n\"totals\":%s}\n", run.first ? "" : "\n", (totals + "}").c_str());
    } else if (run.listed > 1) {
        std::printf("%s\n", std::string(80, '-').c_str());
        std::fputs(table_line(human_bytes(run.packed_total), human_bytes(run.jpeg_total), percent(total_saving), "",
                              "", file_count(run.listed))
                       .c_str(),
                   stdout);
    }
    return run_status(report);
}
