#include "encoder/coefficient_strips.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the container's int16 values are read as host values");

namespace {

inline int16_t point_transform(int32_t x, int32_t shift) {
    int32_t sign = x >> 31;
    return int16_t(((((x ^ sign) - sign) >> shift) ^ sign) - sign);
}

// One value, read where the container holds all values of the strip.
inline int32_t load_value(const uint8_t* base, int64_t index) {
    int16_t value;
    std::memcpy(&value, base + 2 * index, 2);
    return value;
}

#if defined(__SSE2__)
// Positions k .. k + 7 of eight blocks: one load per array, the point
// transform on magnitudes (a logical shift, so that -32768 keeps its
// magnitude) when there is one, and an 8 x 8 transpose into the blocks.
template <bool transform>
inline void gather_eight(int16_t (*blocks)[64], const uint8_t* base, int64_t block_count, int64_t first, int32_t k,
                         __m128i shift) {
    __m128i rows[8];
    for (int32_t i = 0; i < 8; ++i) {
        const uint8_t* source = base + 2 * (int64_t(k + i) * block_count + first);
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        if constexpr (transform) {
            __m128i sign = _mm_srai_epi16(x, 15);
            __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
            x = _mm_sub_epi16(_mm_xor_si128(_mm_srl_epi16(magnitude, shift), sign), sign);
        }
        rows[i] = x;
    }
    __m128i a0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    __m128i a1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    __m128i a2 = _mm_unpacklo_epi16(rows[2], rows[3]);
    __m128i a3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    __m128i a4 = _mm_unpacklo_epi16(rows[4], rows[5]);
    __m128i a5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    __m128i a6 = _mm_unpacklo_epi16(rows[6], rows[7]);
    __m128i a7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                      _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                      _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int32_t j = 0; j < 8; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(&blocks[j][k]), out[j]);
}

// The 64 arrays are 64 streams, too many for the processor to foresee: the
// values of a strip to come (`count` blocks from `next`) are asked for while
// this one is coded.
inline void prefetch_strip(const coefficient_arrays& arrays, int64_t block_count, int64_t next, int32_t count,
                           int32_t first_k, int32_t last_k) {
    if (int64_t(last_k) * block_count + next + count > arrays.present) return;
    for (int32_t k = first_k; k <= last_k; ++k) {
        const char* from = reinterpret_cast<const char*>(arrays.base + 2 * (int64_t(k) * block_count + next));
        for (int32_t offset = 0; offset < 2 * count; offset += 64) _mm_prefetch(from + offset, _MM_HINT_T0);
    }
}
#endif

// The slow way, for strips that reach past what a cut-off container holds.
void gather_held_values(const coefficient_arrays& arrays, int64_t block_count, int64_t first, int32_t count,
                        int32_t first_k, int32_t last_k, int32_t shift, int16_t (*blocks)[64]) {
    for (int32_t k = first_k; k <= last_k; ++k) {
        for (int32_t j = 0; j < count; ++j) {
            blocks[j][k] = point_transform(coefficient_value(arrays, block_count, k, first + j), shift);
        }
    }
}

}  // namespace

void gather_blocks(const coefficient_arrays& arrays, int64_t block_count, int64_t first, int32_t count,
                   int32_t first_k, int32_t last_k, int32_t shift, int16_t (*blocks)[64]) {
    // Whole groups of eight positions: the positions around the band come
    // along, which the caller does not look at.
    first_k &= ~7;
    last_k |= 7;
    if (int64_t(last_k) * block_count + first + count > arrays.present) {
        gather_held_values(arrays, block_count, first, count, first_k, last_k, shift, blocks);
        return;
    }
    const uint8_t* base = arrays.base;
    int32_t j = 0;
#if defined(__SSE2__)
    // Two strips ahead: one strip's coding is too short to wait for memory.
    prefetch_strip(arrays, block_count, first + 2 * int64_t(count), count, first_k, last_k);
    const __m128i vector_shift = _mm_cvtsi32_si128(shift);
    for (; j + 8 <= count; j += 8) {
        int16_t(*eight)[64] = blocks + j;
        if (shift) {
            for (int32_t k = first_k; k < last_k; k += 8) gather_eight<true>(eight, base, block_count, first + j, k, vector_shift);
        } else {
            for (int32_t k = first_k; k < last_k; k += 8) gather_eight<false>(eight, base, block_count, first + j, k, vector_shift);
        }
    }
#endif
    for (int32_t k = first_k; k <= last_k; ++k) {
        for (int32_t i = j; i < count; ++i) {
            blocks[i][k] = point_transform(load_value(base, int64_t(k) * block_count + first + i), shift);
        }
    }
}
