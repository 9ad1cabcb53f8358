// The arithmetic of the mixing model (compact_model_mixing): probabilities
// in the logistic domain and decisions coded at a probability computed
// there. Integer arithmetic throughout, so that the encoder and the decoder
// compute the same probability on every machine.
//
// The stretched domain is ln(p / (1 - p)) × 256, clamped to ±2047;
// probabilities are of a 1, in 1/65536, unless named otherwise.
#pragma once
#include <cstdint>

#include "compact/model_stats.h"
#include "compact/range_coder.h"

constexpr int32_t stretch_limit = 2047;

// squash_table[x + 2048]: the probability of a 1 at stretched value x, 16 to
// 65520 (squash_table.cpp).
extern const uint16_t squash_table[4096];

// The stretched probability of a 1 for a probability of a 0 of
// (z + 1/2) / 4096: the inverse of squash_table, made from it.
struct stretch_table {
    int16_t of_zero[4096];
};
extern const stretch_table stretching;

[[gnu::always_inline]] inline int32_t clamp_stretch(int32_t x) {
    return x < -stretch_limit ? -stretch_limit : x > stretch_limit ? stretch_limit : x;
}

[[gnu::always_inline]] inline uint32_t squash(int32_t x) { return squash_table[clamp_stretch(x) + 2048]; }

// The stretched probability of a 1 that an adaptive bit holds.
[[gnu::always_inline]] inline int32_t stretch_of(const adaptive_bit& p) { return stretching.of_zero[p.zero_odds >> 4]; }

// A decision coded at a probability of a 1 of p1 / 65536 (16 to 65520).
[[gnu::always_inline]] inline int code_p1(range_encoder& e, uint32_t p1, int bit) {
    QEX_STAT_BIT(65536 - p1, bit);
    const uint64_t bound = (e.range >> 16) * (65536 - p1);
    const uint64_t mask = uint64_t(0) - uint64_t(bit);
    add_to_low(e, bound & mask);
    e.range = bound + ((e.range - 2 * bound) & mask);
    if (e.range < range_floor) [[unlikely]] shift_low(e);
    return bit;
}

[[gnu::always_inline]] inline int code_p1(range_decoder& d, uint32_t p1, int) {
    const uint64_t bound = (d.range >> 16) * (65536 - p1);
    const uint32_t bit = d.code >= bound;
    d.code = bit ? d.code - bound : d.code;
    d.range = bit ? d.range - bound : bound;
    refill(d);
    return int(bit);
}

// A mixer's weights, 1.0 = 65536: its output is the weighted sum of the
// stretched inputs >> 16, clamped.
constexpr int mixer_inputs = 8;
struct mixer_weights {
    int32_t w[mixer_inputs];
};
