/*
 * Turns a block's quantised coefficients into the spectra of its border rows and columns, and
 * those into context indices for coding its edge coefficients. A prepare call comes first: it
 * fills edge_spectra from the interior, sets them against each neighbour's spectrum and sorts the
 * scaled differences into buckets. Once the edge coefficients are known, an add call puts their
 * share on top of the same edge_spectra. The plain and the wide functions take the same steps; the
 * wide ones also read the tables in constants, and both leave a missing neighbour to
 * no_prediction. Results live only in the caller's structures.
 */
#include "compact/fast_vectors.h"

#include <algorithm>

#if defined(QEX_FAST_VECTORS_WIDE)
#include <immintrin.h>
#endif

namespace {

// Step i of an edge without a prediction: the "none" bucket.
void no_prediction(int which, const uint8_t* near_edge, fast_edge_contexts& out) {
    // Entry 0 is the DC's place and has no edge step. The loop starts at 1 because i = 0 would
    // give step -1 for the first column.
    out.base[which][0] = 0;
    out.negative[which][0] = 0;
    for (int i = 1; i < 8; ++i) {
        // The steps of both edges share one numbering: which = 1, i = 3 is step 1 * 7 + 3 - 1 = 9.
        // The last bucket, prediction_buckets - 1, is kept for this case, and the neighbours'
        // magnitudes still choose among its contexts.
        out.base[which][i] = int16_t((which * 7 + i - 1) * fast_edge_step_stride +
                                     (prediction_buckets - 1) * fast_edge_bucket_stride +
                                     near_edge[which * 7 + i - 1] * fast_edge_near_stride);
        out.negative[which][i] = 0;
    }
    // A total of 0 can also come from predictions that are all zero, so predicted is what tells
    // the two cases apart.
    out.total[which] = 0;
    out.predicted[which] = false;
}

}  // namespace

void fast_prepare_edges(const int16_t* block, const component_tables& t, const int32_t* const across[2],
                        const uint8_t* near_edge, edge_spectra& spectra, fast_edge_contexts& out) {
    // Has to run before the loop, which reads first_column and first_row from these spectra.
    interior_spectra(block, t.quant, spectra);
    for (int which = 0; which < 2; ++which) {
        if (!across[which]) {
            no_prediction(which, near_edge, out);
            continue;
        }
        edge_prediction_contexts predictions;
        // Each edge is predicted from the spectrum running along it: the first column from
        // first_column, the first row from first_row.
        out.total[which] = edge_predictions(across[which], which == 0 ? spectra.first_column : spectra.first_row,
                                            t.edge_to_quantised[which], predictions);
        out.predicted[which] = true;
        out.base[which][0] = 0;
        out.negative[which][0] = 0;
        for (int i = 1; i < 8; ++i) {
            out.base[which][i] = int16_t((which * 7 + i - 1) * fast_edge_step_stride +
                                         predictions.bucket[i] * fast_edge_bucket_stride +
                                         near_edge[which * 7 + i - 1] * fast_edge_near_stride);
            // The sign contexts of negative predictions are numbered from prediction_buckets up,
            // so the comparison gives back the sign alone.
            out.negative[which][i] = predictions.sign[i] >= prediction_buckets;
        }
    }
}

// Each edge coefficient touches all four spectra. With i = 3, block[24] times its quantiser goes
// into entry 3 of both column spectra, scaled by edge_basis[0], and into entry 0 of both row
// spectra, scaled by entry 3 of the two bases. The sums must already hold the interior's part, as
// this only adds.
void fast_add_edges(const int16_t* block, const int16_t* quant, edge_spectra& s) {
    // Named by where they end up: the column's coefficients feed row_first and row_last, the row's
    // feed column_first and column_last.
    int32_t column_first = 0, column_last = 0, row_first = 0, row_last = 0;
    for (int i = 1; i < 8; ++i) {
        const int32_t column = dequantise(block[8 * i], quant[8 * i]);  // F(i, 0)
        const int32_t row = dequantise(block[i], quant[i]);            // F(0, i)
        s.first_column[i] += edge_basis[0] * column;
        s.last_column[i] += edge_basis[0] * column;
        row_first += edge_basis[i] * column;
        row_last += edge_basis_alternating[i] * column;
        s.first_row[i] += edge_basis[0] * row;
        s.last_row[i] += edge_basis[0] * row;
        column_first += edge_basis[i] * row;
        column_last += edge_basis_alternating[i] * row;
    }
    s.first_column[0] += column_first;
    s.last_column[0] += column_last;
    s.first_row[0] += row_first;
    s.last_row[0] += row_last;
}

#if defined(QEX_FAST_VECTORS_WIDE)

// Allows these instruction sets in the marked functions alone, so the rest of the file still runs
// on a processor without them. A caller has to know that the processor has them.
#define QEX_WIDE __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace {

// Values times quantisers, saturated to 16 bits as dequantise does.
QEX_WIDE inline __m256i dequantised(__m256i x, __m256i q) {
    // The low and high halves of each product are interleaved into full 32-bit products, then
    // packed with saturation: 300 * 200 = 60000 becomes 32767. Unpacking and packing both stay
    // within 128-bit lanes, so the values keep their order.
    const __m256i low = _mm256_mullo_epi16(x, q);
    const __m256i high = _mm256_mulhi_epi16(x, q);
    return _mm256_packs_epi32(_mm256_unpacklo_epi16(low, high), _mm256_unpackhi_epi16(low, high));
}

// The same for the eight values of a single row or column.
QEX_WIDE inline __m128i dequantised(__m128i x, __m128i q) {
    const __m128i low = _mm_mullo_epi16(x, q);
    const __m128i high = _mm_mulhi_epi16(x, q);
    return _mm_packs_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
}

QEX_WIDE inline __m256i load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

QEX_WIDE inline void store(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The constants of the passes, laid out as the registers take them.
struct wide_constants {
    // Rows 2r and 2r + 1 of each basis side by side in every 32-bit lane.
    alignas(32) int16_t pairs[4][16];
    alignas(32) int16_t alternating_pairs[4][16];
    alignas(32) int16_t basis[16];  // edge_basis in both halves
    alignas(32) int16_t alternating[16];
    alignas(32) int16_t inner[16];  // the interior of two rows: column 0 cleared
    alignas(32) int32_t step_bases[2][8];  // per edge, step i's first context index (i >= 1)
};

const wide_constants constants = [] {
    // Zeroed first, because the loop over step_bases leaves entry 0 of each edge unset.
    wide_constants c{};
    for (int r = 0; r < 4; ++r) {
        for (int lane = 0; lane < 16; lane += 2) {
            // For r = 1 every 32-bit lane holds edge_basis[2] and edge_basis[3], so one madd
            // multiplies a value of row 2 and one of row 3 by their factors and adds the two.
            c.pairs[r][lane] = edge_basis[2 * r];
            c.pairs[r][lane + 1] = edge_basis[2 * r + 1];
            c.alternating_pairs[r][lane] = edge_basis_alternating[2 * r];
            c.alternating_pairs[r][lane + 1] = edge_basis_alternating[2 * r + 1];
        }
    }
    for (int i = 0; i < 16; ++i) {
        c.basis[i] = edge_basis[i % 8];
        c.alternating[i] = edge_basis_alternating[i % 8];
        // -1 has all bits set, which makes this an AND mask.
        c.inner[i] = i % 8 == 0 ? 0 : -1;
    }
    for (int which = 0; which < 2; ++which) {
        for (int i = 1; i < 8; ++i) c.step_bases[which][i] = (which * 7 + i - 1) * fast_edge_step_stride;
    }
    return c;
}();

// An aligned load: the pointer must be on a 32-byte boundary, as the 16-value arrays of
// wide_constants are.
QEX_WIDE inline __m256i constant(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// Per 128-bit lane pairs of rows: the sums along each row of the products
// in four registers, as eight sums in row order.
QEX_WIDE inline __m256i row_sums(__m256i p0, __m256i p1, __m256i p2, __m256i p3) {
    // The two rounds of hadd work per 128-bit lane and leave the rows in the order 0, 2, 4, 6, 1,
    // 3, 5, 7; the permutation puts them back in sequence.
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(p0, p1), _mm256_hadd_epi32(p2, p3));
    return _mm256_permutevar8x32_epi32(h, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace

QEX_WIDE void fast_prepare_edges_wide(const int16_t* block, const component_tables& t, const int32_t* const across[2],
                                      const uint8_t* near_edge, edge_spectra& s, fast_edge_contexts& out) {
    // The interior, dequantised: rows 2r and 2r + 1 in dq[r], the first row
    // and the first column left out.
    const __m256i inner = constant(constants.inner);
    __m256i dq[4];
    for (int r = 0; r < 4; ++r) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * r));
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.quant + 16 * r));
        dq[r] = _mm256_and_si256(dequantised(x, q), inner);
    }
    // The mask takes the four low 32-bit lanes, all of row 0, from zero; inner has cleared column
    // 0 only.
    dq[0] = _mm256_blend_epi32(dq[0], _mm256_setzero_si256(), 0x0f);
    // Along each row: the first and the last column's entries.
    const __m256i basis = constant(constants.basis);
    const __m256i alternating = constant(constants.alternating);
    // Row 0 is cleared, so entry 0 comes out as 0 here and gets its value in fast_add_edges_wide.
    // The same holds for first_row, through column 0.
    const __m256i first_column = row_sums(_mm256_madd_epi16(dq[0], basis), _mm256_madd_epi16(dq[1], basis),
                                          _mm256_madd_epi16(dq[2], basis), _mm256_madd_epi16(dq[3], basis));
    const __m256i last_column =
        row_sums(_mm256_madd_epi16(dq[0], alternating), _mm256_madd_epi16(dq[1], alternating),
                 _mm256_madd_epi16(dq[2], alternating), _mm256_madd_epi16(dq[3], alternating));
    // Down each column: rows 2r and 2r + 1 interleaved, each pair times its
    // two basis values.
    __m256i first_row = _mm256_setzero_si256();
    __m256i last_row = _mm256_setzero_si256();
    for (int r = 0; r < 4; ++r) {
        const __m128i a = _mm256_castsi256_si128(dq[r]);
        const __m128i b = _mm256_extracti128_si256(dq[r], 1);
        // Columns 0 to 3 go to the low half and 4 to 7 to the high half, so 32-bit lane c belongs
        // to column c and the sums need no reordering.
        const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
        first_row = _mm256_add_epi32(first_row, _mm256_madd_epi16(pairs, constant(constants.pairs[r])));
        last_row = _mm256_add_epi32(last_row, _mm256_madd_epi16(pairs, constant(constants.alternating_pairs[r])));
    }
    store(s.first_column, first_column);
    store(s.last_column, last_column);
    store(s.first_row, first_row);
    store(s.last_row, last_row);

    // The predictions: (difference × multiplier + 2^31) >> 32 in 64 bits,
    // bounded to ±65536, as to_quantised. A block's sums stay below
    // 21641 × 2^15 in magnitude (the basis' magnitudes summed, times the
    // largest dequantised value), so the differences fit 32 bits.
    const __m256i half = _mm256_set1_epi64x(int64_t(1) << 31);
    for (int which = 0; which < 2; ++which) {
        if (!across[which]) {
            no_prediction(which, near_edge, out);
            continue;
        }
        const __m256i difference = _mm256_sub_epi32(load(across[which]), which == 0 ? first_column : first_row);
        const __m256i multipliers =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.edge_to_quantised[which]));
        const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(difference, multipliers), half);
        // _mm256_mul_epi32 multiplies the even 32-bit lanes only, so the odd ones are shifted down
        // for a second multiplication.
        const __m256i odd = _mm256_add_epi64(
            _mm256_mul_epi32(_mm256_srli_epi64(difference, 32), _mm256_srli_epi64(multipliers, 32)), half);
        // The upper halves of the even products are moved down, while those of the odd products
        // already sit in their lanes. Halves round upwards: a product of 1.5 * 2^32 gives 2, one
        // of -1.5 * 2^32 gives -1.
        __m256i prediction = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
        prediction = _mm256_max_epi32(_mm256_min_epi32(prediction, _mm256_set1_epi32(65536)), _mm256_set1_epi32(-65536));
        const __m256i magnitude = _mm256_abs_epi32(prediction);
        // Bit lengths: the exponents of the exact conversions to float.
        const __m256i length = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(magnitude)), 23),
                                                _mm256_set1_epi32(126));
        // A magnitude of 5 has the exponent field 129, so length 3; a magnitude of 0 has field 0,
        // giving -126, which is raised to 0. The cap is prediction_buckets - 2 because the bucket
        // above it means no prediction.
        const __m256i bucket = _mm256_min_epi32(_mm256_max_epi32(length, _mm256_setzero_si256()),
                                                _mm256_set1_epi32(prediction_buckets - 2));
        // Starting one byte early puts step i's bucket in lane i. For the first column lane 0
        // takes near_edge[-1], which must be readable; its value is dropped when lane 0 of base is
        // cleared.
        const __m256i near = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(near_edge + which * 7 - 1)));
        // bucket × 9 + near × 3 by shifts and adds.
        const __m256i bucket_part = _mm256_add_epi32(_mm256_slli_epi32(bucket, 3), bucket);
        const __m256i near_part = _mm256_add_epi32(_mm256_slli_epi32(near, 1), near);
        // The shifts above have both strides written into them, so a change of either constant
        // stops the build here until they follow.
        static_assert(fast_edge_bucket_stride == 9 && fast_edge_near_stride == 3);
        __m256i base = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(constants.step_bases[which])),
                                        _mm256_add_epi32(bucket_part, near_part));
        base = _mm256_blend_epi32(base, _mm256_setzero_si256(), 0x01);
        // Packing the two halves separately keeps entries 0 to 7 in order. It saturates where the
        // plain build's int16_t cast would not, so the largest context index has to fit 16 bits.
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(base), _mm256_extracti128_si256(base, 1));
        // An aligned store, which relies on the alignas(16) of fast_edge_contexts.
        _mm_store_si128(reinterpret_cast<__m128i*>(out.base[which]), packed);
        // The sign bit as 0 or 1; a small negative difference that rounds to 0 counts as not
        // negative.
        const __m256i negative = _mm256_srli_epi32(prediction, 31);
        const __m128i negative16 = _mm_packs_epi32(_mm256_castsi256_si128(negative), _mm256_extracti128_si256(negative, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out.negative[which]), _mm_packus_epi16(negative16, negative16));
        // Adds the halves, then the pairs, then the neighbours. Eight magnitudes of at most 65536
        // make 524288 at most, far from overflowing.
        __m128i total = _mm_add_epi32(_mm256_castsi256_si128(magnitude), _mm256_extracti128_si256(magnitude, 1));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
        out.total[which] = uint32_t(_mm_cvtsi128_si32(total));
        out.predicted[which] = true;
    }
}

QEX_WIDE void fast_add_edges_wide(const int16_t* block, const int16_t* quant, edge_spectra& s) {
    // Clears the DC, which belongs to neither edge here.
    const __m128i first = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
    const __m128i row = _mm_and_si128(dequantised(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant))),
                                      first);
    // The column's values lie eight apart in the block, so they are gathered one by one, with 0 in
    // the DC's place.
    const __m128i column_values = _mm_setr_epi16(0, block[8], block[16], block[24], block[32], block[40], block[48], block[56]);
    const __m128i column_quant = _mm_setr_epi16(0, quant[8], quant[16], quant[24], quant[32], quant[40], quant[48], quant[56]);
    const __m128i column = dequantised(column_values, column_quant);
    const __m256i scale = _mm256_set1_epi32(edge_basis[0]);
    const __m256i along_column = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(column), scale);
    const __m256i along_row = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(row), scale);
    const __m128i basis = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge_basis));
    const __m128i alternating = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge_basis_alternating));
    // The four dot products: the row's under both bases (the columns' DC
    // entries), the column's under both (the rows' DC entries).
    const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(_mm_madd_epi16(row, basis), _mm_madd_epi16(row, alternating)),
                                        _mm_hadd_epi32(_mm_madd_epi16(column, basis), _mm_madd_epi16(column, alternating)));
    alignas(16) int32_t dots[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(dots), sums);
    store(s.first_column, _mm256_add_epi32(load(s.first_column), along_column));
    store(s.last_column, _mm256_add_epi32(load(s.last_column), along_column));
    store(s.first_row, _mm256_add_epi32(load(s.first_row), along_row));
    store(s.last_row, _mm256_add_epi32(load(s.last_row), along_row));
    // Lane 0 of along_column and along_row is 0, so the vector additions leave entry 0 as it was
    // and the dot products complete it. The row's products go to the column spectra and the
    // column's to the row spectra.
    s.first_column[0] += dots[0];
    s.last_column[0] += dots[1];
    s.first_row[0] += dots[2];
    s.last_row[0] += dots[3];
}

#endif
