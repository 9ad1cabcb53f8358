/*
 * Names status codes and fills caller-owned records with a code and a printf-style sentence, each
 * call overwriting the last outcome.
 */
#include "base/status.h"

#include <cstdarg>
#include <cstdio>

const char* status_name(status_code code) {
    switch (code) {
        case status_ok: return "ok";
        case status_warning: return "warning";
        case status_damaged: return "damaged input";
        case status_unsupported: return "unsupported input";
        case status_too_large: return "too large";
        case status_out_of_memory: return "out of memory";
        case status_invalid_argument: return "invalid argument";
        case status_io: return "input or output failed";
    }
    return "unknown status";
}

void clear_status(status_record& record) {
    record.code = status_ok;
    record.message[0] = 0;
}

bool fail(status_record& record, status_code code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters and still terminated.
    std::vsnprintf(record.message, sizeof record.message, format, args);
    va_end(args);
    // A code that is not a failure, such as status_ok, is stored as status_damaged, so a record
    // filled here satisfies failed().
    record.code = failed(code) ? code : status_damaged;
    return false;
}

void warn(status_record& record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(record.message, sizeof record.message, format, args);
    va_end(args);
    record.code = status_warning;
}
