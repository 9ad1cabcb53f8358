/*
 * Turns a block's 64 coefficients into a bit mask of the non-zero ones and its neighbour blocks
 * into one context weight per position. The plain loops give the reference results. With SSE2, the
 * functions without a suffix compute the same values 8 or 16 positions at a time; elsewhere they
 * forward to the plain loops. No state is shared, so calls may come in any order.
 */
#include "compact/block_vectors.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Widening to 32 bits comes before abs, so -32768 becomes 32768 and is then cut to 2047.
inline uint32_t clamped_magnitude(int16_t value) {
    return uint32_t(std::min<int32_t>(std::abs(int32_t(value)), weight_magnitude_limit));
}

}  // namespace

uint64_t nonzero_mask_plain(const int16_t* block) {
    uint64_t mask = 0;
    // The flag is widened to 64 bits before the shift; shifting an int by up to 63 places would be
    // undefined.
    for (int k = 0; k < 64; ++k) mask |= uint64_t(block[k] != 0) << k;
    return mask;
}

void neighbour_weights_plain(const int16_t* above, const int16_t* left, const int16_t* above_left,
                             uint32_t* weights) {
    for (int k = 0; k < 64; ++k) {
        // With above = 3, left = -2 and above-left = 1, w is 13 × 5 + 6 = 71, stored as 17.
        const uint32_t w = 13 * (clamped_magnitude(above[k]) + clamped_magnitude(left[k])) +
                           6 * clamped_magnitude(above_left[k]);
        weights[k] = (w >> 2) | 1;
    }
}

void single_neighbour_weights_plain(const int16_t* only, uint32_t* weights) {
    // This is (32 |x| >> 2) | 1 in one step: 5 gives 41 and 0 gives 1.
    for (int k = 0; k < 64; ++k) weights[k] = 8 * clamped_magnitude(only[k]) | 1;
}

#if defined(__SSE2__)

namespace {

// |x| clamped to weight_magnitude_limit (-32768 gives 32767 before the clamp).
inline __m128i clamped_magnitudes(const int16_t* values) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    // The saturating subtraction matters: a wrapping one would leave -32768 negative, and the
    // minimum below would keep it.
    __m128i magnitude = _mm_max_epi16(x, _mm_subs_epi16(_mm_setzero_si128(), x));
    return _mm_min_epi16(magnitude, _mm_set1_epi16(weight_magnitude_limit));
}

// Eight 16-bit weights widened to 32 bits.
inline void store_widened(__m128i weights, uint32_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(weights, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(weights, _mm_setzero_si128()));
}

}  // namespace

uint64_t nonzero_mask(const int16_t* block) {
    uint64_t mask = 0;
    for (int k = 0; k < 64; k += 16) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k + 8));
        // Packing turns the comparison's -1 and 0 words into bytes of the same value, with low in
        // the first eight places.
        __m128i zero = _mm_packs_epi16(_mm_cmpeq_epi16(low, _mm_setzero_si128()),
                                       _mm_cmpeq_epi16(high, _mm_setzero_si128()));
        // The cast to 16 bits drops the ones that the inversion sets above bit 15. If block[17]
        // alone is non-zero, the second pass has 0xFFFD, inverted to 2, and shifted by 16 it sets
        // bit 17.
        mask |= uint64_t(uint16_t(~_mm_movemask_epi8(zero))) << k;
    }
    return mask;
}

// 2 × 2047 fits 16 bits; the weights are multiply-adds of (|above| + |left|,
// |above-left|) pairs by (13, 6), 32 bits wide.
void neighbour_weights(const int16_t* above, const int16_t* left, const int16_t* above_left, uint32_t* weights) {
    const __m128i factors = _mm_set1_epi32(13 | 6 << 16);
    const __m128i one = _mm_set1_epi32(1);
    for (int k = 0; k < 64; k += 8) {
        const __m128i sides = _mm_add_epi16(clamped_magnitudes(above + k), clamped_magnitudes(left + k));
        const __m128i corner = clamped_magnitudes(above_left + k);
        // Interleaving puts the side sum in the low half of each 32-bit lane and the corner in the
        // high half, matching 13 and 6 in factors.
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(sides, corner), factors);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(sides, corner), factors);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + k), _mm_or_si128(_mm_srli_epi32(low, 2), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + k + 4), _mm_or_si128(_mm_srli_epi32(high, 2), one));
    }
}

void single_neighbour_weights(const int16_t* only, uint32_t* weights) {
    for (int k = 0; k < 64; k += 8) {
        // 2047 × 8 is 16376, so the shift stays within 16 bits and widening can wait until the
        // end.
        store_widened(_mm_or_si128(_mm_slli_epi16(clamped_magnitudes(only + k), 3), _mm_set1_epi16(1)), weights + k);
    }
}

#else

uint64_t nonzero_mask(const int16_t* block) { return nonzero_mask_plain(block); }

void neighbour_weights(const int16_t* above, const int16_t* left, const int16_t* above_left, uint32_t* weights) {
    neighbour_weights_plain(above, left, above_left, weights);
}

void single_neighbour_weights(const int16_t* only, uint32_t* weights) { single_neighbour_weights_plain(only, weights); }

#endif
