// The skeleton model: a byte model for the header bytes of a compact file
// (EXIF, ICC profiles, XMP, tables, comments), stronger than zstd on them.
// Each bit of a byte is predicted from the bytes before it under several
// contexts (orders 0 to 4 and 6, the current word, a sparse record context
// and the longest earlier repeat), the predictions mixed in the logistic
// domain by weights learned as the bytes are coded, refined by a secondary
// estimation, and coded with the compact format's binary arithmetic coder.
// Everything that decides a bit is integer arithmetic, so that every
// machine codes the same bytes.
//
// Memory: tables sized by the skeleton's length, at most
// skeleton_model_memory_bound bytes in all, besides a copy of the skeleton
// after the dictionary's content. Time: linear in the skeleton's
// length (a constant number of table look-ups per bit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t skeleton_model_memory_bound = size_t(40) << 20;

// Codes `size` bytes into `out` (replaced).
void encode_skeleton_model(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Decodes exactly `size` bytes into `out` from `packed_size` bytes; false for
// a stream that is damaged (runs short of its bytes or leaves some unread)
// (it stops as soon as it runs past the end). `out` then holds whatever was
// decoded.
bool decode_skeleton_model(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size);
