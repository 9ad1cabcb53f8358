// --rm: an input is removed only once its output is final. The output was
// synced and has its name; before the input goes, the output's folder is
// synced (the name is on the disk), the output is read back from the disk
// (its cached pages dropped first) and compared with the bytes that were
// proven, and the input must still be the file that was read (same file,
// size and modification time). A kill at any point before the removal
// leaves the input where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qex/file_access.h"
#include "qex/output_file.h"

// Removes `input` (read with `facts`, `input_size` bytes) once `output`
// holds exactly `expected`. False with the reason, the input kept.
bool remove_input_after(const std::string& input, const input_facts& facts, size_t input_size,
                        const output_file& output, const uint8_t* expected, size_t expected_size,
                        std::string& error);
