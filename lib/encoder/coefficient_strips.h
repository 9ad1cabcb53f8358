// Gathers blocks from the per-position coefficient arrays into a strip: a
// small buffer of whole blocks in the order the scan codes them. A block is
// spread over 64 arrays, so eight neighbouring blocks are gathered at once:
// each array is read sequentially, eight values per load, and an 8 x 8
// transpose turns them into blocks. A strip is small enough to stay in the
// first-level cache while its blocks are coded.
#pragma once
#include <cstdint>

#include "image/image_state.h"

// Gathers `count` blocks of component `arrays` (block_count values per
// array) from block position `first` on into blocks[0 .. count - 1]:
// positions first_k .. last_k, point-transformed (magnitudes shifted right by
// `shift`, toward zero). The other positions of the blocks are unspecified
// (the groups of eight positions that hold the band are gathered whole).
void gather_blocks(const coefficient_arrays& arrays, int64_t block_count, int64_t first, int32_t count,
                   int32_t first_k, int32_t last_k, int32_t shift, int16_t (*blocks)[64]);
