// JPEG files of the round-trip suite that need something other than the
// default: a padding bit other than 1, or a known reason why the rebuilt file
// cannot equal the source.
#pragma once
#include <cstdint>
#include <string>

struct file_expectation {
    const char* file;    // file name without folder
    uint8_t padding_bit; // the padding bit to put in the container
    const char* reason;  // null: must rebuild byte for byte; otherwise why it cannot
};

// The entry for `file`, or null when the defaults apply (padding bit 1, exact).
const file_expectation* find_expectation(const std::string& file);

// Every entry, for checking that the table names only existing files.
const file_expectation* expectations_begin();
const file_expectation* expectations_end();
