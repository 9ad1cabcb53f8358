/*
 * Copies blocks from the image's per-position coefficient arrays into tiles of eight neighbouring
 * blocks. reset_tiles sets the band and shift and must run before the first lookup and again when
 * either changes, because a tile is matched by its group number alone. On a miss, tile_block picks
 * a tile and has fill_tile load it, with vectors where a whole group allows it.
 */
#include "encoder/coefficient_tiles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/image_state.h"

namespace {

inline int16_t point_transform(int32_t x, int32_t shift) {
    // The sign is 0 or -1, so xor and subtract give the magnitude and later restore the sign. For
    // x = -5 and shift 1, magnitude 5 becomes 2 and the result is -2; a plain shift of x would
    // give -3.
    int32_t sign = x >> 31;
    return int16_t(((((x ^ sign) - sign) >> shift) ^ sign) - sign);
}

#if defined(__SSE2__)
// Eight positions k .. k + 7 of eight blocks: one load per array, the point
// transform on magnitudes (a logical shift, so that -32768 keeps its
// magnitude), and an 8 × 8 transpose into the blocks.
void gather_eight(int16_t (*blocks)[64], int16_t* const* arrays, int32_t first_pos, int32_t k,
                  int32_t shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i rows[8];
    for (int32_t i = 0; i < 8; ++i) {
        const int16_t* source = arrays[k + i] + first_pos;
        __builtin_prefetch(source + 64);
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        __m128i sign = _mm_srai_epi16(x, 15);
        __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
        rows[i] = _mm_sub_epi16(_mm_xor_si128(_mm_srl_epi16(magnitude, count), sign), sign);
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
    __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                      _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                      _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                      _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int32_t j = 0; j < 8; ++j) {
        // The aligned store needs k to be a multiple of 8, which fill_tile reaches before it calls
        // this.
        _mm_store_si128(reinterpret_cast<__m128i*>(&blocks[j][k]), out[j]);
    }
}
#endif

}  // namespace

void reset_tiles(coefficient_tiles& tiles, int32_t first, int32_t last, int32_t shift) {
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t t = 0; t < 4; ++t) tiles.groups[c][t] = -1;
        tiles.next[c] = 0;
    }
    tiles.first = first;
    tiles.last = last;
    tiles.shift = shift;
}

void fill_tile(coefficient_tiles& tiles, int32_t c, int32_t t, int32_t group, int32_t available) {
    tiles.groups[c][t] = group;
    int16_t(*blocks)[64] = tiles.blocks[c][t];
    int16_t* const* arrays = image.coefficients[c];
    int32_t first_pos = group * 8;
    int32_t count = available < 8 ? available : 8;
    int32_t k = tiles.first;
    int32_t last = tiles.last;
    int32_t shift = tiles.shift;
#if defined(__SSE2__)
    // A vector load takes eight values per array, so a shorter last group goes through the final
    // loop instead; its blocks from count on keep their old contents.
    if (count == 8) {
        // Single positions up to the first multiple of 8, then groups of eight.
        for (; k <= last && (k & 7); ++k) {
            for (int32_t j = 0; j < 8; ++j) blocks[j][k] = point_transform(arrays[k][first_pos + j], shift);
        }
        for (; k + 7 <= last; k += 8) gather_eight(blocks, arrays, first_pos, k, shift);
    }
#endif
    // In a full group with band 1 .. 20, positions 1 to 7 went singly and 8 to 15 as vectors,
    // which leaves 16 to 20 here.
    for (; k <= last; ++k) {
        for (int32_t j = 0; j < count; ++j) {
            blocks[j][k] = point_transform(arrays[k][first_pos + j], shift);
        }
    }
}
