// The vector passes of the fast model's block coder: what a block's
// interior gives the prediction of its edges, and the edges' share of its
// spectra. Each has a plain build (on SSE2 where there is one) and an AVX2
// build for the wide decoder, which give the same numbers (the tests compare
// them).
#pragma once
#include <cstdint>

#include "compact/coefficient_model.h"
#include "compact/edge_transform.h"

// Context indices of the edge coefficients' distributions: edge step e (0
// to 13: the first column's rows 1 to 7, then the first row's columns 1 to
// 7), the bucket of its prediction, the bucket of the neighbours'
// magnitudes there, then the non-zeros still to come.
constexpr int fast_edge_near_stride = 3;   // the non-zeros-to-come buckets
constexpr int fast_edge_bucket_stride = 3 * fast_edge_near_stride;
constexpr int fast_edge_step_stride = prediction_buckets * fast_edge_bucket_stride;

// What a block's interior gives its edges: per edge (0 the first column,
// from the left neighbour; 1 the first row, from above) and step i (1 to
// 7), the context index with 0 non-zeros to come and whether the
// prediction is negative; per edge the sum of the predictions' magnitudes
// (0 without a neighbour).
struct fast_edge_contexts {
    alignas(16) int16_t base[2][8];
    alignas(16) uint8_t negative[2][8];
    uint32_t total[2];
    bool predicted[2];
};

// From a block (natural order) whose interior is coded, its edges and DC
// still 0: the interior's spectra, and the edges' contexts from the
// spectra of the neighbours across them (across[which], null where there
// is none) and the buckets of the neighbours' magnitudes at the 14 edge
// steps (near_edge[0..13], 0 to 2; the wide build reads near_edge[-1] and
// near_edge[14] too).
void fast_prepare_edges(const int16_t* block, const component_tables& t, const int32_t* const across[2],
                        const uint8_t* near_edge, edge_spectra& spectra, fast_edge_contexts& out);

// Adds the first column's and the first row's coefficients (not the DC) to
// the spectra, as add_to_spectra of each would.
void fast_add_edges(const int16_t* block, const int16_t* quant, edge_spectra& spectra);

#if defined(__x86_64__) && defined(__GNUC__)
#define QEX_FAST_VECTORS_WIDE 1
// The AVX2 builds (the processor must have AVX2).
void fast_prepare_edges_wide(const int16_t* block, const component_tables& t, const int32_t* const across[2],
                             const uint8_t* near_edge, edge_spectra& spectra, fast_edge_contexts& out);
void fast_add_edges_wide(const int16_t* block, const int16_t* quant, edge_spectra& spectra);
#endif
