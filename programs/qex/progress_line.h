// A progress line on standard error, redrawn in place while a command works
// on many files or much data and standard error is a terminal: files done of
// the total, bytes done, rate and time left.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct progress_line {
    bool active;
    size_t total_files;    // 0: not known in advance
    uint64_t total_bytes;  // 0: not known in advance
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_drawn;
    size_t shown_width;
};

void start_progress(progress_line& line, size_t total_files, uint64_t total_bytes, bool quiet);
// Draws the line when the work has gone on for a moment, at most ten times a
// second.
void show_progress(progress_line& line, size_t files_done, uint64_t bytes_done);
// Erases the line; call before printing anything else to standard error.
void clear_progress(progress_line& line);

// "812 B", "12.3 KiB", "4.50 MiB", "1.20 GiB".
std::string human_bytes(uint64_t bytes);
