// One band in the fast coefficient model (fast_model.h): what band_codec.h
// does for a band whose image states compact_model_fast.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/band_codec.h"
#include "compact/fast_model.h"

// Where a component's 64 arrays lie: array k at arrays + 2 k count, the block
// of block row y and column x at index (y - first_row) × blocks_per_row + x.
struct fast_layout {
    uint8_t* arrays;
    size_t count;
    int32_t first_row;
};

// Appends the band's coded bytes to out (the image passes
// check_compact_image, the band band_fits; layouts[c] is component c's,
// only read).
void fast_encode_band(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                      fast_model& model, std::vector<uint8_t>& out);

// fast_encode_band from a given model, which the band's blocks then adapt:
// for training the model's initial state (tools/train_fast_priors.cpp).
void fast_encode_band_from(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                           fast_model& model, std::vector<uint8_t>& out);

// Decodes the band into layouts[c], reading only [data, data + size): every
// coefficient of its blocks, or, where the bytes run out (compact_stream_short),
// those of the rows before the one where they did. Damaged bytes give wrong
// coefficients and, where the coder can tell, compact_stream_short or long.
compact_status fast_decode_band(const compact_image& image, const fast_layout* layouts, const compact_band& band,
                                const uint8_t* data, size_t size, fast_model& model);
