// What a command tells the user on standard error while it runs: problems as
// "qex: FILE: message", each file's fate with -v, the progress line on a
// terminal, and a one-line summary at the end; -q leaves only the problems,
// and so does a run that writes to the standard output, unless -v (as zstd
// does).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qex/command_line.h"
#include "qex/progress_line.h"

struct run_report {
    bool quiet;    // problems only
    bool verbose;  // each file's fate
    progress_line progress;
    size_t files_done;         // succeeded
    size_t files_refused;      // the file cannot be packed (no JPEG file, too large, already packed)
    size_t files_failed;       // could not be read, converted or written
    size_t files_skipped;      // -u: the output is up to date
    size_t files_not_reached;  // after an error in writing stopped the run
    size_t other_errors;       // after the files: a folder not synced, an input not removed
    // Among the files packed: kept whole, cut short, larger than the input.
    size_t stored_whole;
    size_t cut_short;
    size_t grew;
    uint64_t bytes_in;  // of the files done
    uint64_t bytes_out;
    uint64_t bytes_seen;  // of every file looked at, for the progress line
    std::chrono::steady_clock::time_point start;
};

void start_report(run_report& report, const command_options& options, size_t total_files, uint64_t total_bytes);

// Leaves only the problems: for info and list, whose output is what they
// print on the standard output.
void hush_report(run_report& report);

// The name a message gives a path ("(standard input)" for "-").
std::string shown_name(const std::string& path);

// "qex: FILE: message" (or "qex: message" for an empty name); always shown.
void report_problem(run_report& report, const std::string& file, const std::string& message);
// A line of its own on standard error (with -v; `always` for notes that
// only -q, or a run to the standard output without -v, silences).
void report_line(run_report& report, const std::string& line, bool always = false);

// Counts one file: done (`in` bytes read, `out` written), refused, failed or
// skipped; and the files a stopped run did not reach.
void count_done(run_report& report, uint64_t in, uint64_t out);
void count_refused(run_report& report, uint64_t in);
void count_failed(run_report& report, uint64_t in);
void count_skipped(run_report& report, uint64_t in);
void count_not_reached(run_report& report, size_t files);

enum summary_sizes : int {
    sizes_none,
    sizes_in_out,       // bytes in and out
    sizes_with_saving,  // and how much smaller the output is
};

// Ends the progress line and prints the summary, e.g. "qex: packed 3 files,
// 1.20 MiB -> 0.95 MiB (saving 20.8%) in 0.41 s; 1 stored whole; 2 skipped
// (up to date); 1 refused; 1 failed". `verb` is "packed", "unpacked" or
// "verified"; `refused_note` follows the refused count (e.g. " (left out of
// the stream)").
void print_run_summary(run_report& report, const char* verb, summary_sizes sizes, const char* refused_note = "");

// The exit status the counts give: 1 when any file was refused, failed or
// not reached, or another error came after them; 0 otherwise (files skipped
// as up to date included).
int run_status(const run_report& report);

// "1 file", "2 files".
std::string file_count(size_t count);
