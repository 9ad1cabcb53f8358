// Damaged and hostile packed files, one builder per kind of attack, small
// by default and of any size for measurements (make_hostile_files writes
// them out): each stands for a class of input that must cost little, lose
// nothing and fail loudly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compact/compact_level.h"

using bytes = std::vector<uint8_t>;

// A container of a flat image (every coefficient 0): `components` (1 or 3)
// of sampling 1x1, one interleaved baseline scan when dc_scans is 0, else a
// progressive frame of `dc_scans` copies of its DC scan. With long_dc_code
// the DC table's one code (category 0) is 16 bits long, so that every block
// costs 2 bytes of every scan.
bytes flat_container(uint16_t width, uint16_t height, int32_t components, int32_t dc_scans, bool long_dc_code);

// The compact file of a container (its JPEG file made by the converter), at
// the default level or the one given.
bytes compact_of_container(const bytes& container, int32_t level = compact_level_default);

// The compact file of a small JPEG file kept whole (a whole-file container).
bytes whole_file_compact();

// A compact file with its band table replaced: one band per entry of
// `rows`, the i-th holding `coded[i]` as its bytes.
bytes with_bands(const bytes& compact, const std::vector<uint32_t>& rows, const std::vector<bytes>& coded);

// The fixed header of a compact file that states a whole-file container and
// skeleton of `stated` bytes, followed by `frame` as the skeleton's zstd
// frame.
bytes stated_skeleton(uint32_t stated, const bytes& frame);

// A real zstd frame of `size` zero bytes.
bytes zeros_frame(size_t size);

// A JPEG file of SOI, `padding` bytes between segments, DQT and a
// progressive grey frame of the given size, and nothing after it: no scan
// at all, no end of image.
bytes frame_without_scans(uint16_t width, uint16_t height, size_t padding);

// Pseudo-random bytes.
bytes noise(size_t size, uint32_t seed);

