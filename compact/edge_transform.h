// The 8-point transforms along a block's edges that the model predicts
// with: a block's four edge spectra (sums of dequantised coefficients under
// edge_basis) and the 1-D inverse DCT of a spectrum back to the eight pixels
// of an edge. 16-bit inputs and tables, 32-bit sums: SSE2 multiply-adds
// where the machine has them, and a plain twin that the tests compare
// against and other machines use.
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

// dq: 64 dequantised coefficients in natural order (row × 8 + column).
void spectra_of(const int16_t* dq, edge_spectra& spectra);
void spectra_of_plain(const int16_t* dq, edge_spectra& spectra);

// pixels[x] = Σ_u pixel_basis[x][u] × spectrum[u].
void inverse_edge_transform(const int16_t* spectrum, int32_t* pixels);
void inverse_edge_transform_plain(const int16_t* spectrum, int32_t* pixels);
