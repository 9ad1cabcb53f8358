// The levels of the compact format, as `qex pack -1` ... `-9` and the
// library take them: each names the coefficient model a compact file is made
// with. The file states the level it was made with and its model; a reader
// decodes every model whatever level it reads, so levels may be retuned
// without a new format version, but a model, once written, is kept.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/compact_image.h"

constexpr int32_t compact_level_min = 1;
constexpr int32_t compact_level_max = 9;
constexpr int32_t compact_level_default = 5;

// True for 1 to 9.
inline bool compact_level_valid(int32_t level) { return level >= compact_level_min && level <= compact_level_max; }

// The model of a valid level.
compact_model compact_model_of_level(int32_t level);

// The skeleton coding (skeleton_coding.h) a level asks for, for a skeleton
// of `skeleton_size` bytes of a JPEG file of `jpeg_size` bytes; a
// whole-file container's skeleton is the file's coded data, which no byte
// model shrinks.
int32_t compact_skeleton_coding_of_level(int32_t level, size_t skeleton_size, size_t jpeg_size, bool whole_file);

// The model's name, as `qex info` prints it.
const char* compact_model_name(int32_t model);
