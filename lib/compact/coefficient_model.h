// The context model of the compact format: the adaptive probabilities of
// every binary decision the block coder makes, the tables that turn a block's
// neighbourhood into context numbers, and the edge geometry of the 8×8 DCT
// that predicts a block's first row and column and its DC from the blocks
// above and to the left.
//
// A block is coded in four steps (block_coder.h):
//  1. the number of non-zero coefficients of its 7×7 interior (rows and
//     columns 1 to 7), from the counts of the blocks above and to the left;
//  2. the interior coefficients in zigzag order until that many non-zeros
//     have been seen, each from its position, the non-zeros still to come
//     and the magnitudes at the same position in the neighbour blocks;
//  3. the first column and the first row: each from the value that the
//     neighbour block's edge predicts for it (pixels continue across the
//     shared edge);
//  4. the DC, as the difference to the mean of what the two edges predict,
//     with the disagreement of the two as context.
#pragma once
#include <cstdint>

#include "compact/range_coder.h"

// Zigzag position of natural position row × 8 + column, and back (the order
// of ITU-T T.81 Figure A.6).
extern const uint8_t zigzag_of_natural[64];
extern const uint8_t natural_of_zigzag[64];

// Bit p set for the interior natural positions p.
constexpr uint64_t interior_positions = 0xFEFEFEFEFEFEFE00ull;

// Interior index i, in zigzag order: its natural index, the natural indices
// of the positions below it and to its right in the same block (interior,
// coded after it; 64 where the block ends) and its zigzag index. The block
// coder holds blocks in natural order (rows of eight), so that its vector
// code reads rows and columns.
struct interior_step {
    uint8_t natural;
    uint8_t down;
    uint8_t right;
    uint8_t zigzag;
};
extern const interior_step interior_steps[49];

// Bucket sizes of the contexts.
constexpr int count_buckets = 12;       // of a non-zero count (0 to 49), plus "no neighbour"
constexpr int left_buckets = 10;        // of the non-zeros still to come in the interior
constexpr int magnitude_buckets = 13;   // of the neighbours' weighted magnitude, plus "none"
constexpr int prediction_buckets = 13;  // of an edge prediction's magnitude, plus "none"
constexpr int edge_near_buckets = 5;   // of the neighbours' magnitude at an edge position, plus "none"
constexpr int edge_total_buckets = 7;  // of the sum of an edge's predicted magnitudes, plus "none"
constexpr int spread_buckets = 14;      // of the DC proposals' disagreement
constexpr int length_steps = 15;        // "bit length > n" for n = 1 .. 15
constexpr int max_length = 16;          // a magnitude of 32768 has 16 bits

// Count limits (how slowly a context settles) per family of decisions.
constexpr uint32_t count_limit = 60;
constexpr uint32_t zero_limit = 60;
constexpr uint32_t length_limit = 60;
constexpr uint32_t sign_limit = 60;
constexpr uint32_t low_bit_limit = 60;

// The length steps of one magnitude context, padded to 16 probabilities (64
// bytes): the last is never used, so that a magnitude's steps share one
// cache line.
constexpr int length_row = 16;
static_assert(length_row >= length_steps);

// The probabilities of one class of components: component 0 has its own
// set, the other components share one. Laid out for the order of use: the
// zero flags of a run (same non-zeros to come, next position) lie side by
// side, and each length row starts a cache line.
struct class_model {
    adaptive_bit interior_count[count_buckets][64];  // 6-level bit tree
    adaptive_bit interior_zero[left_buckets][49][magnitude_buckets];
    alignas(64) adaptive_bit interior_length[49][magnitude_buckets][4][length_row];
    adaptive_bit edge_count[2][count_buckets][9][edge_total_buckets][8];  // 3-level bit tree per edge
    adaptive_bit edge_zero[14][7][prediction_buckets];
    alignas(64) adaptive_bit edge_length[14][prediction_buckets][edge_near_buckets][3][length_row];
    adaptive_bit edge_sign[14][2 * prediction_buckets][3];
    adaptive_bit first_low_bit[64][edge_near_buckets][max_length + 1];  // the bit below the leading one
    adaptive_bit dc_zero[3][spread_buckets];  // by the sides that have a neighbour
    alignas(64) adaptive_bit dc_length[3][spread_buckets][length_row];
    adaptive_bit dc_sign[3][spread_buckets];
    adaptive_bit dc_first_low_bit[max_length + 1];
};

// Every probability of one band's model.
struct coefficient_model {
    class_model classes[2];
};

constexpr size_t model_size = sizeof(coefficient_model) / sizeof(adaptive_bit);

// The initial state, trained once on generated pictures
// (bench/train_model_priors.cpp writes model_priors.cpp): one hex digit per
// probability of the model in order, 0 for even odds and count 0, 1 to 15 for
// a probability of zero of 1 / (1 + e^-(0.8 (level - 8))) counted as
// prior_weight bits seen.
extern const char model_priors[];
extern const size_t model_priors_size;
constexpr uint16_t prior_weight = 8;
extern const uint16_t prior_odds[16];

// The initial state: each band starts here.
void reset_model(coefficient_model& model);

// Every probability at even odds, count 0 (what training starts from).
void flatten_model(coefficient_model& model);

// The bit length of x (0 for 0).
inline int bit_length(uint32_t x) { return 63 - __builtin_clzll(uint64_t(x) << 1 | 1); }

// Bucket of a non-zero count 0 to 63 (0 to count_buckets - 2).
extern const uint8_t count_bucket[64];
// Coarse bucket (0 to edge_near_buckets - 2) of a magnitude bucket.
extern const uint8_t edge_near_bucket[magnitude_buckets];
// Bucket of the non-zeros still to come, 1 to 49 (0 to left_buckets - 1).
extern const uint8_t left_bucket[64];

// DCT basis at the edge of a block, ×4096: c(u) cos(u π / 16) with c(0) =
// 1/√2. A block's pixels on its first column, along the rows, have the 1-D
// spectrum Σ_v edge_basis[v] × F(u, v) for row frequency u; on its last
// column the signs of the odd v flip.
extern const int16_t edge_basis[8];
extern const int16_t edge_basis_alternating[8];  // (-1)^u edge_basis[u]

// The 1-D inverse DCT, ×4096: pixel_basis[x][u] = c(u) cos((2x + 1) u π / 16).
extern const int16_t pixel_basis[8][8];

// Per component, what the model derives from the quantisation table.
struct component_tables {
    int16_t quant[64];  // in natural order, clamped to 1 .. 32767
    // Multiplier that turns a sum of edge_basis × dequantised coefficients
    // into quantised units at step i of an edge (natural position 8 i on the
    // first column, which = 0; i on the first row, which = 1):
    // 2^32 / (edge_basis[0] × q), below 2^21; 0 at step 0 (the DC).
    uint32_t edge_to_quantised[2][8];
    // Multiplier that turns an inverse DCT (pixel_basis) of a difference of
    // edge spectra, scaled down by 2^13, into a quantised DC, ×2^32.
    int64_t dc_from_pixel;
};

void make_component_tables(const uint16_t quant_zigzag[64], component_tables& tables);
