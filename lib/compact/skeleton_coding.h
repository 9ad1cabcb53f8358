// How a compact file's skeleton is coded (header byte 42): the codings, the
// checks a reader makes before it makes room for a skeleton, and both
// directions. A coding, once written, is kept: readers decode every one.
//   0  one zstd frame
//   1  one zstd frame made with the built-in dictionary (skeleton_dictionary.h)
//   2  the skeleton model (skeleton_model.h) primed with the dictionary's
//      content; only for skeletons up to skeleton_model_largest bytes and
//      at most skeleton_model_ratio times its coded length (plus 64 KiB), so
//      that decoding costs time in proportion to the compact file's bytes
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum skeleton_coding : int32_t {
    skeleton_zstd = 0,
    skeleton_zstd_dictionary = 1,
    skeleton_mixing = 2,
    skeleton_coding_count = 3,
};

constexpr size_t skeleton_model_largest = size_t(16) << 20;
constexpr size_t skeleton_model_ratio = 64;

inline bool skeleton_coding_known(int32_t coding) { return coding >= 0 && coding < skeleton_coding_count; }

// True when coding 2 may hold a skeleton of `size` bytes coded in `packed`.
inline bool skeleton_model_fits(size_t size, size_t packed) {
    return size <= skeleton_model_largest && size <= skeleton_model_ratio * packed + 65536;
}

// Codes the skeleton with `coding` into `out` (replaced) and returns the
// coding used: a skeleton that coding 2 may not hold takes coding 1. False
// when zstd fails.
bool pack_skeleton(const uint8_t* skeleton, size_t size, int32_t coding, std::vector<uint8_t>& out,
                   int32_t& used, const char** reason);

// The checks that need no decoding: for a zstd frame, one whole frame of
// exactly `packed_size` bytes stating `size`; for coding 2, its bounds.
bool check_packed_skeleton(int32_t coding, const uint8_t* packed, size_t packed_size, size_t size,
                           const char** reason);

// Decodes the skeleton of `size` bytes into `out`.
bool unpack_skeleton(int32_t coding, const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size,
                     const char** reason);
