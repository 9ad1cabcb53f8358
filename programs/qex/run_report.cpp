/*
 * Keeps the counts of a run and writes its messages to standard error. start_report resets
 * everything, the count functions then record what became of the files and pass running totals to
 * the progress line, and print_run_summary and run_status read the counts at the end. Functions
 * that print clear the progress line first, because they write to the same terminal line; the next
 * count may draw it again.
 */
#include "qex/run_report.h"

#include "qex/file_list.h"

#include <cstdio>

void start_report(run_report& report, const command_options& options, size_t total_files, uint64_t total_bytes) {
    report = run_report{};
    report.verbose = options.verbose;
    // An explicit quiet wins over verbose; verbose lifts only the quiet that writing to the
    // standard output implies.
    report.quiet = options.quiet || (writes_standard_output(options) && !options.verbose);
    start_progress(report.progress, total_files, total_bytes, report.quiet);
    report.start = std::chrono::steady_clock::now();
}

void hush_report(run_report& report) {
    // Has to come before active is set to false, since clear_progress does nothing on an inactive
    // line.
    clear_progress(report.progress);
    report.progress.active = false;
    report.quiet = true;
}

std::string file_count(size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

std::string shown_name(const std::string& path) { return path == "-" ? "(standard input)" : escaped_name(path); }

void report_problem(run_report& report, const std::string& file, const std::string& message) {
    clear_progress(report.progress);
    if (file.empty()) {
        std::fprintf(stderr, "qex: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "qex: %s: %s\n", shown_name(file).c_str(), message.c_str());
    }
}

void report_line(run_report& report, const std::string& line, bool always) {
    if (report.quiet || !(always || report.verbose)) return;
    clear_progress(report.progress);
    std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {

// Files not reached stay out of the sum, so after a stopped run it can be below the total.
size_t files_looked_at(const run_report& report) {
    return report.files_done + report.files_refused + report.files_failed + report.files_skipped;
}

void count_seen(run_report& report, uint64_t in) {
    report.bytes_seen += in;
    show_progress(report.progress, files_looked_at(report), report.bytes_seen);
}

}  // namespace

// The file is counted before count_seen, which sums the counters for the line it draws. The other
// count functions leave bytes_in and bytes_out alone, so the summary's sizes cover just the files
// done.
void count_done(run_report& report, uint64_t in, uint64_t out) {
    ++report.files_done;
    report.bytes_in += in;
    report.bytes_out += out;
    count_seen(report, in);
}

void count_refused(run_report& report, uint64_t in) {
    ++report.files_refused;
    count_seen(report, in);
}

void count_failed(run_report& report, uint64_t in) {
    ++report.files_failed;
    count_seen(report, in);
}

void count_skipped(run_report& report, uint64_t in) {
    ++report.files_skipped;
    count_seen(report, in);
}

void count_not_reached(run_report& report, size_t files) { report.files_not_reached += files; }

void print_run_summary(run_report& report, const char* verb, summary_sizes sizes, const char* refused_note) {
    clear_progress(report.progress);
    if (report.quiet) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - report.start).count();
    std::string line = std::string("qex: ") + verb + " " + file_count(report.files_done);
    if (sizes != sizes_none && report.files_done) {
        line += ", " + human_bytes(report.bytes_in) + " -> " + human_bytes(report.bytes_out);
        // An input of 0 bytes would divide by zero. The sizes become doubles before the
        // subtraction, so output that grew gives a negative figure: 200 to 150 bytes is 25.0%, 100
        // to 120 is -20.0%.
        if (sizes == sizes_with_saving && report.bytes_in) {
            char saving[48];
            std::snprintf(saving, sizeof saving, " (saving %.1f%%)",
                          100.0 * (double(report.bytes_in) - double(report.bytes_out)) / double(report.bytes_in));
            line += saving;
        }
    }
    char time[32];
    std::snprintf(time, sizeof time, " in %.2f s", seconds);
    line += time;
    // What happened to files that were packed: named with -v.
    std::string among;
    if (report.stored_whole) among += ", " + std::to_string(report.stored_whole) + " stored whole";
    if (report.cut_short) among += ", " + std::to_string(report.cut_short) + " cut short";
    if (report.grew) among += ", " + std::to_string(report.grew) + " larger than before";
    // The entries start with ", ", so substr(2) drops the first separator: ", 1 stored whole, 2
    // cut short" becomes "1 stored whole, 2 cut short".
    if (!among.empty()) line += " (" + among.substr(2) + (report.verbose ? "" : "; -v names them") + ")";
    if (report.files_skipped) line += "; " + std::to_string(report.files_skipped) + " skipped (up to date)";
    if (report.files_refused) line += "; " + file_count(report.files_refused) + " refused" + refused_note;
    if (report.files_failed) line += "; " + file_count(report.files_failed) + " failed";
    if (report.files_not_reached) line += "; " + file_count(report.files_not_reached) + " not reached";
    std::fprintf(stderr, "%s\n", line.c_str());
}

// other_errors makes the run fail too, although the summary line does not mention it.
int run_status(const run_report& report) {
    return report.files_refused || report.files_failed || report.files_not_reached || report.other_errors
               ? exit_failure
               : exit_success;
}
