// qex list (and qex -l): one line per packed file, as zstd -l and xz -l
// list: packed size, JPEG size, saving, form and what the container records
// beyond the coefficients; then the totals. A compact file is read from its
// header and skeleton alone (its bands are not decoded); a plain container
// is converted, for the size of its JPEG file; a JPEG file is packed in
// memory, for what qex pack would write. --json gives one JSON document
// with exact sizes and the recorded facts in words. Batch streams give
// their segments (qex/inspected_items.h). A qex stream is read from its
// records alone: its size and its contents', the chunks, the JPEG files
// the model packed (qex/stream_items.h).
#include <algorithm>
#include <cstdio>

#include "compact/compact_file.h"
#include "container/container_format.h"
#include "packer/embedded_images.h"
#include "qex/commands.h"
#include "qex/file_runner.h"
#include "qex/inspected_items.h"
#include "qex/json_text.h"
#include "qex/library_calls.h"
#include "qex/progress_line.h"
#include "qex/stream_items.h"

namespace {

// One line of the list: the library's record, or why there is none.
struct list_entry {
    bool listed;  // else `problem` says why not
    std::string problem;
    std::string kind;  // "compact", "container", "jpeg"
    std::string form;  // for the table: "compact 2 L5", "container 24", "JPEG file"
    qex_listing listing;
    std::vector<std::string> recorded;  // the phrases, kept past the context's next call
    std::string recorded_short;
    std::string why;
    size_t embedded;  // images a compact file of version 3 holds
    bool stream;      // a qex stream: `survey` is what it holds, `listing` unused
    qex_stream_survey survey;
};

// The form as the table shows it: "compact 2 L5", "compact 3 L5 +2" (with
// embedded images), "compact 1" (version 1 states no level), "container 24",
// "JPEG file".
std::string form_text(int kind, int version, int level, size_t embedded) {
    switch (kind) {
        case QEX_KIND_COMPACT:
            return "compact " + std::to_string(version) + (level ? " L" + std::to_string(level) : "") +
                   (embedded ? " +" + std::to_string(embedded) : "");
        case QEX_KIND_CONTAINER:
            return "container " + std::to_string(version);
        default:
            return "JPEG file";
    }
}

// The form column fits the widest form any file listed can have: the
// newest compact version, a level as large as the byte a compact file keeps
// it in, and the most embedded images a file may hold (a file beyond these
// is refused, not listed). Lines are printed as files are done, so the
// width cannot wait for the files.
size_t form_width() {
    const size_t widest_compact =
        form_text(QEX_KIND_COMPACT, compact_newest_version, UINT8_MAX, most_embedded_images).size();
    return std::max({widest_compact, form_text(QEX_KIND_CONTAINER, container_version, 0, 0).size(),
                     form_text(QEX_KIND_JPEG, 0, 0, 0).size()});
}

// A qex stream, from its records: the table's sizes are the stream's and
// its contents'.
void list_stream(const inspected_item& item, int32_t threads, list_entry& entry) {
    entry = list_entry{};
    entry.stream = true;
    if (!survey_item(item, threads, entry.survey, entry.problem)) return;
    entry.listed = true;
    entry.kind = "stream";
    entry.form = "stream " + std::to_string(entry.survey.format_version);
    entry.recorded_short = std::to_string(entry.survey.chunks) + (entry.survey.chunks == 1 ? " chunk, " : " chunks, ") +
                           std::to_string(entry.survey.jpeg_files) + " JPEG";
    entry.listing.packed_size = entry.survey.stream_size;
    entry.listing.jpeg_size = entry.survey.contents_size;
    entry.listing.input_size = entry.survey.stream_size;
}

void list_bytes(const std::vector<uint8_t>& data, int32_t threads, list_entry& entry) {
    entry = list_entry{};
    qex_context* context = thread_context(default_library_settings, threads);
    if (!context) {
        entry.problem = no_context_words;
        return;
    }
    qex_listing& listing = entry.listing;
    if (qex_list(context, data.data(), data.size(), &listing) != QEX_OK) {
        entry.problem = qex_error_message(context);
        return;
    }
    entry.listed = true;
    entry.recorded.assign(listing.recorded, listing.recorded + listing.recorded_count);
    entry.recorded_short = listing.recorded_short;
    entry.why = listing.why;
    entry.kind = listing.kind == QEX_KIND_COMPACT ? "compact" : listing.kind == QEX_KIND_CONTAINER ? "container" : "jpeg";
    entry.form = form_text(listing.kind, listing.format_version, listing.level, listing.embedded_count);
}

double saving(uint64_t jpeg, uint64_t packed) {
    return jpeg == 0 ? 0.0 : (double(jpeg) - double(packed)) / double(jpeg);
}

std::string table_line(const std::string& packed, const std::string& jpeg, const std::string& saving,
                       const std::string& form, const std::string& recorded, const std::string& name) {
    static const int width = int(form_width());
    char text[256];
    std::snprintf(text, sizeof text, "%11s %11s %7s  %-*s %-20s ", packed.c_str(), jpeg.c_str(), saving.c_str(), width,
                  form.c_str(), recorded.c_str());
    return text + name + "\n";
}

// The saving in the table's seven places: "29.3%", "-691.8%"; a packed file
// a thousand or more percent larger than its JPEG file (a plain container
// of a small one) without the tenths, "-1421%", up to a thousand times
// larger.
std::string percent(double fraction) {
    char text[32];
    const double value = 100.0 * fraction;
    std::snprintf(text, sizeof text, value > -999.95 ? "%.1f%%" : "%.0f%%", value);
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
    if (e.stream) {
        const qex_stream_survey& s = e.survey;
        json_field(object, "size", s.stream_size);
        json_field(object, "packed_size", s.stream_size);
        json_field(object, "original_size", s.contents_size);
        json_fraction_field(object, "saving", saving(s.contents_size, s.stream_size));
        json_field(object, "format_version", uint64_t(s.format_version));
        json_field(object, "streams", uint64_t(s.streams));
        json_field(object, "chunks", s.chunks);
        json_field(object, "jpeg_files", s.jpeg_files);
        json_field(object, "jpeg_repeats", s.jpeg_repeats);
        json_field(object, "jpeg_bytes", s.jpeg_bytes);
        json_field(object, "jpeg_packed_bytes", s.jpeg_packed_bytes);
        return object + "}";
    }
    const qex_listing& l = e.listing;
    json_field(object, "size", l.input_size);
    json_field(object, "packed_size", l.packed_size);
    json_field(object, "jpeg_size", l.jpeg_size);
    json_fraction_field(object, "saving", saving(l.jpeg_size, l.packed_size));
    json_field(object, "format_version", l.format_version);
    if (l.embedded_count) json_field(object, "embedded_images", uint64_t(l.embedded_count));
    if (e.kind != "container") json_field(object, "level", l.level);
    json_field(object, "whole_file", l.whole_file != 0);
    json_field(object, "cut_short", l.cut_short != 0);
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
    memory = job.item.read && !job.item.qex_stream ? inspection_memory(job.item.data) : 0;
    return true;
}

void list_file(void* context, size_t slot, int32_t threads) {
    list_job& job = static_cast<list_run*>(context)->jobs[slot];
    if (!job.item.read) return;
    if (job.item.qex_stream) list_stream(job.item, threads, job.entry);
    else list_bytes(job.item.data, threads, job.entry);
    end_item(job.item);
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
        run.packed_total += entry.listing.packed_size;
        run.jpeg_total += entry.listing.jpeg_size;
        count_done(*run.report, size_t(entry.listing.input_size), 0);
    }
    std::string text;
    if (run.options->json) {
        text = (run.first ? "\n" : ",\n") + entry_json(job.item.name, job.item.segment, entry);
    } else if (entry.listed) {
        if (run.first) text = table_line("packed", "JPEG", "saving", "form", "recorded", "name");
        const qex_listing& l = entry.listing;
        text += table_line(human_bytes(l.packed_size), human_bytes(l.jpeg_size),
                           percent(saving(l.jpeg_size, l.packed_size)), entry.form,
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
