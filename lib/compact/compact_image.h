// What the coefficient codec of the compact format codes: per frame
// component the block grid padded to whole MCUs, the part of it that holds
// samples, the sampling factors and the quantisation table; the coefficients
// themselves lie as in a container, 64 arrays of little-endian int16 (one per
// zigzag position, one value per block of the padded grid, row by row).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t compact_max_components = 4;

struct compact_component {
    int32_t h;  // sampling factors, 1 to 4
    int32_t v;
    int32_t blocks_per_row;  // h × MCUs per row
    int32_t block_rows;      // v × MCU rows
    int32_t used_blocks_per_row;
    int32_t used_block_rows;
    uint16_t quant[64];  // the quantisation table in zigzag order, entries >= 1
};

// The coefficient models a band can be coded with (the compact file states
// its model; compact_level.h chooses one per level). Every model ever
// written stays decodable; a value is never given to another model.
enum compact_model : int32_t {
    compact_model_counting = 0,  // adaptive counts under one context per decision (format version 1)
    compact_model_mixing = 1,    // several contexts per decision, mixed in the logistic domain
    compact_model_fast = 2,      // one adaptive symbol per coefficient, two interleaved rANS states (fast_model.h)
    compact_model_count = 3,     // one past the largest value
};

// True for a model this build codes.
bool compact_model_known(int32_t model);

struct compact_image {
    int32_t model;            // compact_model: how the bands are coded
    int32_t component_count;  // 1 to 4
    int32_t mcus_per_row;
    int32_t mcu_rows;
    compact_component components[compact_max_components];
};

// Bytes of the 64 arrays of component c: 64 × 2 × blocks.
size_t compact_component_bytes(const compact_image& image, int32_t c);

// False for an unknown model or when the geometry is inconsistent (grids that are not h × MCUs per
// row by v × MCU rows, factors outside 1 to 4, a quantiser of 0, more than
// 2^31 blocks): the codec codes only images that pass.
bool check_compact_image(const compact_image& image);
