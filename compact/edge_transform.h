// The 8-point transforms along a block's edges that the model predicts
// with: a block's four edge spectra (sums of dequantised coefficients under
// edge_basis, which the block coder adds up as it codes) and the DC proposals
// made from them by the 1-D inverse DCT of a spectrum back to the eight
// pixels of an edge. 16-bit inputs and tables, 32-bit sums: SSE2
// multiply-adds where the machine has them, and a plain twin that the tests
// compare against and other machines use.
#pragma once
#include <cstdint>

// A block's 1-D spectra along its four edges: for the first column,
// Σ_v edge_basis[v] dq(u, v) for each row frequency u; the last column flips
// the signs of the odd v (edge_basis_alternating); the rows likewise.
struct edge_spectra {
    int32_t first_column[8];
    int32_t last_column[8];
    int32_t first_row[8];
    int32_t last_row[8];
};

// The DC (quantised) that each of the eight pixels along an edge proposes:
// the inverse DCT of the difference of the neighbour's edge spectrum and the
// block's own (scaled down by 2^13 and bounded to ±32767, so that the
// transform stays within 32 bits), times dc_from_pixel (0 to 2^32 - 1),
// rounded: (sum × dc_from_pixel + 2^31) >> 32.
void dc_proposals(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals);
void dc_proposals_plain(const int32_t* neighbour, const int32_t* own, int64_t dc_from_pixel, int32_t* proposals);
