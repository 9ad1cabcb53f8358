#include "compact/edge_transform.h"

#include "compact/coefficient_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void spectra_of_plain(const int16_t* dq, edge_spectra& spectra) {
    for (int u = 0; u < 8; ++u) {
        int32_t first = 0;
        int32_t last = 0;
        for (int v = 0; v < 8; ++v) {
            first += edge_basis[v] * dq[u * 8 + v];
            last += edge_basis_alternating[v] * dq[u * 8 + v];
        }
        spectra.first_column[u] = first;
        spectra.last_column[u] = last;
    }
    for (int v = 0; v < 8; ++v) {
        int32_t first = 0;
        int32_t last = 0;
        for (int u = 0; u < 8; ++u) {
            first += edge_basis[u] * dq[u * 8 + v];
            last += edge_basis_alternating[u] * dq[u * 8 + v];
        }
        spectra.first_row[v] = first;
        spectra.last_row[v] = last;
    }
}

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

// Σ_u weights[u] × rows[u] for each column: rows interleaved in pairs, each
// pair multiplied by its two weights with one multiply-add.
inline void weigh_columns(const __m128i* rows, const int16_t* weights, int32_t* out) {
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int u = 0; u < 8; u += 2) {
        __m128i pair = _mm_set1_epi32(int32_t(uint16_t(weights[u])) | int32_t(uint32_t(uint16_t(weights[u + 1])) << 16));
        low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(rows[u], rows[u + 1]), pair));
        high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(rows[u], rows[u + 1]), pair));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), high);
}

}  // namespace

void spectra_of(const int16_t* dq, edge_spectra& spectra) {
    __m128i rows[8];
    for (int u = 0; u < 8; ++u) rows[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dq + 8 * u));
    dot_rows(rows, _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge_basis)), spectra.first_column);
    dot_rows(rows, _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge_basis_alternating)), spectra.last_column);
    weigh_columns(rows, edge_basis, spectra.first_row);
    weigh_columns(rows, edge_basis_alternating, spectra.last_row);
}

void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels) {
    __m128i rows[8];
    for (int x = 0; x < 8; ++x) rows[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_basis[x]));
    dot_rows(rows, _mm_loadu_si128(reinterpret_cast<const __m128i*>(spectrum)), pixels);
}

#else

void spectra_of(const int16_t* dq, edge_spectra& spectra) { spectra_of_plain(dq, spectra); }

void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels) { inverse_edge_transform_plain(spectrum, pixels); }

#endif
