// What a command tells the user on standard error while it runs: problems as
// "qex: FILE: message", each file's fate with -v, the progress line on a
// terminal, and a one-line summary at the end; -q leaves only the problems.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qex/command_line.h"
#include "qex/progress_line.h"

struct run_report {
    bool quiet;
    bool verbose;
    progress_line progress;
    size_t files_done;    // succeeded
    size_t files_failed;  // refused or failed
    uint64_t bytes_in;    // of the files done
    uint64_t bytes_out;
    uint64_t bytes_seen;  // of every file looked at, for the progress line
    std::chrono::steady_clock::time_point start;
};

void start_report(run_report& report, const command_options& options, size_t total_files, uint64_t total_bytes);

// The name a message gives a path ("(standard input)" for "-").
std::string shown_name(const std::string& path);

// "qex: FILE: message" (or "qex: message" for an empty name); always shown.
void report_problem(run_report& report, const std::string& file, const std::string& message);
// A line of its own on standard error (with -v; `always` for notes that -q
// alone silences).
void report_line(run_report& report, const std::string& line, bool always = false);

// Counts one file: done (`in` bytes read, `out` written) or failed.
void count_done(run_report& report, uint64_t in, uint64_t out);
void count_failed(run_report& report, uint64_t in);

enum summary_sizes : int {
    sizes_none,
    sizes_in_out,       // bytes in and out
    sizes_with_saving,  // and how much smaller the output is
};

// Ends the progress line and prints the summary, e.g.
// "qex: packed 3 files, 1.20 MiB -> 9.80 MiB (saving -716.7%) in 0.41 s; 1 file refused".
// `verb` is "packed", "unpacked" or "verified"; `failed_word` "refused" or
// "failed".
void print_run_summary(run_report& report, const char* verb, const char* failed_word, summary_sizes sizes);

// The exit status the counts give.
int run_status(const run_report& report);
