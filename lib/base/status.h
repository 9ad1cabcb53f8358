// What a call at a module boundary gives back: a code for the kind of
// outcome and one plain sentence, in the words the commands print. The
// message is static text, or text kept by the record that made it (a
// status_record, valid until that record is used again). The caller decides
// what to print.
#pragma once
#include <cstdint>

enum status_code : int32_t {
    status_ok = 0,
    // Done, with something to tell (the converter met a marker it does not
    // know): the result stands.
    status_warning,
    // Everything below is a failure.
    status_damaged,         // the input is not what it claims to be, or is cut short
    status_unsupported,     // a well-formed input this system does not handle
    status_too_large,       // beyond a limit: the memory limit, the work bound, a size
    status_out_of_memory,
    status_invalid_argument,  // a caller's mistake (a null pointer, a parameter out of range)
    status_io,              // reading or writing a file
};

struct status {
    status_code code;
    const char* message;  // "" when there is nothing to say
};

inline constexpr status status_success{status_ok, ""};

inline bool failed(const status& s) { return s.code >= status_damaged; }
inline bool failed(status_code code) { return code >= status_damaged; }

inline status failure(status_code code, const char* message) { return status{code, message}; }

// A short name of the code, e.g. "damaged input".
const char* status_name(status_code code);

constexpr int status_message_capacity = 256;

// A status whose sentence is formatted (it names numbers or markers): the
// record keeps the text. Used by whoever builds a message piece by piece
// (the converter's verdict).
struct status_record {
    status_code code;
    char message[status_message_capacity];
};

void clear_status(status_record& record);

// Formats a failure into the record; returns false, so that callers can
// `return fail(...)`.
bool fail(status_record& record, status_code code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Formats a warning into the record (its code becomes status_warning).
void warn(status_record& record, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline status status_of(const status_record& record) { return status{record.code, record.message}; }
