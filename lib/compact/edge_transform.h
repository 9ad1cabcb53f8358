// The 8-point transforms along a block's edges that the model predicts
// with: a block's four edge spectra (sums of dequantised coefficients under
// edge_basis, which the block coder adds up as it codes) and the DC proposals
// made from them by the 1-D inverse DCT of a spectrum back to the eight
// pixels of an edge. 16-bit inputs and tables, 32-bit sums: SSE2
// multiply-adds where the machine has them, and a plain twin that the tests
// compare against and other machines use.
#pragma once
#include <algorithm>
#include <cstdint>

#include "compact/coefficient_model.h"

// A block's 1-D spectra along its four edges: for the first column,
// Σ_v edge_basis[v] dq(u, v) for each row frequency u; the last column flips
// the signs of the odd v (edge_basis_alternating); the rows likewise.
struct edge_spectra {
    int32_t first_column[8];
    int32_t last_column[8];
    int32_t first_row[8];
    int32_t last_row[8];
};

inline int16_t dequantise(int16_t value, int16_t q) {
    return int16_t(std::clamp<int32_t>(int32_t(value) * q, -32768, 32767));
}

// Adds a dequantised coefficient at natural position p (row u, column v) to
// the block's four edge spectra.
[[gnu::always_inline]] inline void add_to_spectra(edge_spectra& s, int p, int32_t dq) {
    const int u = p >> 3;
    const int v = p & 7;
    const int32_t along_row = edge_basis[v] * dq;
    const int32_t along_column = edge_basis[u] * dq;
    s.first_column[u] += along_row;
    s.last_column[u] += v & 1 ? -along_row : along_row;
    s.first_row[v] += along_column;
    s.last_row[v] += u & 1 ? -along_column : along_column;
}

// The four spectra of a block's interior (rows and columns 1 to 7) from its
// 64 coefficients in natural order, whatever its first row and column hold,
// with quant[64] in natural order: what add_to_spectra of each interior
// coefficient in turn gives, in one pass.
void interior_spectra(const int16_t* block, const int16_t* quant, edge_spectra& s);
void interior_spectra_plain(const int16_t* block, const int16_t* quant, edge_spectra& s);

// Rounds a sum of edge_basis × dequantised values (×4096) to quantised units.
inline int32_t to_quantised(int64_t sum, int64_t multiplier) {
    int64_t q = (sum * multiplier + (int64_t(1) << 31)) >> 32;
    return int32_t(std::clamp<int64_t>(q, -65536, 65536));
}

// The bucket of an edge prediction: the bit length of its magnitude, at
// most prediction_buckets - 2 (prediction_buckets - 1: no prediction).
inline int prediction_bucket(int32_t prediction) {
    return std::min(bit_length(uint32_t(std::abs(prediction))), prediction_buckets - 2);
}

// What an edge's predictions give the contexts of its steps (0 unused): the
// bucket of each, and the sign context (the bucket, plus prediction_buckets
// where the prediction is negative).
struct edge_prediction_contexts {
    alignas(16) int16_t bucket[8];
    alignas(16) int16_t sign[8];
};

// The predictions of an edge's steps 1 to 7 from the neighbour's spectrum
// across it and the block's own: to_quantised(neighbour[i] - own[i],
// multipliers[i]) (multipliers below 2^21, multipliers[0] 0, so that step 0
// predicts 0), as their contexts. Returns the sum of their magnitudes.
uint32_t edge_predictions(const int32_t* neighbour, const int32_t* own, const uint32_t* multipliers,
                          edge_prediction_contexts& contexts);
uint32_t edge_predictions_plain(const int32_t* neighbour, const int32_t* own, const uint32_t* multipliers,
                                edge_prediction_contexts& contexts);

// The DC (quantised) that each of the eight pixels along an edge proposes:
// the inverse DCT of the difference of the neighbour's edge spectrum and the
// block's own (scaled down by 2^13 and bounded to ±32767, so that the
// transform stays within 32 bits), times dc_from_pixel (0 to 2^32 - 1),
// rounded: (sum × dc_from_pixel + 2^31) >> 32.
void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals);
void dc_proposals_plain(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals);

// What a coded block leaves for its neighbours: its spectra along its last
// column and last row, the DC added to their frequency 0.
struct block_edges {
    int32_t right[8];   // Σ_v edge_basis[v] (-1)^v F(u, v) × q, for u = 0..7
    int32_t bottom[8];  // Σ_u edge_basis[u] (-1)^u F(u, v) × q, for v = 0..7
};

// Keeps what the next blocks see of a block whose DC (quantised, `dc`) is
// known.
inline void keep_edges(const component_tables& t, int16_t dc, const edge_spectra& spectra, block_edges& edges) {
    const int32_t dc_sum = edge_basis[0] * dequantise(dc, t.quant[0]);
    for (int i = 0; i < 8; ++i) {
        edges.right[i] = spectra.last_column[i];
        edges.bottom[i] = spectra.last_row[i];
    }
    edges.right[0] += dc_sum;
    edges.bottom[0] += dc_sum;
}
