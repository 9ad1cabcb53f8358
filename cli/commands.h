// The four commands of qex; each returns the process's exit status.
#pragma once
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/progress_line.h"

int run_pack(const command_options& options);
int run_unpack(const command_options& options);
int run_verify(const command_options& options);
int run_info(const command_options& options);

// The largest file a command reads: half the memory limit
// (converter/memory_limit.h), at most the largest container.
extern const size_t input_limit;

// Extensions of the files each kind of command takes from directories.
extern const std::vector<std::string> jpeg_extensions;
extern const std::vector<std::string> container_extensions;

// Prints "qex: " and the message on standard error, after clearing the
// progress line.
void print_error(progress_line& progress, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Expands the command's inputs (directories with -r); reports and returns
// false on an error.
bool gather_inputs(const command_options& options, const std::vector<std::string>& extensions,
                   std::vector<std::string>& files);

// Where the output for `input` goes: -o for one input, a file in the -o
// directory for several, `input` with its extension replaced otherwise ("-"
// for the standard input). False with the reason when -o is unusable.
bool output_path_for(const command_options& options, size_t input_count, const std::string& input,
                     const std::vector<std::string>& input_extensions, const std::string& output_extension,
                     std::string& output, std::string& error);

// Checks that an output may be written: it is no input, it was not written
// earlier in this run, it does not exist unless -f is given, and it is not a
// terminal. False with the reason.
bool output_allowed(const command_options& options, const std::string& output, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& written, std::string& error);
