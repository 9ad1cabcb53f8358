// A progress line on standard error, redrawn in place, for commands that
// work on many files while standard error is a terminal.
#pragma once
#include <cstddef>
#include <string>

struct progress_line {
    bool active;
    size_t total;
    size_t shown_width;
};

// total 0: the number of items is not known in advance.
void start_progress(progress_line& line, size_t total, bool quiet);
void show_progress(progress_line& line, size_t done, const std::string& name);
// Erases the line; call before printing anything else to standard error.
void clear_progress(progress_line& line);
