// The loop that pack and unpack share for files written one by one: name the
// output, check that it may be written, read the input, convert it, write
// the output safely with the input's permissions and times. A file that
// fails is reported and the rest goes on; an error in writing data (a full
// disk) stops the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/file_list.h"
#include "cli/packed_form.h"
#include "cli/run_report.h"

// What a command makes of one file's bytes: false with the reason; a
// warning is reported but the output is written.
using convert_file = bool (*)(const command_options& options, const std::vector<uint8_t>& input,
                              std::vector<uint8_t>& storage, byte_span& output, std::string& error,
                              std::string& warning);

struct file_conversion {
    bool packing;             // names outputs as pack does (else as unpack)
    const char* done_verb;    // "packed", "unpacked"
    const char* failed_word;  // "refused", "failed"
    const char* refusal;      // "not packed", "not unpacked"
    summary_sizes summary;
    convert_file convert;
};

int run_each_file(const command_options& options, const std::vector<input_name>& inputs,
                  const file_conversion& conversion, run_report& report);
