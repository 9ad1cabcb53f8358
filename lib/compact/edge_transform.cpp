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

void interior_spectra_plain(const int16_t* block, const int16_t* quant, edge_spectra& s) {
    s = {};
    for (int u = 1; u < 8; ++u) {
        for (int v = 1; v < 8; ++v) add_to_spectra(s, 8 * u + v, dequantise(block[8 * u + v], quant[8 * u + v]));
    }
}

uint32_t edge_predictions_plain(const int32_t* neighbour, const int32_t* own, const uint32_t* multipliers,
                                edge_prediction_contexts& contexts) {
    uint32_t total = 0;
    for (int i = 0; i < 8; ++i) {
        const int32_t prediction = to_quantised(int64_t(neighbour[i]) - own[i], multipliers[i]);
        total += uint32_t(std::abs(prediction));
        const int bucket = prediction_bucket(prediction);
        contexts.bucket[i] = int16_t(bucket);
        contexts.sign[i] = int16_t(bucket + (prediction < 0 ? prediction_buckets : 0));
    }
    return total;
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

// (sum × multiplier + 2^31) >> 32 for four signed sums and four
// multipliers below 2^32: the unsigned products' high halves, less the
// multiplier where a sum is negative (taken as unsigned, it stood 2^32 too
// high).
inline __m128i scaled_high_halves(__m128i sums, __m128i multipliers, __m128i half) {
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(sums, multipliers), half);
    const __m128i odd =
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(sums, 32), _mm_srli_epi64(multipliers, 32)), half);
    const __m128i high = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 3, 1)),
                                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_sub_epi32(high, _mm_and_si128(_mm_srai_epi32(sums, 31), multipliers));
}

// Four differences neighbour - own; false when one of them leaves 32 bits.
inline bool differences(const int32_t* neighbour, const int32_t* own, __m128i& out) {
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbour));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own));
    out = _mm_sub_epi32(n, o);
    // Overflow: the operands' signs differ and the result's differs from n's.
    const __m128i overflow = _mm_and_si128(_mm_xor_si128(n, o), _mm_xor_si128(n, out));
    return _mm_movemask_ps(_mm_castsi128_ps(overflow)) == 0;
}

// Four predictions bounded to ±65536 (SSE2 has no 32-bit min and max).
inline __m128i bounded(__m128i x) {
    const __m128i top = _mm_set1_epi32(65536);
    const __m128i bottom = _mm_set1_epi32(-65536);
    const __m128i above = _mm_cmpgt_epi32(x, top);
    x = _mm_or_si128(_mm_and_si128(above, top), _mm_andnot_si128(above, x));
    const __m128i below = _mm_cmpgt_epi32(bottom, x);
    return _mm_or_si128(_mm_and_si128(below, bottom), _mm_andnot_si128(below, x));
}

inline __m128i magnitudes(__m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}

inline __m128i load(const int16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }

inline void store(int32_t* values, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v); }

// Rows u and u + 1 of the basis side by side in each 32-bit lane, for
// multiply-adds of rows interleaved pairwise: pairs[u / 2].
struct basis_pairs {
    alignas(16) int16_t plain[4][8];
    alignas(16) int16_t alternating[4][8];
};

const basis_pairs pairs = [] {
    basis_pairs table;
    for (int u = 0; u < 8; u += 2) {
        for (int lane = 0; lane < 8; lane += 2) {
            table.plain[u / 2][lane] = edge_basis[u];
            table.plain[u / 2][lane + 1] = edge_basis[u + 1];
            table.alternating[u / 2][lane] = edge_basis_alternating[u];
            table.alternating[u / 2][lane + 1] = edge_basis_alternating[u + 1];
        }
    }
    return table;
}();

}  // namespace

// Products that fit: |dq| <= 32768 and |edge_basis| <= 4017, so a pair of
// products stays below 2^28 and a sum of eight below 2^31.
void interior_spectra(const int16_t* block, const int16_t* quant, edge_spectra& s) {
    // The dequantised rows, saturated to 16 bits as dequantise does, the
    // first column and the first row (the edges) left out.
    const __m128i no_first_column = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
    __m128i rows[8];
    rows[0] = _mm_setzero_si128();
    for (int u = 1; u < 8; ++u) {
        const __m128i x = load(block + 8 * u);
        const __m128i q = load(quant + 8 * u);
        const __m128i low = _mm_mullo_epi16(x, q);
        const __m128i high = _mm_mulhi_epi16(x, q);
        const __m128i dq = _mm_packs_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
        rows[u] = _mm_and_si128(dq, no_first_column);
    }
    // Along each row: the first and last column's entry of that row.
    const __m128i basis = load(edge_basis);
    const __m128i alternating = load(edge_basis_alternating);
    __m128i plain[8];
    __m128i flipped[8];
    for (int u = 0; u < 8; ++u) {
        plain[u] = _mm_madd_epi16(rows[u], basis);
        flipped[u] = _mm_madd_epi16(rows[u], alternating);
    }
    store(s.first_column, horizontal_sums(plain[0], plain[1], plain[2], plain[3]));
    store(s.first_column + 4, horizontal_sums(plain[4], plain[5], plain[6], plain[7]));
    store(s.last_column, horizontal_sums(flipped[0], flipped[1], flipped[2], flipped[3]));
    store(s.last_column + 4, horizontal_sums(flipped[4], flipped[5], flipped[6], flipped[7]));
    // Down each column: rows u and u + 1 interleaved, each pair of entries
    // times its two basis values.
    __m128i first_low = _mm_setzero_si128();
    __m128i first_high = _mm_setzero_si128();
    __m128i last_low = _mm_setzero_si128();
    __m128i last_high = _mm_setzero_si128();
    for (int u = 0; u < 8; u += 2) {
        const __m128i low = _mm_unpacklo_epi16(rows[u], rows[u + 1]);
        const __m128i high = _mm_unpackhi_epi16(rows[u], rows[u + 1]);
        const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs.plain[u / 2]));
        const __m128i alternating_weights = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs.alternating[u / 2]));
        first_low = _mm_add_epi32(first_low, _mm_madd_epi16(low, weights));
        first_high = _mm_add_epi32(first_high, _mm_madd_epi16(high, weights));
        last_low = _mm_add_epi32(last_low, _mm_madd_epi16(low, alternating_weights));
        last_high = _mm_add_epi32(last_high, _mm_madd_epi16(high, alternating_weights));
    }
    store(s.first_row, first_low);
    store(s.first_row + 4, first_high);
    store(s.last_row, last_low);
    store(s.last_row + 4, last_high);
}

// The bit lengths of four values of 0 to 2^24: the exponents of their
// exact conversions to float, less 126 (-126 for 0).
inline __m128i bit_lengths(__m128i x) {
    const __m128i exponents = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(x)), 23);
    return _mm_sub_epi32(exponents, _mm_set1_epi32(126));
}

// A difference that fits 32 bits times a multiplier below 2^21 stays
// below 2^52: its rounded high half fits 32 bits before the bound.
uint32_t edge_predictions(const int32_t* neighbour, const int32_t* own, const uint32_t* multipliers,
                          edge_prediction_contexts& contexts) {
    __m128i low;
    __m128i high;
    if (!differences(neighbour, own, low) || !differences(neighbour + 4, own + 4, high)) [[unlikely]] {
        return edge_predictions_plain(neighbour, own, multipliers, contexts);
    }
    const __m128i half = _mm_set1_epi64x(int64_t(1) << 31);
    low = bounded(scaled_high_halves(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers)), half));
    high = bounded(scaled_high_halves(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers + 4)), half));
    const __m128i low_magnitudes = magnitudes(low);
    const __m128i high_magnitudes = magnitudes(high);
    // The buckets, 16 bits wide (bit lengths of -126 to 17 fit).
    const __m128i lengths = _mm_packs_epi32(bit_lengths(low_magnitudes), bit_lengths(high_magnitudes));
    const __m128i buckets = _mm_min_epi16(_mm_max_epi16(lengths, _mm_setzero_si128()),
                                          _mm_set1_epi16(prediction_buckets - 2));
    const __m128i negative = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_setzero_si128(), low),
                                             _mm_cmpgt_epi32(_mm_setzero_si128(), high));
    _mm_store_si128(reinterpret_cast<__m128i*>(contexts.bucket), buckets);
    _mm_store_si128(reinterpret_cast<__m128i*>(contexts.sign),
                    _mm_add_epi16(buckets, _mm_and_si128(negative, _mm_set1_epi16(prediction_buckets))));
    __m128i total = _mm_add_epi32(low_magnitudes, high_magnitudes);
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(total));
}

void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals) {
    __m128i low;
    __m128i high;
    if (!differences(neighbour, own, low) || !differences(neighbour + 4, own + 4, high)) [[unlikely]] {
        dc_proposals_plain(neighbour, own, dc_from_pixel, proposals);
        return;
    }
    low = _mm_srai_epi32(low, 13);
    high = _mm_srai_epi32(high, 13);
    // Saturated to 16 bits, then -32768 raised to -32767.
    const __m128i difference = _mm_max_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(-32767));
    __m128i rows[8];
    for (int x = 0; x < 8; ++x) rows[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_basis[x]));
    alignas(16) int32_t sums[8];
    dot_rows(rows, difference, sums);
    const __m128i multiplier = _mm_set1_epi32(int32_t(uint32_t(dc_from_pixel)));  // the same in every lane
    const __m128i half = _mm_set1_epi64x(int64_t(1) << 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(proposals),
                     scaled_high_halves(_mm_load_si128(reinterpret_cast<const __m128i*>(sums)), multiplier, half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(proposals + 4),
                     scaled_high_halves(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + 4)), multiplier, half));
}

#else

uint32_t edge_predictions(const int32_t* neighbour, const int32_t* own, const uint32_t* multipliers,
                          edge_prediction_contexts& contexts) {
    return edge_predictions_plain(neighbour, own, multipliers, contexts);
}

void interior_spectra(const int16_t* block, const int16_t* quant, edge_spectra& s) {
    interior_spectra_plain(block, quant, s);
}

void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals) {
    dc_proposals_plain(neighbour, own, dc_from_pixel, proposals);
}

#endif
