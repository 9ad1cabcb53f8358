/*
 * Holds the constant tables that the block coder looks contexts up in, builds the starting state
 * of the probabilities and derives each component's multipliers from its quantisation table. The
 * starting state is decoded on the first reset_model call and copied from then on.
 * make_component_tables is independent of the model; it fills the quantisers first, because its
 * multipliers are computed from them.
 */
#include "compact/coefficient_model.h"

#include <algorithm>
#include <cstring>

namespace {

// Entry n is 65536 / (n + 1.5) rounded to nearest, with both sides doubled to stay in integers. It
// falls from 43691 at n = 0 to 256 at n = 255, so every entry fits 16 bits.
constexpr adaptation_table make_adaptation() {
    adaptation_table table{};
    for (int n = 0; n < 256; ++n) table.step[n] = uint16_t((2 * 65536 + (2 * n + 3) / 2) / (2 * n + 3));
    return table;
}

}  // namespace

const adaptation_table adaptation = make_adaptation();

// Levels 8 - k and 8 + k add up to 65536, such as 20318 and 45218 for 7 and 9. initial_model skips
// level 0, so entry 0 is not read there.
const uint16_t prior_odds[16] = {32768, 241, 535, 1179, 2567, 5451, 11009, 20318, 32768, 45218, 54527, 60085, 62969, 64357, 65001, 65295};

// This and the next table are inverses and must change together: zigzag 3 is natural 16, and
// natural 16 is zigzag 3.
const uint8_t natural_of_zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t zigzag_of_natural[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                       3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                       10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                       21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The first entry is row 1, column 1 (natural 9), with 17 below it and 10 to its right. Natural 15
// lies in the last column, so its right is 64.
const interior_step interior_steps[49] = {
    {9, 17, 10, 4}, {10, 18, 11, 7}, {17, 25, 18, 8}, {25, 33, 26, 11}, {18, 26, 19, 12}, {11, 19, 12, 13}, {12, 20, 13, 16},
    {19, 27, 20, 17}, {26, 34, 27, 18}, {33, 41, 34, 19}, {41, 49, 42, 22}, {34, 42, 35, 23}, {27, 35, 28, 24}, {20, 28, 21, 25},
    {13, 21, 14, 26}, {14, 22, 15, 29}, {21, 29, 22, 30}, {28, 36, 29, 31}, {35, 43, 36, 32}, {42, 50, 43, 33}, {49, 57, 50, 34},
    {57, 64, 58, 36}, {50, 58, 51, 37}, {43, 51, 44, 38}, {36, 44, 37, 39}, {29, 37, 30, 40}, {22, 30, 23, 41}, {15, 23, 64, 42},
    {23, 31, 64, 43}, {30, 38, 31, 44}, {37, 45, 38, 45}, {44, 52, 45, 46}, {51, 59, 52, 47}, {58, 64, 59, 48}, {59, 64, 60, 49},
    {52, 60, 53, 50}, {45, 53, 46, 51}, {38, 46, 39, 52}, {31, 39, 64, 53}, {39, 47, 64, 54}, {46, 54, 47, 55}, {53, 61, 54, 56},
    {60, 64, 61, 57}, {61, 64, 62, 58}, {54, 62, 55, 59}, {47, 55, 64, 60}, {55, 63, 64, 61}, {62, 64, 63, 62}, {63, 64, 64, 63},
};

const uint8_t edge_near_bucket[magnitude_buckets] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// Counts from 24 up share bucket 10, which leaves bucket 11 free to mean that there is no
// neighbour.
const uint8_t count_bucket[64] = {0,  1,  2,  3,  4,  5,  5,  6,  6,  7,  7,  7,  8,  8,  8,  8,
                                  9,  9,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10, 10, 10, 10,
                                  10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                  10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

const uint8_t left_bucket[64] = {0, 0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 8, 8,
                                 8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

const int16_t edge_basis[8] = {2896, 4017, 3784, 3406, 2896, 2276, 1567, 799};
const int16_t edge_basis_alternating[8] = {2896, -4017, 3784, -3406, 2896, -2276, 1567, -799};

// Rows 0 and 7 equal edge_basis and edge_basis_alternating, since a block's edges are its first
// and last pixels. A change to one table must be made in the other.
const int16_t pixel_basis[8][8] = {{2896, 4017, 3784, 3406, 2896, 2276, 1567, 799},
                                   {2896, 3406, 1567, -799, -2896, -4017, -3784, -2276},
                                   {2896, 2276, -1567, -4017, -2896, 799, 3784, 3406},
                                   {2896, 799, -3784, -2276, 2896, 3406, -1567, -4017},
                                   {2896, -799, -3784, 2276, 2896, -3406, -1567, 4017},
                                   {2896, -2276, -1567, 4017, -2896, -799, 3784, -3406},
                                   {2896, -3406, 1567, 799, -2896, 4017, -3784, 2276},
                                   {2896, -4017, 3784, -3406, 2896, -2276, 1567, -799}};

// The model is walked as one flat array. model_size comes from sizeof, so alignment gaps between
// the members are filled too and take up positions in model_priors as well.
void flatten_model(coefficient_model& model) {
    adaptive_bit* bits = reinterpret_cast<adaptive_bit*>(&model);
    std::fill(bits, bits + model_size, fresh_bit);
}

namespace {

// The initial state decoded from model_priors once per process.
const coefficient_model& initial_model() {
    // The language runs this initialiser once even when several threads arrive together. The model
    // is not deleted and lasts as long as the process.
    static const coefficient_model* initial = [] {
        coefficient_model* model = new coefficient_model;
        flatten_model(*model);
        if (model_priors_size != model_size) return model;  // priors of another model layout: not used
        adaptive_bit* bits = reinterpret_cast<adaptive_bit*>(model);
        for (size_t i = 0; i < model_size; ++i) {
            char c = model_priors[i];
            // Digits are expected in lower case: 'c' gives level 12 and so prior_odds[12], 62969.
            int level = c <= '9' ? c - '0' : c - 'a' + 10;
            // Level 0 keeps the fresh bit. Level 8 has even odds too, but carries the count
            // prior_weight, so it is not the same state.
            if (level) bits[i] = adaptive_bit{prior_odds[level], prior_weight};
        }
        return model;
    }();
    return *initial;
}

}  // namespace

void reset_model(coefficient_model& model) { std::memcpy(&model, &initial_model(), sizeof(model)); }

void make_component_tables(const uint16_t quant_zigzag[64], component_tables& tables) {
    for (int k = 0; k < 64; ++k) {
        // A quantiser of 0 becomes 1, which keeps the divisions below from dividing by zero; the
        // upper bound fits int16_t.
        int32_t q = std::clamp<int32_t>(quant_zigzag[k], 1, 32767);
        int p = natural_of_zigzag[k];
        tables.quant[p] = int16_t(q);
    }
    for (int i = 0; i < 8; ++i) {
        for (int which = 0; which < 2; ++which) {
            const int64_t q = tables.quant[which == 0 ? 8 * i : i];
            // Half the divisor is added to round to nearest. For q = 16 the divisor is 2896 × 16 =
            // 46336 and the multiplier 92692; for q = 1 it is 1483069, the largest.
            tables.edge_to_quantised[which][i] =
                i == 0 ? 0 : uint32_t(((int64_t(1) << 32) + edge_basis[0] * q / 2) / (int64_t(edge_basis[0]) * q));
        }
    }
    // A DC of F adds edge_basis[0]² F × q to every pixel of the inverse DCT,
    // 2^13 times what the proposals see.
    int64_t scale = int64_t(edge_basis[0]) * edge_basis[0] * tables.quant[0];
    // 2^45 is the 2^32 of the fixed point times the 2^13 already scaled away. With a DC quantiser
    // of 1, scale is 8386816 and the result lies a little above 2^22.
    tables.dc_from_pixel = ((int64_t(1) << 45) + scale / 2) / scale;
}
