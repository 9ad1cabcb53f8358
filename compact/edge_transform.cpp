#include "compact/edge_transform.h"

#include "compact/coefficient_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void inverse_edge_transform_plain(const int16_t* spectrum, int32_t* pixels) {
    for (int x = 0; x < 8; ++x) {
        int32_t sum = 0;
        for (int u = 0; u < 8; ++u) sum += pixel_basis[x][u] * spectrum[u];
        pixels[x] = sum;
    }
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

}  // namespace

void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels) {
    __m128i rows[8];
    for (int x = 0; x < 8; ++x) rows[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_basis[x]));
    dot_rows(rows, _mm_loadu_si128(reinterpret_cast<const __m128i*>(spectrum)), pixels);
}

#else

void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels) { inverse_edge_transform_plain(spectrum, pixels); }

#endif
