#include "qex/run_report.h"

#include <cstdio>

namespace {

std::string files(size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

void start_report(run_report& report, const command_options& options, size_t total_files, uint64_t total_bytes) {
    report.quiet = options.quiet;
    report.verbose = options.verbose;
    start_progress(report.progress, total_files, total_bytes, options.quiet);
    report.files_done = 0;
    report.files_failed = 0;
    report.bytes_in = 0;
    report.bytes_out = 0;
    report.bytes_seen = 0;
    report.start = std::chrono::steady_clock::now();
}

std::string shown_name(const std::string& path) { return path == "-" ? "(standard input)" : path; }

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

void count_done(run_report& report, uint64_t in, uint64_t out) {
    ++report.files_done;
    report.bytes_in += in;
    report.bytes_out += out;
    report.bytes_seen += in;
    show_progress(report.progress, report.files_done + report.files_failed, report.bytes_seen);
}

void count_failed(run_report& report, uint64_t in) {
    ++report.files_failed;
    report.bytes_seen += in;
    show_progress(report.progress, report.files_done + report.files_failed, report.bytes_seen);
}

void print_run_summary(run_report& report, const char* verb, const char* failed_word, summary_sizes sizes) {
    clear_progress(report.progress);
    if (report.quiet) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - report.start).count();
    std::string line = std::string("qex: ") + verb + " " + files(report.files_done);
    if (sizes != sizes_none && report.files_done) {
        line += ", " + human_bytes(report.bytes_in) + " -> " + human_bytes(report.bytes_out);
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
    if (report.files_failed) line += "; " + files(report.files_failed) + " " + failed_word;
    std::fprintf(stderr, "%s\n", line.c_str());
}

int run_status(const run_report& report) { return report.files_failed ? exit_failure : exit_success; }
