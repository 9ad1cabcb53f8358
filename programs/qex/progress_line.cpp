/*
 * Draws, throttles and erases a one-line progress display on standard error, keeping its state in
 * the caller's progress_line. start_progress must come first: it decides whether anything is drawn
 * and sets the clock from which rate and time left are computed. show_progress then rewrites the
 * line in place and clear_progress blanks it, both going by shown_width, where 0 means that no
 * line is on screen.
 */
#include "qex/progress_line.h"

#include <cstdio>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto first_drawing = std::chrono::milliseconds(500);
constexpr auto redrawing = std::chrono::milliseconds(100);

double seconds_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Rounds to the nearest second: 65.4 gives "1:05" and 3725 gives "1:02:05".
std::string clock_time(double seconds) {
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

std::string human_bytes(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", (unsigned long long)bytes);
        return text;
    }
    double value = double(bytes) / 1024;
    int unit = 0;
    // Stops at TiB, the last unit, so larger values just grow in number. 1536 bytes become 1.5 and
    // print as "1.50 KiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

void start_progress(progress_line& line, size_t total_files, uint64_t total_bytes, bool quiet) {
    line.active = !quiet && ::isatty(STDERR_FILENO) == 1;
    line.total_files = total_files;
    line.total_bytes = total_bytes;
    line.start = clock_type::now();
    line.last_drawn = line.start;
    line.shown_width = 0;
}

void show_progress(progress_line& line, size_t files_done, uint64_t bytes_done) {
    if (!line.active) return;
    clock_type::time_point now = clock_type::now();
    // The first wait also keeps elapsed at half a second or more, so the rate is never divided by
    // zero. After clear_progress the width is 0 and the redraw interval is not waited for.
    if (now - line.start < first_drawing || (line.shown_width && now - line.last_drawn < redrawing)) return;
    line.last_drawn = now;
    double elapsed = seconds_between(line.start, now);
    double rate = bytes_done / elapsed;
    std::string text = "qex: ";
    text += std::to_string(files_done);
    if (line.total_files) text.append("/").append(std::to_string(line.total_files));
    text.append(" files, ").append(human_bytes(bytes_done));
    if (line.total_bytes) text += " of " + human_bytes(line.total_bytes);
    text += ", " + human_bytes(uint64_t(rate)) + "/s";
    // Also guards the unsigned subtraction: a total that is 0 or already exceeded shows no time
    // left.
    if (line.total_bytes > bytes_done && rate > 0) {
        text += ", " + clock_time(double(line.total_bytes - bytes_done) / rate) + " left";
    }
    size_t width = text.size();
    // Spaces cover the tail of a longer previous line: 50 columns before and 44 now add 6.
    std::fprintf(stderr, "\r%s%*s", text.c_str(), int(line.shown_width > width ? line.shown_width - width : 0), "");
    std::fflush(stderr);
    line.shown_width = width;
}

void clear_progress(progress_line& line) {
    if (!line.active || line.shown_width == 0) return;
    std::fprintf(stderr, "\r%*s\r", int(line.shown_width), "");
    std::fflush(stderr);
    line.shown_width = 0;
}
