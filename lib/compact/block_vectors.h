// The vector code of the block coder, each with a plain twin that the tests
// compare against and machines without SSE2 use.
#pragma once
#include <cstdint>

// Bit k set where block[k] (64 values) is not 0.
uint64_t nonzero_mask(const int16_t* block);
uint64_t nonzero_mask_plain(const int16_t* block);

// The neighbours' weighted magnitudes at every position of a block, the
// base of the context of each interior coefficient: w = 13 (|above| + |left|)
// + 6 |above-left| with both neighbours, 32 |neighbour| with one. Magnitudes
// are clamped to 2047: the contexts tell apart weights below 8192 only, and
// a weight with a clamped magnitude is 8192 or more either way.
//
// Each is kept as (w >> 2) | 1, the form the context buckets read (the bit
// length of w / 8 is the leading one of it, and never of 0). The block coder
// adds multiples of 4 to w as it codes, i.e. even multiples of 1 to this
// form, which keep both identities.
constexpr int32_t weight_magnitude_limit = 2047;

// weights[p] for the 64 positions of blocks in natural order; above_left only with both.
void neighbour_weights(const int16_t* above, const int16_t* left, const int16_t* above_left, uint32_t* weights);
void neighbour_weights_plain(const int16_t* above, const int16_t* left, const int16_t* above_left,
                             uint32_t* weights);

// One neighbour (above or left) alone.
void single_neighbour_weights(const int16_t* only, uint32_t* weights);
void single_neighbour_weights_plain(const int16_t* only, uint32_t* weights);
