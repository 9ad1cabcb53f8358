// The block coder: one routine for both directions, so the encoder and the
// decoder cannot drift apart: they walk the same code.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "compact/coefficient_model.h"
#include "compact/edge_transform.h"
#include "compact/block_vectors.h"
#include "compact/model_stats.h"
#include "compact/range_coder.h"

// `direction` is the coder itself: range_encoder (the block's values are
// given, each decision is written) or range_decoder (each decision is read
// and the block is filled in).
[[gnu::always_inline]] inline int code_bit(range_encoder& e, adaptive_bit& p, int bit, uint32_t limit) {
    QEX_STAT_BIT(p.zero_odds, bit);
    encode_bit(e, p, bit, limit);
    return bit;
}

[[gnu::always_inline]] inline int code_bit(range_decoder& d, adaptive_bit& p, int, uint32_t limit) {
    return decode_bit(d, p, limit);
}

[[gnu::always_inline]] inline uint32_t code_even(range_encoder& e, uint32_t value, int count) {
    QEX_STAT_EVEN(count);
    encode_even_bits(e, value, count);
    return value;
}

[[gnu::always_inline]] inline uint32_t code_even(range_decoder& d, uint32_t, int count) {
    return decode_even_bits(d, count);
}

// A value of `levels` bits through a bit tree of 2^levels - 1 contexts
// (tree[1] is the root).
template <int levels, class direction>
[[gnu::always_inline]] inline int code_tree(direction& d, adaptive_bit* tree, int value, uint32_t limit) {
    int node = 1;
    for (int i = levels - 1; i >= 0; --i) node = node * 2 + code_bit(d, tree[node], (value >> i) & 1, limit);
    return node - (1 << levels);
}

// A magnitude of 1 to 65535 (32768 at most when encoding): its bit length in
// unary, one context per step; the bit below the leading one from
// `first_low` (by bit length); the rest at even odds.
template <class direction>
[[gnu::always_inline]] inline int code_magnitude(direction& d, adaptive_bit* length, adaptive_bit* first_low, int magnitude, int expected) {
    int bits = 0;
    if constexpr (direction::encoding) bits = bit_length(uint32_t(magnitude));
    // "length > n" has context length[n - 1] whatever the order of asking:
    // from the expected length up, or down when it is smaller.
    int n = expected;
    if (n > 1 && !code_bit(d, length[n - 2], bits > n - 1, length_limit)) {
        n -= 1;
        while (n > 1 && !code_bit(d, length[n - 2], bits > n - 1, length_limit)) --n;
    } else {
        while (n < max_length && code_bit(d, length[n - 1], bits > n, length_limit)) ++n;
    }
    if (n == 1) return 1;
    QEX_STAT_NEXT();
    int value = 2 + code_bit(d, first_low[n], (magnitude >> (n - 2)) & 1, low_bit_limit);
    QEX_STAT_NEXT();
    if (n > 2) value = value << (n - 2) | int(code_even(d, uint32_t(magnitude) & ((1u << (n - 2)) - 1), n - 2));
    return value;
}

// The non-zero counts of a coded block: its interior, its first column and
// its first row (without the DC).
struct block_counts {
    uint8_t interior;
    uint8_t edge[2];
};

// The neighbourhood of the block being coded, in one component of one band.
struct block_neighbours {
    const int16_t* above;       // coefficients (natural order) of the block above, or null
    const int16_t* left;        // of the block to the left, or null
    const int16_t* above_left;  // null unless both others are there
    const block_counts* above_counts;  // the counts of those blocks (null with them)
    const block_counts* left_counts;
    const int32_t* above_bottom;  // the 1-D spectrum of the last row of the block above
    const int32_t* left_right;    // of the last column of the block to the left
};

// Coarse bucket of the non-zeros still to come after the one being coded:
// none, 1 to 2, 3 to 8, more.
inline constexpr uint8_t coarse_left[64] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

inline int magnitude_bucket(uint32_t weighted) { return std::min(bit_length(weighted), magnitude_buckets - 2); }

// Stands for a missing neighbour where its values are read as "none there".
inline constexpr int16_t zero_block[64] = {};

// The contexts of an edge without a neighbour across it.
inline constexpr edge_prediction_contexts no_edge_prediction = [] {
    edge_prediction_contexts contexts{};
    for (int16_t& bucket : contexts.bucket) bucket = prediction_buckets - 1;
    return contexts;
}();

// Codes one edge (the first column, which = 0, predicted from the left; or the
// first row, which = 1, predicted from above) of the block. Each phase of a
// block is a function of its own that works on a local copy of the coder
// state, so that the compiler keeps the state and the phase's few variables
// in registers.
template <class direction>
[[gnu::noinline]] void code_edge(direction& state, class_model& m, int which,
                                 const component_tables& t, const block_neighbours& n, int interior_count,
                                 int16_t* block, edge_spectra& spectra, block_counts& counts) {
    direction d = state;
    // Natural position of step i (1..7) is i × stride. The block's spectrum
    // along that edge from its interior alone (the edge itself still 0):
    // what the edge coefficient must make up to meet the neighbour's.
    const int stride = which == 0 ? 8 : 1;
    const int32_t* neighbour = which == 0 ? n.left_right : n.above_bottom;
    const int32_t* own = which == 0 ? spectra.first_column : spectra.first_row;
    int count = 0;
    if constexpr (direction::encoding) {
        for (int i = 1; i < 8; ++i) count += block[i * stride] != 0;
    }
    // The predictions of the edge from the neighbour across it, as their
    // contexts.
    edge_prediction_contexts computed;
    const edge_prediction_contexts* contexts = &no_edge_prediction;
    uint32_t predicted_total = 0;
    if (neighbour) {
        predicted_total = edge_predictions(neighbour, own, t.edge_to_quantised[which], computed);
        contexts = &computed;
    }
    int near_count = 8;
    if (n.above && n.left) {
        near_count = (n.above_counts->edge[which] + n.left_counts->edge[which] + 1) >> 1;
    } else if (n.above || n.left) {
        near_count = (n.above ? n.above_counts : n.left_counts)->edge[which];
    }
    int predicted = neighbour ? std::min(bit_length(predicted_total), edge_total_buckets - 2) : edge_total_buckets - 1;
    QEX_STAT_KIND(stat_edge_count);
    count = code_tree<3>(d, m.edge_count[which][count_bucket[interior_count]][near_count][predicted], count,
                         count_limit);
    counts.edge[which] = uint8_t(count);
    // The same position in the block across the other edge (a block of
    // zeros where there is none: no sign).
    const int16_t* other = which == 0 ? n.above : n.left;
    if (!other) other = zero_block;
    // The neighbours whose magnitudes at a position set its `near`: both
    // added, or the one there twice; none: no such context.
    const int16_t* near_first = n.above ? n.above : n.left;
    const int16_t* near_second = n.left ? n.left : n.above;
    for (int i = 1; i < 8 && count > 0; ++i) {
        const int p = i * stride;
        const int bucket = contexts->bucket[i];
        const int e = which * 7 + i - 1;
        int value = block[p];
        QEX_STAT_KIND(stat_edge_zero);
        if (!code_bit(d, m.edge_zero[e][count - 1][bucket], value != 0, zero_limit)) continue;
        --count;
        int near = edge_near_buckets - 1;
        if (near_first) {
            near = edge_near_bucket[magnitude_bucket(uint32_t(std::abs(near_first[p]) + std::abs(near_second[p])))];
        }
        QEX_STAT_KIND(stat_edge_length);
        int magnitude = code_magnitude(d, m.edge_length[e][bucket][near][std::min<int>(coarse_left[count], 2)],
                                       m.first_low_bit[zigzag_of_natural[p]][near], std::abs(value),
                                       bucket == prediction_buckets - 1 ? 1 : std::max(bucket, 1));
        int other_sign = int(other[p] > 0) + 2 * int(other[p] < 0);
        QEX_STAT_KIND(stat_edge_sign);
        int negative = code_bit(d, m.edge_sign[e][contexts->sign[i]][other_sign], value < 0, sign_limit);
        if constexpr (!direction::encoding) block[p] = int16_t(negative ? -magnitude : magnitude);
        add_to_spectra(spectra, p, dequantise(block[p], t.quant[p]));
    }
    state = d;
}

// A sorting network for eight values (Batcher's, 19 exchanges), unrolled
// so that the values stay in registers and no branch depends on them.
inline constexpr uint8_t sorting_network[19][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {1, 2}, {4, 5}, {6, 7},
                                                   {4, 6}, {5, 7}, {5, 6}, {0, 4}, {2, 6}, {2, 4}, {1, 5},
                                                   {3, 7}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};

inline int32_t branchless_min(int32_t x, int32_t y) {
    return int32_t(uint32_t(y) ^ ((uint32_t(x) ^ uint32_t(y)) & (0u - uint32_t(x < y))));
}

inline int32_t branchless_max(int32_t x, int32_t y) {
    return int32_t(uint32_t(y) ^ ((uint32_t(x) ^ uint32_t(y)) & (0u - uint32_t(x > y))));
}

// Puts the smaller of values[a] and values[b] first, without a branch (the
// order of proposals is not predictable).
template <int a, int b>
inline void exchange(int32_t* values) {
    const uint32_t x = uint32_t(values[a]);
    const uint32_t y = uint32_t(values[b]);
    const uint32_t swap = (x ^ y) & (0u - uint32_t(values[b] < values[a]));
    values[a] = int32_t(x ^ swap);
    values[b] = int32_t(y ^ swap);
}

template <size_t... i>
inline void run_network(int32_t* values, std::index_sequence<i...>) {
    (exchange<sorting_network[i][0], sorting_network[i][1]>(values), ...);
}

inline void sort_eight(int32_t* values) { run_network(values, std::make_index_sequence<19>()); }

// The DC's estimate. Each pixel along a shared edge whose neighbour is there
// proposes the DC that makes it equal to the neighbour's pixel across the
// edge (eight per side, `sides` of them); the prediction is the mean of the
// middle half of the proposals and their spread is the context; with two
// sides, each side's own mean of its middle half too. The spectra hold no DC
// yet.
struct dc_estimate {
    int sides;
    int32_t prediction;
    int spread;
    int32_t side_means[2];
};

inline dc_estimate estimate_dc(const component_tables& t, const block_neighbours& n, const edge_spectra& spectra) {
    int32_t proposals[16];
    dc_estimate e{0, 0, 0, {0, 0}};
    if (n.left) dc_proposals(n.left_right, spectra.first_column, t.dc_from_pixel, proposals + 8 * e.sides++);
    if (n.above) dc_proposals(n.above_bottom, spectra.first_row, t.dc_from_pixel, proposals + 8 * e.sides++);
    if (e.sides == 1) {
        sort_eight(proposals);
        e.prediction = (proposals[2] + proposals[3] + proposals[4] + proposals[5]) >> 2;
        e.spread = std::min(bit_length(uint32_t(proposals[5] - proposals[2])), spread_buckets - 1);
    } else if (e.sides == 2) {
        // Both halves sorted: the four smallest of all sixteen are the
        // minima of a[i] and b[3 - i], the four largest the maxima of
        // a[4 + i] and b[7 - i] (the first step of a bitonic merge).
        sort_eight(proposals);
        sort_eight(proposals + 8);
        e.side_means[0] = (proposals[2] + proposals[3] + proposals[4] + proposals[5]) >> 2;
        e.side_means[1] = (proposals[10] + proposals[11] + proposals[12] + proposals[13]) >> 2;
        int32_t total = 0;
        int32_t lowest = INT32_MIN;
        int32_t highest = INT32_MAX;
        for (int i = 0; i < 16; ++i) total += proposals[i];
        for (int i = 0; i < 4; ++i) {
            int32_t low = branchless_min(proposals[i], proposals[11 - i]);
            int32_t high = branchless_max(proposals[4 + i], proposals[15 - i]);
            total -= low + high;
            lowest = branchless_max(lowest, low);
            highest = branchless_min(highest, high);
        }
        e.prediction = total >> 3;
        e.spread = std::min(bit_length(uint32_t(highest - lowest)), spread_buckets - 1);
    }
    return e;
}

// The DC, coded against its estimate.
template <class direction>
[[gnu::noinline]] void code_dc(direction& state, class_model& m, const component_tables& t,
                               const block_neighbours& n, int16_t* block, const edge_spectra& spectra,
                               block_edges& edges) {
    direction d = state;
    const dc_estimate estimate = estimate_dc(t, n, spectra);
    const int sides = estimate.sides;
    const int32_t prediction = estimate.prediction;
    const int spread = estimate.spread;
    int residual = int16_t(uint16_t(block[0] - prediction));
    QEX_STAT_KIND(stat_dc_zero);
    if (code_bit(d, m.dc_zero[sides][spread], residual != 0, zero_limit)) {
        QEX_STAT_KIND(stat_dc_length);
        int magnitude = code_magnitude(d, m.dc_length[sides][spread], m.dc_first_low_bit,
                                       std::abs(residual), std::max(spread - 1, 1));
        QEX_STAT_KIND(stat_dc_sign);
        int negative = code_bit(d, m.dc_sign[sides][spread], residual < 0, sign_limit);
        residual = negative ? -magnitude : magnitude;
    } else {
        residual = 0;
    }
    if constexpr (!direction::encoding) block[0] = int16_t(uint16_t(prediction + residual));
    keep_edges(t, block[0], spectra, edges);
    state = d;
}

// The bucket of a neighbour weight w, given as (w >> 2) | 1 (block_vectors.h),
// by its leading one: the bit length of w / 8, at most magnitude_buckets - 2,
// and magnitude_buckets - 1 ("no neighbour") from 2^18 up, where no weight
// of a block with a neighbour reaches.
inline constexpr uint8_t weight_bucket_of_leading_one[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                             11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12,
                                                             12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
constexpr uint32_t no_neighbour_weight = (uint32_t(1) << 18) | 1;

// The interior's weights before its first coefficient: the neighbours' at
// each position (no_neighbour_weight without one), and the weight of the
// block's own coefficients above and to the left (none without a
// neighbour).
inline uint32_t start_weights(const block_neighbours& n, uint32_t (&weights)[65]) {
    if (n.above && n.left) {
        neighbour_weights(n.above, n.left, n.above_left, weights);
    } else if (n.above || n.left) {
        single_neighbour_weights(n.above ? n.above : n.left, weights);
    } else {
        for (uint32_t& w : weights) w = no_neighbour_weight;
        return 0;
    }
    return 10;
}

[[gnu::always_inline]] inline int weight_bucket(uint32_t quarter_weight) {
    return weight_bucket_of_leading_one[31u ^ unsigned(__builtin_clz(quarter_weight))];
}

// From the zero flags' contexts of one interior step with count + 1
// non-zeros still to come to those of the next step with count (1 to 48)
// still to come, in contexts.
inline const std::array<int16_t, 49> zero_row_step = [] {
    std::array<int16_t, 49> steps{};
    for (int count = 1; count < 49; ++count) {
        steps[size_t(count)] = int16_t((left_bucket[count] - left_bucket[count + 1]) * 49 * magnitude_buckets +
                                       magnitude_buckets);
    }
    return steps;
}();

// The expected bit length of an interior coefficient by its bucket.
inline constexpr uint8_t interior_expected_length[magnitude_buckets] = {1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1};

// The interior count's context: the bucket of the neighbours' mean count
// (count_buckets - 1 without a neighbour).
inline int interior_count_context(const block_neighbours& n) {
    if (n.above && n.left) return count_bucket[(n.above_counts->interior + n.left_counts->interior + 1) >> 1];
    if (n.above) return count_bucket[n.above_counts->interior];
    if (n.left) return count_bucket[n.left_counts->interior];
    return count_buckets - 1;
}

// The 49 interior positions of a block (1.), then its coefficients (2.).
// Returns the interior count.
template <class direction>
[[gnu::noinline]] int code_interior(direction& state, class_model& m, const block_neighbours& n, int16_t* block) {
    direction d = state;
    // 1. The interior count.
    int count = 0;
    if constexpr (direction::encoding) count = __builtin_popcountll(nonzero_mask(block) & interior_positions);
    const int count_context = interior_count_context(n);
    QEX_STAT_KIND(stat_count);
    count = code_tree<6>(d, m.interior_count[count_context], count, count_limit);
    count = std::min(count, 49);
    const int interior_count = count;

    // 2. The interior, in zigzag order. The context of a coefficient is the
    // weight of the neighbours' magnitudes at its position (weights[p], ×8:
    // the blocks to the left and above 13 each, the one above-left 6; one
    // alone 32) plus 40 × the magnitudes of the interior coefficients above
    // and to the left of it in the block, added as they are coded (10 ×, in
    // the quarter weights kept).
    if (count) {
        uint32_t weights[65];  // by natural position; [64] takes what falls off the block
        const uint32_t inside_weight = start_weights(n, weights);
        // The zero flags' contexts of the current step with the current
        // count still to come, by bucket: a row of the table, stepping one
        // row on per position.
        const interior_step* step = interior_steps;
        const interior_step* const end = interior_steps + 49;
        adaptive_bit* zero = m.interior_zero[left_bucket[count]][0];
        for (;;) {
            // The zero flags up to the next non-zero coefficient.
            int bucket;
            for (;;) {
                const int p = step->natural;
                bucket = weight_bucket(weights[p]);
                QEX_STAT_KIND(stat_zero);
                if (code_bit(d, zero[bucket], block[p] != 0, zero_limit)) break;
                ++step;
                zero += magnitude_buckets;
                if (step == end) goto done;
            }
            --count;
            const int i = int(step - interior_steps);
            const int value = block[step->natural];
            QEX_STAT_KIND(stat_length);
            const int magnitude = code_magnitude(d, m.interior_length[i][bucket][coarse_left[count]],
                                                 m.first_low_bit[step->zigzag][edge_near_bucket[bucket]],
                                                 std::abs(value), interior_expected_length[bucket]);
            QEX_STAT_KIND(stat_sign);
            const int negative = int(code_even(d, value < 0, 1));
            int16_t coefficient = int16_t(value);
            if constexpr (!direction::encoding) coefficient = block[step->natural] = int16_t(negative ? -magnitude : magnitude);
            const uint32_t push =
                inside_weight * uint32_t(std::min<int32_t>(std::abs(int32_t(coefficient)), weight_magnitude_limit));
            weights[step->down] += push;
            weights[step->right] += push;
            if (!count) break;
            ++step;
            if (step == end) break;
            zero += zero_row_step[count];
        }
    }
done:
    state = d;
    return interior_count;
}

// The most decisions and bits of even odds one block can take, every
// coefficient at its longest (a bit length takes at most max_length - 1
// decisions, the bits below the first low bit max_length - 2 even bits),
// and the bytes of stream that bounds: the coder's room per block.
constexpr size_t magnitude_decision_bound = (max_length - 1) + 1;
constexpr size_t block_decision_bound = 6 + 49 * (1 + magnitude_decision_bound) +
                                        2 * (3 + 7 * (1 + magnitude_decision_bound + 1)) +
                                        (1 + magnitude_decision_bound + 1);
constexpr size_t block_even_bit_bound = 49 * (1 + max_length - 2) + 14 * (max_length - 2) + (max_length - 2);
constexpr size_t block_bytes_bound = (block_decision_bound * decision_bits_bound + block_even_bit_bound) / 8 + 8;

// Codes one block. For decoding, `block` must hold zeros.
template <class direction>
[[gnu::always_inline]] inline void code_block(direction& d, class_model& m, const component_tables& t,
                                              const block_neighbours& n, int16_t* block, block_edges& edges,
                                              block_counts& counts) {
    const int interior_count = code_interior(d, m, n, block);
    // The block's edge spectra: of the interior in one pass, then each edge
    // coefficient added as it is coded (the DC last).
    edge_spectra spectra;
    if (interior_count) {
        interior_spectra(block, t.quant, spectra);
    } else {
        spectra = {};
    }
    counts.interior = uint8_t(interior_count);
    // 3. The edges, predicted from the neighbours through the interior.
    code_edge(d, m, 0, t, n, interior_count, block, spectra, counts);
    code_edge(d, m, 1, t, n, interior_count, block, spectra, counts);
    // 4. The DC.
    code_dc(d, m, t, n, block, spectra, edges);
}
