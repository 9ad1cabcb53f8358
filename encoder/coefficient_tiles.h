// A small cache of blocks gathered from the per-position coefficient arrays.
// The arrays hold one zigzag position each, so a block is spread over 64
// arrays; gathering eight neighbouring blocks at once reads each array
// sequentially and lets the gather and the point transform work on vectors.
#pragma once
#include <cstdint>

// Per component, four tiles of eight consecutive block positions (enough for
// the block rows of one MCU row of a component sampled up to 4 vertically).
struct coefficient_tiles {
    int32_t groups[4][4];  // pos / 8 held by each tile; -1 when empty
    int32_t next[4];       // tile to replace next, per component
    int32_t first;         // zigzag positions gathered: first .. last
    int32_t last;
    int32_t shift;         // point transform: magnitudes shifted right by this
    alignas(16) int16_t blocks[4][4][8][64];
};

// Empties the cache and sets what later gathers take from each block.
void reset_tiles(coefficient_tiles& tiles, int32_t first, int32_t last, int32_t shift);

// Gathers the blocks of group `group` of component c (positions group × 8
// onward, at most `available` of them) into tile t.
void fill_tile(coefficient_tiles& tiles, int32_t c, int32_t t, int32_t group, int32_t available);

// Positions first .. last of block `pos` of component c, point-transformed
// toward zero; the other positions of the returned block are unspecified.
inline const int16_t* tile_block(coefficient_tiles& tiles, int32_t c, int32_t pos,
                                 int32_t block_count) {
    int32_t group = pos >> 3;
    int32_t* groups = tiles.groups[c];
    for (int32_t t = 0; t < 4; ++t) {
        if (groups[t] == group) return tiles.blocks[c][t][pos & 7];
    }
    int32_t t = tiles.next[c];
    tiles.next[c] = (t + 1) & 3;
    fill_tile(tiles, c, t, group, block_count - group * 8);
    return tiles.blocks[c][t][pos & 7];
}
