// The block coder: one routine for both directions. `direction` is
// encoding_direction (the block's values are given, each decision is written)
// or decoding_direction (each decision is read and the block is filled in),
// so the encoder and the decoder cannot drift apart: they walk the same code.
#pragma once
#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "compact/coefficient_model.h"
#include "compact/edge_transform.h"
#include "compact/range_coder.h"
#include "compact/raw_bits.h"

struct encoding_direction {
    static constexpr bool encoding = true;
    range_encoder coder;
    raw_bit_writer raw;
};

struct decoding_direction {
    static constexpr bool encoding = false;
    range_decoder coder;
    raw_bit_reader raw;
};

inline int code_bit(encoding_direction& d, adaptive_bit& p, int bit, uint32_t limit) {
    encode_bit(d.coder, p, bit, limit);
    return bit;
}

inline int code_bit(decoding_direction& d, adaptive_bit& p, int, uint32_t limit) {
    return decode_bit(d.coder, p, limit);
}

inline uint32_t code_raw(encoding_direction& d, uint32_t value, int count) {
    put_raw_bits(d.raw, value, count);
    return value;
}

inline uint32_t code_raw(decoding_direction& d, uint32_t, int count) { return get_raw_bits(d.raw, count); }

// A value of `levels` bits through a bit tree of 2^levels - 1 contexts
// (tree[1] is the root).
template <class direction>
inline int code_tree(direction& d, adaptive_bit* tree, int value, int levels, uint32_t limit) {
    int node = 1;
    for (int i = levels - 1; i >= 0; --i) node = node * 2 + code_bit(d, tree[node], (value >> i) & 1, limit);
    return node - (1 << levels);
}

// A magnitude of 1 to 65535 (32768 at most when encoding): its bit length in
// unary, one context per step; the bit below the leading one from
// `first_low` (by bit length); the rest raw.
template <class direction>
inline int code_magnitude(direction& d, adaptive_bit* length, adaptive_bit* first_low, int magnitude, int expected) {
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
    int value = 2 + code_bit(d, first_low[n], (magnitude >> (n - 2)) & 1, low_bit_limit);
    if (n > 2) value = value << (n - 2) | int(code_raw(d, uint32_t(magnitude) & ((1u << (n - 2)) - 1), n - 2));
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
    const int16_t* above;       // zigzag coefficients of the block above, or null
    const int16_t* left;        // of the block to the left, or null
    const int16_t* above_left;  // null unless both others are there
    const block_counts* above_counts;  // the counts of those blocks (null with them)
    const block_counts* left_counts;
    const int32_t* above_bottom;  // the 1-D spectrum of the last row of the block above
    const int32_t* left_right;    // of the last column of the block to the left
};

// What a coded block leaves for its neighbours.
struct block_edges {
    int32_t right[8];   // Σ_v edge_basis[v] (-1)^v F(u, v) × q, for u = 0..7
    int32_t bottom[8];  // Σ_u edge_basis[u] (-1)^u F(u, v) × q, for v = 0..7
};

inline int16_t dequantise(int16_t value, int16_t q) {
    return int16_t(std::clamp<int32_t>(int32_t(value) * q, -32768, 32767));
}

// Rounds a sum of edge_basis × dequantised values (×4096) to quantised units.
inline int32_t to_quantised(int64_t sum, int64_t multiplier) {
    int64_t q = (sum * multiplier + (int64_t(1) << 31)) >> 32;
    return int32_t(std::clamp<int64_t>(q, -65536, 65536));
}

// Coarse bucket of the non-zeros still to come after the one being coded:
// none, 1 to 2, 3 to 8, more.
inline constexpr uint8_t coarse_left[64] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                            3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

inline int magnitude_bucket(uint32_t weighted) { return std::min(bit_length(weighted), magnitude_buckets - 2); }

inline int prediction_bucket(int32_t prediction) {
    return std::min(bit_length(uint32_t(std::abs(prediction))), prediction_buckets - 2);
}

// Codes one edge (the first column, which = 0, predicted from the left; or the
// first row, which = 1, predicted from above) of the block.
template <class direction>
inline void code_edge(direction& d, coefficient_model& m, int cls, int which, const component_tables& t,
                      const int32_t* own, const int32_t* neighbour, const block_neighbours& n, int interior_count,
                      int16_t* block, int16_t* dq, block_counts& counts) {
    // Natural position of step i (1..7) is i × stride. `own` is the block's
    // spectrum along that edge from its interior alone (the edge itself
    // still 0): what the edge coefficient must make up to meet the
    // neighbour's.
    const int stride = which == 0 ? 8 : 1;
    int count = 0;
    if constexpr (direction::encoding) {
        for (int i = 1; i < 8; ++i) count += block[zigzag_of_natural[i * stride]] != 0;
    }
    // The predictions of the edge from the neighbour across it.
    int32_t predictions[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t predicted_total = 0;
    if (neighbour) {
        for (int i = 1; i < 8; ++i) {
            int64_t sum = int64_t(neighbour[i]) - own[i];
            predictions[i] = to_quantised(sum, t.to_quantised[i * stride]);
            predicted_total += uint32_t(std::abs(predictions[i]));
        }
    }
    int near_count = 8;
    if (n.above && n.left) {
        near_count = (n.above_counts->edge[which] + n.left_counts->edge[which] + 1) >> 1;
    } else if (n.above || n.left) {
        near_count = (n.above ? n.above_counts : n.left_counts)->edge[which];
    }
    int predicted = neighbour ? std::min(bit_length(predicted_total), edge_total_buckets - 2) : edge_total_buckets - 1;
    count = code_tree(d, m.edge_count[cls][which][count_bucket[interior_count]][near_count][predicted], count, 3,
                      count_limit);
    counts.edge[which] = uint8_t(count);
    for (int i = 1; i < 8 && count > 0; ++i) {
        int p = i * stride;
        int k = zigzag_of_natural[p];
        int32_t prediction = predictions[i];
        int bucket = neighbour ? prediction_bucket(prediction) : prediction_buckets - 1;
        int e = which * 7 + i - 1;
        int near = edge_near_buckets - 1;
        if (n.above && n.left) {
            near = edge_near_bucket[magnitude_bucket(uint32_t(std::abs(n.above[k]) + std::abs(n.left[k])))];
        } else if (n.above || n.left) {
            near = edge_near_bucket[magnitude_bucket(uint32_t(2 * std::abs((n.above ? n.above : n.left)[k])))];
        }
        int value = block[k];
        if (!code_bit(d, m.edge_zero[cls][e][count - 1][bucket], value != 0, zero_limit)) continue;
        --count;
        int magnitude = code_magnitude(d, m.edge_length[cls][e][bucket][near][std::min<int>(coarse_left[count], 2)], m.first_low_bit[cls][k][near], std::abs(value),
                                       bucket == prediction_buckets - 1 ? 1 : std::max(bucket, 1));
        int sign_context = prediction == 0 ? 0 : bucket + (prediction < 0 ? prediction_buckets : 0);
        // The same position in the block across the other edge.
        const int16_t* other = which == 0 ? n.above : n.left;
        int other_sign = other ? (other[k] > 0 ? 1 : other[k] < 0 ? 2 : 0) : 0;
        int negative = code_bit(d, m.edge_sign[cls][e][sign_context][other_sign], value < 0, sign_limit);
        if constexpr (!direction::encoding) block[k] = int16_t(negative ? -magnitude : magnitude);
        dq[i * stride] = dequantise(block[k], t.quant[i * stride]);
    }
}

// The difference of two edge spectra, scaled down by 2^13 and bounded to 16
// bits, so that an inverse DCT of it stays within 32 bits.
inline int16_t edge_difference(int32_t neighbour, int32_t own) {
    return int16_t(std::clamp<int64_t>((int64_t(neighbour) - own) >> 13, -32767, 32767));
}

// Each pixel along the edge proposes the DC (quantised) that puts it level
// with the neighbour's pixel across the edge: the inverse DCT of the
// difference of the edge spectra (the block's own without its DC).
inline void edge_proposals(const int16_t* difference, const component_tables& t, int32_t* proposals) {
    int32_t sums[8];
    inverse_edge_transform(difference, sums);
    for (int x = 0; x < 8; ++x) proposals[x] = int32_t((int64_t(sums[x]) * t.dc_from_pixel + (int64_t(1) << 31)) >> 32);
}

// A sorting network for eight values (Batcher's, 19 exchanges), unrolled
// so that the values stay in registers and no branch depends on them.
inline constexpr uint8_t sorting_network[19][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {1, 2}, {4, 5}, {6, 7},
                                                   {4, 6}, {5, 7}, {5, 6}, {0, 4}, {2, 6}, {2, 4}, {1, 5},
                                                   {3, 7}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};

template <int a, int b>
inline void exchange(int32_t* values) {
    int32_t low = std::min(values[a], values[b]);
    int32_t high = std::max(values[a], values[b]);
    values[a] = low;
    values[b] = high;
}

template <size_t... i>
inline void run_network(int32_t* values, std::index_sequence<i...>) {
    (exchange<sorting_network[i][0], sorting_network[i][1]>(values), ...);
}

inline void sort_eight(int32_t* values) { run_network(values, std::make_index_sequence<19>()); }

// Codes one block. For decoding, `block` must hold zeros.
template <class direction>
inline void code_block(direction& d, coefficient_model& m, int cls, const component_tables& t,
                       const block_neighbours& n, int16_t* block, block_edges& edges, block_counts& counts) {
    // 1. The interior count.
    int count = 0;
    if constexpr (direction::encoding) {
        for (int i = 0; i < 49; ++i) count += block[interior_zigzag[i]] != 0;
    }
    int count_context = count_buckets - 1;
    if (n.above && n.left) {
        count_context = count_bucket[(n.above_counts->interior + n.left_counts->interior + 1) >> 1];
    } else if (n.above) {
        count_context = count_bucket[n.above_counts->interior];
    } else if (n.left) {
        count_context = count_bucket[n.left_counts->interior];
    }
    count = code_tree(d, m.interior_count[cls][count_context], count, 6, count_limit);
    count = std::min(count, 49);
    const int interior_count = count;
    counts.interior = uint8_t(count);

    // The block dequantised in natural order, filled in as its coefficients
    // are coded (the DC last).
    int16_t dq[64];
    std::memset(dq, 0, sizeof(dq));

    // 2. The interior, zigzag order. The neighbours' weighted magnitudes at
    // every position first, in one vectorisable pass (×8: the block to the
    // left and the one above 13 each and the one above-left 6; one alone
    // 32). interior_up and interior_left name position 0 for a neighbour on
    // the edge, not coded yet: the DC, held at 0 until step 4 (the
    // decoder's block starts with zeros).
    [[maybe_unused]] const int16_t dc = block[0];
    block[0] = 0;
    uint32_t around[64];
    const bool any_neighbour = n.above || n.left;
    if (count && n.above && n.left) {
        for (int k = 0; k < 64; ++k) {
            around[k] = uint32_t(13 * (std::abs(n.above[k]) + std::abs(n.left[k])) + 6 * std::abs(n.above_left[k]));
        }
    } else if (count && any_neighbour) {
        const int16_t* only = n.above ? n.above : n.left;
        for (int k = 0; k < 64; ++k) around[k] = uint32_t(32 * std::abs(only[k]));
    }
    for (int i = 0; i < 49 && count > 0; ++i) {
        int k = interior_zigzag[i];
        uint32_t inside = uint32_t(std::abs(block[interior_up[i]]) + std::abs(block[interior_left[i]]));
        int bucket = any_neighbour ? magnitude_bucket((around[k] + 40 * inside) >> 3) : magnitude_buckets - 1;
        int value = block[k];
        if (!code_bit(d, m.interior_zero[cls][i][left_bucket[count]][bucket], value != 0, zero_limit)) continue;
        --count;
        int magnitude = code_magnitude(d, m.interior_length[cls][i][bucket][coarse_left[count]], m.first_low_bit[cls][k][edge_near_bucket[bucket]], std::abs(value),
                                       bucket == magnitude_buckets - 1 ? 1 : std::max(bucket - 2, 1));
        int negative = int(code_raw(d, value < 0, 1));
        if constexpr (!direction::encoding) block[k] = int16_t(negative ? -magnitude : magnitude);
        dq[natural_of_zigzag[k]] = dequantise(block[k], t.quant[natural_of_zigzag[k]]);
    }

    if constexpr (direction::encoding) block[0] = dc;

    // 3. The edges, predicted from the neighbours through the interior.
    edge_spectra spectra;
    if (interior_count) {
        spectra_of(dq, spectra);
    } else {
        spectra = edge_spectra{};
    }
    code_edge(d, m, cls, 0, t, spectra.first_column, n.left_right, n, interior_count, block, dq, counts);
    code_edge(d, m, cls, 1, t, spectra.first_row, n.above_bottom, n, interior_count, block, dq, counts);

    // 4. The DC. Each pixel along a shared edge whose neighbour is there
    // proposes the DC that makes it equal to the neighbour's pixel across
    // the edge; the prediction is the mean of the middle half of the
    // proposals and their spread is the context. The DC is 0 in dq until it
    // is known.
    spectra_of(dq, spectra);
    int32_t proposals[16];
    int sides = 0;
    if (n.left) {
        int16_t difference[8];
        for (int u = 0; u < 8; ++u) difference[u] = edge_difference(n.left_right[u], spectra.first_column[u]);
        edge_proposals(difference, t, proposals + 8 * sides++);
    }
    if (n.above) {
        int16_t difference[8];
        for (int v = 0; v < 8; ++v) difference[v] = edge_difference(n.above_bottom[v], spectra.first_row[v]);
        edge_proposals(difference, t, proposals + 8 * sides++);
    }
    // The prediction is the mean of the middle half of the proposals, the
    // context the width of that half.
    int32_t prediction = 0;
    int spread = 0;
    if (sides == 1) {
        sort_eight(proposals);
        prediction = (proposals[2] + proposals[3] + proposals[4] + proposals[5]) >> 2;
        spread = std::min(bit_length(uint32_t(proposals[5] - proposals[2])), spread_buckets - 1);
    } else if (sides == 2) {
        // Both halves sorted: the four smallest of all sixteen are the
        // minima of a[i] and b[3 - i], the four largest the maxima of
        // a[4 + i] and b[7 - i] (the first step of a bitonic merge).
        sort_eight(proposals);
        sort_eight(proposals + 8);
        int32_t total = 0;
        int32_t lowest = INT32_MIN;
        int32_t highest = INT32_MAX;
        for (int i = 0; i < 16; ++i) total += proposals[i];
        for (int i = 0; i < 4; ++i) {
            int32_t low = std::min(proposals[i], proposals[11 - i]);
            int32_t high = std::max(proposals[4 + i], proposals[15 - i]);
            total -= low + high;
            lowest = std::max(lowest, low);
            highest = std::min(highest, high);
        }
        prediction = total >> 3;
        spread = std::min(bit_length(uint32_t(highest - lowest)), spread_buckets - 1);
    }    int residual = int16_t(uint16_t(block[0] - prediction));
    if (code_bit(d, m.dc_zero[cls][sides][spread], residual != 0, zero_limit)) {
        int magnitude = code_magnitude(d, m.dc_length[cls][sides][spread], m.dc_first_low_bit[cls],
                                       std::abs(residual), std::max(spread - 1, 1));
        int negative = code_bit(d, m.dc_sign[cls][sides][spread], residual < 0, sign_limit);
        residual = negative ? -magnitude : magnitude;
    } else {
        residual = 0;
    }
    if constexpr (!direction::encoding) block[0] = int16_t(uint16_t(prediction + residual));
    dq[0] = dequantise(block[0], t.quant[0]);

    // What the next blocks see of this one: its last column and row, the DC
    // now added to their frequency 0.
    for (int i = 0; i < 8; ++i) {
        edges.right[i] = spectra.last_column[i];
        edges.bottom[i] = spectra.last_row[i];
    }
    edges.right[0] += edge_basis[0] * dq[0];
    edges.bottom[0] += edge_basis[0] * dq[0];}
