#include "compact/edge_transform.h"

#include <algorithm>

#include "compact/coefficient_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// pixels[x] = Σ_u pixel_basis[x][u] × spectrum[u].
void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels) {
    for (int x = 0; x < 8; ++x) {
        int32_t sum = 0;
        for (int u = 0; u < 8; ++u) sum += pixel_basis[x][u] * spectrum[u];
        pixels[x] = sum;
    }
}

}  // namespace

void dc_proposals_plain(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals) {
    int16_t difference[8];
    for (int u = 0; u < 8; ++u) {
        difference[u] = int16_t(std::clamp<int64_t>((int64_t(neighbour[u]) - own[u]) >> 13, -32767, 32767));
    }
    int32_t sums[8];
    inverse_edge_transform(difference, sums);
    for (int x = 0; x < 8; ++x) proposals[x] = int32_t((int64_t(sums[x]) * dc_from_pixel + (int64_t(1) << 31)) >> 32);
}

#if defined(__SSE2__)

namespace {

// The four 32-bit lanes of each of a, b, c, d summed: {Σa, Σb, Σc, Σd}.
inline __m128i horizontal_sums(__m128i a, __m128i b, __m128i c, __m128i d) {
    __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a0+a2 b0+b2 a1+a3 b1+b3
    __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Eight dot products of the rows of `rows` with `weights` (8 × 16 bits).
inline void dot_rows(const __m128i* rows, __m128i weights, int32_t* out) {
    __m128i p[8];
    for (int i = 0; i < 8; ++i) p[i] = _mm_madd_epi16(rows[i], weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), horizontal_sums(p[0], p[1], p[2], p[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), horizontal_sums(p[4], p[5], p[6], p[7]));
}

// Four differences neighbour - own, >> 13; false when one of them leaves 32
// bits (then the plain code takes the whole edge).
inline bool scaled_differences(const int32_t* neighbour, const int32_t* own, __m128i& out) {
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbour));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own));
    const __m128i d = _mm_sub_epi32(n, o);
    // Overflow: the operands' signs differ and the result's differs from n's.
    const __m128i overflow = _mm_and_si128(_mm_xor_si128(n, o), _mm_xor_si128(n, d));
    out = _mm_srai_epi32(d, 13);
    return _mm_movemask_ps(_mm_castsi128_ps(overflow)) == 0;
}

// (sum × multiplier + 2^31) >> 32 for four signed sums and a multiplier below
// 2^32: the unsigned products' high halves, less the multiplier where a sum
// is negative (taken as unsigned, it stood 2^32 too high).
inline __m128i scaled_high_halves(__m128i sums, __m128i multiplier, __m128i half) {
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(sums, multiplier), half);
    const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(sums, 32), multiplier), half);
    const __m128i high = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 3, 1)),
                                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_sub_epi32(high, _mm_and_si128(_mm_srai_epi32(sums, 31), multiplier));
}

}  // namespace

void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals) {
    __m128i low;
    __m128i high;
    if (!scaled_differences(neighbour, own, low) || !scaled_differences(neighbour + 4, own + 4, high)) [[unlikely]] {
        dc_proposals_plain(neighbour, own, dc_from_pixel, proposals);
        return;
    }
    // Saturated to 16 bits, then -32768 raised to -32767.
    const __m128i difference = _mm_max_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(-32767));
    __m128i rows[8];
    for (int x = 0; x < 8; ++x) rows[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_basis[x]));
    alignas(16) int32_t sums[8];
    dot_rows(rows, difference, sums);
    const __m128i multiplier = _mm_set1_epi32(int32_t(uint32_t(dc_from_pixel)));
    const __m128i half = _mm_set1_epi64x(int64_t(1) << 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(proposals),
                     scaled_high_halves(_mm_load_si128(reinterpret_cast<const __m128i*>(sums)), multiplier, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(proposals + 4),
                     scaled_high_halves(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + 4)), multiplier, half));
}

#else

void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals) {
    dc_proposals_plain(neighbour, own, dc_from_pixel, proposals);
}

#endif
