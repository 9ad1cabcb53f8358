/*
 * Holds the one conversion record and the printf-style calls that set its verdict; both share one
 * message buffer, so a later call replaces the earlier text.
 */
#include "converter/image_state.h"

#include <cstdarg>
#include <cstdio>

image_state image;

bool report_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Text past 255 characters is cut, still zero-terminated.
    std::vsnprintf(image.error_message, sizeof image.error_message, format, args);
    va_end(args);
    image.error_level = 2;
    return false;
}

void report_warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(image.error_message, sizeof image.error_message, format, args);
    va_end(args);
    image.error_level = 1;
}
