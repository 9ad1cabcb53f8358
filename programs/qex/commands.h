// The four commands of qex, each returning the process's exit status, and
// what they share: the input limit, the extensions taken from folders, and
// the start of a run (inputs expanded, problems reported, counts begun).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/memory_limit.h"
#include "qex/command_line.h"
#include "qex/file_list.h"
#include "qex/run_report.h"

int run_pack(const command_options& options);
int run_unpack(const command_options& options);
int run_verify(const command_options& options);
int run_info(const command_options& options);
int run_list(const command_options& options);
int run_stream(const command_options& options);

// The largest file a command reads: half the memory limit
// (base/memory_limit.h), at most the largest container.
size_t input_limit();

// Extensions of the files that folders give with -r: JPEG files for pack,
// packed files for unpack, both and batch streams for verify, info and
// list.
extern const std::vector<std::string> jpeg_extensions;
extern const std::vector<std::string> packed_extensions;
extern const std::vector<std::string> any_extensions;

// The memory that checking, describing or listing a file holds at most: a
// JPEG file packed as pack packs it, or a packed file, its container and the
// JPEG file rebuilt (with the helpers' parts of it).
size_t inspection_memory(const std::vector<uint8_t>& data);

// Expands the command's inputs with the given extensions and starts the
// report (total files and bytes for the progress line); each input that
// cannot be taken is reported and counted as failed. False, after saying
// so, when no file is left to work on.
bool start_run(const command_options& options, const std::vector<std::string>& extensions,
               std::vector<input_name>& files, run_report& report);
