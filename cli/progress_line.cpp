/*
 * Redraws one terminal line with a carriage return, padding with blanks over what a longer text
 * left behind. shown_width carries the width from one call to the next, and 0 means there is
 * nothing to erase.
 */
#include "cli/progress_line.h"

#include <cstdio>
#include <unistd.h>

void start_progress(progress_line& line, size_t total, bool quiet) {
    line.active = !quiet && total != 1 && ::isatty(STDERR_FILENO) == 1;
    line.total = total;
    line.shown_width = 0;
}

void show_progress(progress_line& line, size_t done, const std::string& name) {
    if (!line.active) return;
    char text[160];
    // A longer name keeps its last 57 bytes after three dots, 60 in all.
    std::string shown = name.size() > 60 ? "..." + name.substr(name.size() - 57) : name;
    int width = line.total ? std::snprintf(text, sizeof text, "[%zu/%zu] %s", done + 1, line.total, shown.c_str())
                           : std::snprintf(text, sizeof text, "[%zu] %s", done + 1, shown.c_str());
    std::fprintf(stderr, "\r%s%*s", text, int(line.shown_width > size_t(width) ? line.shown_width - width : 0), "");
    std::fflush(stderr);
    line.shown_width = size_t(width);
}

void clear_progress(progress_line& line) {
    if (!line.active || line.shown_width == 0) return;
    std::fprintf(stderr, "\r%*s\r", int(line.shown_width), "");
    std::fflush(stderr);
    line.shown_width = 0;
}
