// The block coder of the mixing model: the counting model's four steps and
// binarisation (block_coder.h), with the interior signs and the low bits of
// magnitudes modelled too, each decision predicted by the counting model's
// context and several hashed ones, mixed (mixing.h). One routine for both
// directions.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "compact/block_coder.h"
#include "compact/mixing_model.h"

// What the mixing model sees of a block beyond the counting model's
// neighbourhood.
struct mixing_neighbours {
    const int16_t* above_right;  // the block above and to the right, or null
    const block_counts* above_right_counts;
    // For a chroma block: the luma at its place as a spectrum of its size
    // (luma_spectrum.h), or null; the co-located luma block itself where the
    // grids are the same, or null; the positions where the luma blocks at
    // its place have non-zero coefficients and their mean interior count
    // (64: none, as for the luma itself).
    const int32_t* luma_spectrum;
    const int16_t* luma;
    uint64_t luma_mask;
    int32_t luma_count;
    // The block of the chroma component before at the same place, or null.
    const int16_t* sibling;
    const block_counts* sibling_counts;
};

// Magnitude class of a coefficient: its bit length up to 6; 7 for none.
[[gnu::always_inline]] inline uint64_t magnitude_class(const int16_t* block, int p) {
    if (!block) return 7;
    return uint64_t(std::min(bit_length(uint32_t(std::abs(int(block[p])))), 6));
}

[[gnu::always_inline]] inline uint64_t sign_class(const int16_t* block, int p) {
    if (!block) return 3;
    return uint64_t(block[p] > 0) + 2 * uint64_t(block[p] < 0);
}

[[gnu::always_inline]] inline uint64_t sign_of(int value) { return uint64_t(value > 0) + 2 * uint64_t(value < 0); }

// The class of a value of the luma spectrum (× 4): its bit length up to 12,
// and its sign.
[[gnu::always_inline]] inline uint64_t spectrum_class(const int32_t* spectrum, int p) {
    return uint64_t(std::min(bit_length(uint32_t(std::abs(spectrum[p]))), 12));
}

[[gnu::always_inline]] inline uint64_t spectrum_sign(const int32_t* spectrum, int p) {
    return uint64_t(spectrum[p] > 0) + 2 * uint64_t(spectrum[p] < 0);
}

// Context families (context_key). A coefficient's families address groups
// (group_of): in the first, its zero flag, the first length steps and first
// low bits (first_lengths below); in a second, of the key with bit 54 set,
// the others. A tree's families: a group of 16 for nodes 1 to 15, further
// ones (node / 16 in bits 52 and 53) for the others. The rest: a slot of
// their own.
enum mixing_family : uint32_t {
    family_count = 1,          // 1 .. 3
    family_coefficient = 4,    // 4 .. 8: interior zero flags, lengths and first low bits
    family_sign = 9,           // 9 .. 12
    family_rest = 13,          // 13 .. 15: the other low bits of every kind
    family_edge_count = 16,    // 16 .. 18
    family_edge = 19,          // 19 .. 23
    family_edge_sign = 24,     // 24 .. 28
    family_dc = 29,            // 29 .. 32
    family_dc_sign = 33,       // 33 .. 36
};

// The first mixer's sets of each kind of decision.
enum mixer_base : int32_t {
    set_count = 0,          // 64 tree nodes
    set_zero = 64,          // 49 steps × 4 coarse counts still to come
    set_length = 260,       // 49 steps × 4 length steps
    set_low = 456,          // 49 steps
    set_sign = 505,         // 49 steps
    set_edge_count = 554,   // 2 edges × 8 tree nodes
    set_edge_zero = 570,    // 14 steps × 8 counts
    set_edge_length = 682,  // 14 steps × 4 length steps
    set_edge_low = 738,     // 14 steps
    set_edge_sign = 752,    // 14 steps × 3 signs across
    set_dc_zero = 794,      // 3 sides × 14 spreads
    set_dc_length = 836,    // 3 sides × 4 length steps
    set_dc_low = 848,       // 3 sides
    set_dc_sign = 851,      // 3 sides
    set_rest = 854,         // 3 kinds × 16 bit positions
    set_end = 902,
};
static_assert(set_end <= mixer_sets && (set_end >> 4) * 16 + 16 <= mixer_sets);

constexpr uint32_t hashed_limit = 255;
constexpr int32_t mixing_rate = 32;

// The inputs of one decision: the counting model's adaptive bit (or null:
// none) and the hashed slots.
template <int slots>
struct decision_inputs {
    adaptive_bit* primary;
    uint32_t limit;
    uint32_t slot[slots];
};

// One mixed decision: the bias, the counting model's bit (0 where there is
// none) and the hashed ones, mixed by the first mixer of `set` and the
// second of its kind and the first input's sureness, averaged in the
// stretched domain.
template <int slots, class direction>
[[gnu::always_inline]] inline int decide(direction& d, mixing_model& mm, int cls, int set,
                                         const decision_inputs<slots>& in, int bit) {
    mixing_class& mc = mm.classes[cls];
    constexpr int inputs = slots + 2;
    static_assert(inputs <= mixer_inputs);
    adaptive_bit* hashed[slots];
    int32_t st[inputs];
    st[0] = 256;
    st[1] = in.primary ? stretch_of(*in.primary) : 0;
    for (int i = 0; i < slots; ++i) {
        hashed[i] = mm.hashed + in.slot[i];
        st[i + 2] = stretch_of(*hashed[i]);
    }
    const int32_t sure = in.primary ? st[1] : st[2];
    mixer_weights& first = mc.first[set];
    mixer_weights& second = mc.second[(set >> 4) * 16 + std::clamp((sure + 2048) >> 8, 0, 15) + 0];
    int64_t dot1 = 0;
    int64_t dot2 = 0;
    for (int i = 0; i < inputs; ++i) {
        dot1 += int64_t(first.w[i]) * st[i];
        dot2 += int64_t(second.w[i]) * st[i];
    }
    const int32_t x1 = clamp_stretch(int32_t(dot1 >> 16));
    const int32_t x2 = clamp_stretch(int32_t(dot2 >> 16));
    bit = code_p1(d, squash((x1 + x2) >> 1), bit);
    const int32_t target = int32_t(bit) << 16;
    const int32_t scaled1 = (((target - int32_t(squash(x1))) >> 4) * mixing_rate) >> 6;
    const int32_t scaled2 = (((target - int32_t(squash(x2))) >> 4) * mixing_rate) >> 6;
    for (int i = 0; i < inputs; ++i) {
        first.w[i] += (st[i] * scaled1) >> 10;
        second.w[i] += (st[i] * scaled2) >> 10;
    }
    for (int i = 0; i < slots; ++i) adapt(*hashed[i], bit, hashed_limit);
    if (in.primary) adapt(*in.primary, bit, in.limit);
    return bit;
}

// The groups of a coefficient's families, and the slots of one decision in
// them.
template <int slots>
[[gnu::always_inline]] inline decision_inputs<slots> in_groups(adaptive_bit* primary, uint32_t limit,
                                                               const uint32_t (&groups)[slots], uint32_t offset) {
    decision_inputs<slots> in{primary, limit, {}};
    for (int i = 0; i < slots; ++i) in.slot[i] = groups[i] + offset;
    return in;
}

template <int slots, int bits>
[[gnu::always_inline]] inline void groups_of(const mixing_model& mm, const uint64_t (&keys)[slots],
                                             uint32_t (&groups)[slots]) {
    for (int i = 0; i < slots; ++i) groups[i] = group_of<bits>(keys[i], mm.table_bits);
}

template <int slots>
[[gnu::always_inline]] inline decision_inputs<slots> own_slots(const mixing_model& mm, adaptive_bit* primary,
                                                               uint32_t limit, const uint64_t (&keys)[slots]) {
    decision_inputs<slots> in{primary, limit, {}};
    for (int i = 0; i < slots; ++i) in.slot[i] = slot_of(keys[i], mm.table_bits);
    return in;
}

// The bits of a magnitude below its leading one and the bit after it: each
// by its kind (`kind`: 0 interior, 1 edge, 2 DC), its place (step or sides)
// and, where the magnitude has an expected value (expected16, in 1/16, or
// -1), where that lies against the interval the bits above leave.
struct low_bits {
    int kind;
    int place;
    int32_t expected16;
};

// The position of an expected value against the middle of [low, low + 2^(j+1)):
// 16 steps of a quarter of 2^j, or 31 without one.
[[gnu::always_inline]] inline uint64_t expected_side(const low_bits& c, int low, int j) {
    if (c.expected16 < 0) return 31;
    const int32_t middle = (low + (1 << j)) * 16;
    return uint64_t(std::clamp((c.expected16 - middle) / (4 << j), -8, 7) + 8);
}

template <class direction>
[[gnu::always_inline]] inline int code_rest(direction& d, mixing_model& mm, int cls, const low_bits& c, int n, int value,
                                            int magnitude) {
    // value holds the bits down to n - 2; the rest from n - 3 down.
    const uint64_t base = uint64_t(c.kind) | uint64_t(c.place) << 2;
    for (int j = n - 3; j >= 0; --j) {
        const uint64_t side = expected_side(c, value << (j + 1), j);
        const uint64_t keys[3] = {context_key(family_rest, cls, base | uint64_t(n) << 8 | uint64_t(j) << 12),
                                  context_key(family_rest + 1, cls, base | side << 8 | uint64_t(j) << 13),
                                  context_key(family_rest + 2, cls, uint64_t(c.kind) | side << 2 | uint64_t(n - j) << 7 |
                                                                         uint64_t(j) << 11)};
        value = value << 1 | decide(d, mm, cls, set_rest + c.kind * 16 + j, own_slots(mm, nullptr, 0, keys), (magnitude >> j) & 1);
    }
    return value;
}

// A coefficient context's first group: its zero flag, the length steps up
// to first_lengths, the first low bits of lengths 2 to first_lows; the
// second: the other length steps and first low bits.
constexpr int first_lengths = 4;
constexpr int first_lows = 4;
static_assert(1 + first_lengths + first_lows - 1 <= (1 << group_bits));
static_assert((15 - first_lengths) + (15 - first_lows) <= (1 << second_group_bits));

// The second group of a coefficient's families, made when a magnitude
// needs it.
template <int slots>
struct coefficient_groups {
    const uint64_t (&keys)[slots];
    int32_t table_bits;
    uint32_t main[slots];
    uint32_t more[slots];
    bool have_more;
};

template <int slots>
[[gnu::always_inline]] inline decision_inputs<slots> in_second(adaptive_bit* primary, uint32_t limit,
                                                               coefficient_groups<slots>& g, uint32_t offset) {
    if (!g.have_more) {
        for (int i = 0; i < slots; ++i) g.more[i] = group_of<second_group_bits>(g.keys[i] | uint64_t(1) << 54, g.table_bits);
        g.have_more = true;
    }
    return in_groups(primary, limit, g.more, offset);
}

// A magnitude of 1 to 65535: its bit length from `expected` up or down (the
// step "length > n" from the counting model's length[n - 1] and the groups,
// first mixer set length_set + min(n - 1, 3)), the bit below the leading one
// (first_low[n], set low_set), the rest by code_rest.
template <int slots, class direction>
[[gnu::always_inline]] inline int code_magnitude_mixed(direction& d, mixing_model& mm, int cls,
                                                       coefficient_groups<slots>& groups, int length_set,
                                                       adaptive_bit* length, int low_set, adaptive_bit* first_low,
                                                       int magnitude, int expected, const low_bits& rest) {
    int bits = 0;
    if constexpr (direction::encoding) bits = bit_length(uint32_t(magnitude));
    auto step = [&](int n, int value) {
        const decision_inputs<slots> in =
            n <= first_lengths ? in_groups(length + n - 1, length_limit, groups.main, uint32_t(n))
                               : in_second(length + n - 1, length_limit, groups, uint32_t(n - first_lengths - 1));
        return decide(d, mm, cls, length_set + std::min(n - 1, 3), in, value);
    };
    int n = expected;
    if (n > 1 && !step(n - 1, bits > n - 1)) {
        n -= 1;
        while (n > 1 && !step(n - 1, bits > n - 1)) --n;
    } else {
        while (n < max_length && step(n, bits > n)) ++n;
    }
    if (n == 1) return 1;
    QEX_STAT_NEXT();
    decision_inputs<slots + 1> in;
    {
        const decision_inputs<slots> g =
            n <= first_lows ? in_groups(first_low + n, low_bit_limit, groups.main, uint32_t(first_lengths + n - 1))
                            : in_second(first_low + n, low_bit_limit, groups, uint32_t(15 - first_lengths + n - first_lows - 1));
        in.primary = g.primary;
        in.limit = g.limit;
        for (int i = 0; i < slots; ++i) in.slot[i] = g.slot[i];
        const uint64_t side = expected_side(rest, 2 << (n - 2), n - 2);
        in.slot[slots] = slot_of(context_key(family_rest, cls, uint64_t(rest.kind) | uint64_t(rest.place) << 2 |
                                                                   uint64_t(n) << 8 | side << 12 | uint64_t(1) << 20),
                                 mm.table_bits);
    }
    int value = 2 + decide(d, mm, cls, low_set, in, (magnitude >> (n - 2)) & 1);
    QEX_STAT_NEXT();
    if (n > 2) value = code_rest(d, mm, cls, rest, n, value, magnitude);
    return value;
}

// A value of `levels` bits through a bit tree: the counting model's
// tree[node] and the node's slot in the groups, first mixer set `set` +
// node.
template <int levels, int slots, class direction>
[[gnu::always_inline]] inline int code_tree_mixed(direction& d, mixing_model& mm, int cls, int set, adaptive_bit* tree,
                                                  uint32_t limit, const uint64_t (&keys)[slots], int value) {
    uint32_t groups[slots];
    groups_of<slots, tree_group_bits>(mm, keys, groups);
    int node = 1;
    int group = 0;
    for (int i = levels - 1; i >= 0; --i) {
        if ((node >> 4) != group) {
            // Nodes 16 g to 16 g + 15 in a group of their own.
            group = node >> 4;
            uint64_t more[slots];
            for (int j = 0; j < slots; ++j) more[j] = keys[j] | uint64_t(group) << 52;
            groups_of<slots, tree_group_bits>(mm, more, groups);
        }
        node = node * 2 + decide(d, mm, cls, set + node, in_groups(tree + node, limit, groups, uint32_t(node & 15)),
                                 (value >> i) & 1);
    }
    return node - (1 << levels);
}

// The 49 interior positions: the count, then the coefficients in zigzag
// order until that many non-zeros have been seen.
template <class direction>
[[gnu::noinline]] int mixed_interior(direction& state, mixing_model& mm, class_model& pm, int cls,
                                     const block_neighbours& n, const mixing_neighbours& x, int16_t* block) {
    direction d = state;
    int count = 0;
    if constexpr (direction::encoding) count = __builtin_popcountll(nonzero_mask(block) & interior_positions);
    {
        const uint64_t above_count = n.above ? n.above_counts->interior : 50;
        const uint64_t left_count = n.left ? n.left_counts->interior : 50;
        const uint64_t above_left_count = n.above_left ? (n.above_counts - 1)->interior : 50;
        const uint64_t above_right_count = x.above_right ? x.above_right_counts->interior : 50;
        const int count_context = interior_count_context(n);
        auto bucket_of = [](uint64_t c) -> uint64_t { return c < 50 ? count_bucket[c] : 15; };
        uint64_t own;
        if (cls) {
            const uint64_t sibling = x.sibling ? x.sibling_counts->interior : 63;
            own = uint64_t(x.luma_count) | sibling << 7;
        } else {
            const bool both = above_count < 50 && left_count < 50;
            own = (both ? (above_count + left_count + 1) / 2 : 63) |
                  (both ? uint64_t(std::min(std::abs(int(above_count) - int(left_count)), 15)) : 16) << 6;
        }
        uint64_t luma_key = context_key(family_count + 2, cls, uint64_t(1) << 20);
        if (x.luma_spectrum) {
            // How many interior positions the luma makes large, and its
            // energy there.
            uint32_t large = 0;
            uint32_t energy = 0;
            for (int q = 0; q < 49; ++q) {
                const uint32_t a = uint32_t(std::abs(x.luma_spectrum[interior_steps[q].natural]));
                large += a >= 2;
                energy += std::min<uint32_t>(a, 4096);
            }
            luma_key = context_key(family_count + 2, cls,
                                   uint64_t(std::min<uint32_t>(large, 31)) | uint64_t(std::min(bit_length(energy), 15)) << 5 |
                                       bucket_of(above_count) << 9 | bucket_of(left_count) << 13);
        }
        const uint64_t keys[3] = {
            context_key(family_count, cls, above_count | bucket_of(left_count) << 6 | bucket_of(above_left_count) << 10 |
                                               bucket_of(above_right_count) << 14),
            context_key(family_count + 1, cls, own), luma_key};
        QEX_STAT_KIND(stat_count);
        count = code_tree_mixed<6>(d, mm, cls, set_count, pm.interior_count[count_context], count_limit, keys, count);
    }
    count = std::min(count, 49);
    const int interior_count = count;
    if (count) {
        uint32_t weights[65];
        const uint32_t inside_weight = start_weights(n, weights);
        // The keys of the coefficients' families at step i with `left`
        // non-zeros still to come after `run` zeros.
        auto keys_at = [&](int i, int left_now, int run, uint64_t (&keys)[4]) {
            const int p = interior_steps[i].natural;
            const uint64_t bucket = uint64_t(weight_bucket(weights[p]));
            const int left_inside = (p & 7) > 1 ? block[p - 1] : 0;
            const int above_inside = p >= 16 ? block[p - 8] : 0;
            const uint64_t inside = uint64_t(std::min(bit_length(uint32_t(std::abs(left_inside))), 3)) |
                                    uint64_t(std::min(bit_length(uint32_t(std::abs(above_inside))), 3)) << 2;
            const uint64_t left = uint64_t(left_bucket[left_now]);
            uint64_t own;
            if (cls) {
                own = (x.luma ? magnitude_class(x.luma, p) : 8 + ((x.luma_mask >> p) & 1)) |
                      magnitude_class(x.sibling, p) << 4 | left << 8;
            } else {
                own = uint64_t(left_now) | uint64_t(count_bucket[interior_count]) << 6;
            }
            const uint64_t at = uint64_t(i);
            keys[0] = context_key(family_coefficient, cls,
                                  at | left << 6 | magnitude_class(n.above, p) << 10 | magnitude_class(n.left, p) << 13);
            keys[1] = context_key(family_coefficient + 1, cls, at | inside << 6 | left << 10 | uint64_t(std::min(run, 7)) << 14);
            keys[2] = context_key(family_coefficient + 3, cls, at | own << 6);
            // The fourth: the luma at this frequency for chroma, the blocks
            // above-left and above-right for luma.
            keys[3] = x.luma_spectrum
                          ? context_key(family_coefficient + 4, cls, at | spectrum_class(x.luma_spectrum, p) << 6 | left << 10)
                          : context_key(family_coefficient + 2, cls,
                                        at | magnitude_class(n.above_left, p) << 6 | magnitude_class(x.above_right, p) << 9 |
                                            bucket << 12);
        };
        int run = 0;
        uint64_t keys[4];
        keys_at(0, count, 0, keys);
        for (int i = 0; i < 49; ++i) {
            const interior_step& step = interior_steps[i];
            const int p = step.natural;
            const uint64_t bucket = uint64_t(weight_bucket(weights[p]));
            const int left_inside = (p & 7) > 1 ? block[p - 1] : 0;
            const int above_inside = p >= 16 ? block[p - 8] : 0;
            const uint64_t at = uint64_t(i);
            coefficient_groups<4> groups{keys, mm.table_bits, {}, {}, false};
            groups_of<4, group_bits>(mm, keys, groups.main);
            // The next step's keys if this coefficient is 0 (no weight moves
            // then), their groups fetched while this one is decided.
            uint64_t next_keys[4] = {};
            if (i + 1 < 49) {
                keys_at(i + 1, count, run + 1, next_keys);
                for (uint64_t k : next_keys) {
                    __builtin_prefetch(&mm.hashed[group_of<group_bits>(k, mm.table_bits)]);
                }
            }
            QEX_STAT_KIND(stat_zero);
            if (!decide(d, mm, cls, set_zero + i * 4 + coarse_left[count],
                        in_groups(&pm.interior_zero[left_bucket[count]][i][bucket], zero_limit, groups.main, 0),
                        block[p] != 0)) {
                ++run;
                std::memcpy(keys, next_keys, sizeof keys);
                continue;
            }
            run = 0;
            --count;
            const int value = block[p];
            QEX_STAT_KIND(stat_length);
            const int magnitude = code_magnitude_mixed(
                d, mm, cls, groups, set_length + i * 4, pm.interior_length[i][bucket][coarse_left[count]], set_low + i,
                pm.first_low_bit[step.zigzag][edge_near_bucket[bucket]], std::abs(value), interior_expected_length[bucket],
                low_bits{0, i, -1});
            const int far_left = (p & 7) > 2 ? block[p - 2] : 0;
            const int far_above = p >= 24 ? block[p - 16] : 0;
            const uint64_t inside_signs = sign_of(left_inside) | sign_of(above_inside) << 2 | sign_of(far_left) << 4 |
                                          sign_of(far_above) << 6;
            const uint64_t magnitude_now = uint64_t(std::min(bit_length(uint32_t(magnitude)), 6));
            const uint64_t sign_keys[4] = {
                context_key(family_sign, cls, at | sign_class(n.above, p) << 6 | sign_class(n.left, p) << 8),
                context_key(family_sign + 1, cls, at | inside_signs << 6),
                context_key(family_sign + 2, cls, at | sign_class(x.sibling, p) << 6 | magnitude_class(x.sibling, p) << 8 |
                                                      sign_class(x.luma, p) << 12 | magnitude_now << 14),
                context_key(family_sign + 3, cls,
                            at | (x.luma_spectrum ? spectrum_class(x.luma_spectrum, p) | spectrum_sign(x.luma_spectrum, p) << 4 : 63)
                                     << 6 |
                                magnitude_now << 12)};
            QEX_STAT_KIND(stat_sign);
            const int negative = decide(d, mm, cls, set_sign + i, own_slots(mm, nullptr, 0, sign_keys), value < 0);
            int16_t coefficient = int16_t(value);
            if constexpr (!direction::encoding) coefficient = block[p] = int16_t(negative ? -magnitude : magnitude);
            const uint32_t push =
                inside_weight * uint32_t(std::min<int32_t>(std::abs(int32_t(coefficient)), weight_magnitude_limit));
            weights[step.down] += push;
            weights[step.right] += push;
            if (!count) break;
            if (i + 1 < 49) keys_at(i + 1, count, 0, keys);
        }
    }
    state = d;
    return interior_count;
}

// How much of an edge prediction to expect, by step, × 256 (least squares
// on photographs).
inline constexpr int32_t edge_shrink[8] = {0, 179, 123, 77, 51, 33, 23, 20};

// One edge (the first column, which = 0, predicted from the left; or the
// first row, which = 1, from above).
template <class direction>
[[gnu::noinline]] void mixed_edge(direction& state, mixing_model& mm, class_model& pm, int cls, int which,
                                  const component_tables& t, const block_neighbours& n, const mixing_neighbours& x,
                                  int interior_count, int16_t* block, edge_spectra& spectra, block_counts& counts) {
    direction d = state;
    const int stride = which == 0 ? 8 : 1;
    const int32_t* neighbour = which == 0 ? n.left_right : n.above_bottom;
    const int32_t* own = which == 0 ? spectra.first_column : spectra.first_row;
    int count = 0;
    if constexpr (direction::encoding) {
        for (int i = 1; i < 8; ++i) count += block[i * stride] != 0;
    }
    // The predictions of the edge from the neighbour across it.
    int32_t predicted[8] = {};
    uint64_t buckets[8];
    uint64_t sign_contexts[8];
    uint32_t predicted_total = 0;
    for (int i = 1; i < 8; ++i) {
        if (neighbour) {
            predicted[i] = to_quantised(int64_t(neighbour[i]) - own[i], t.edge_to_quantised[which][i]);
            predicted_total += uint32_t(std::abs(predicted[i]));
            buckets[i] = uint64_t(prediction_bucket(predicted[i]));
            sign_contexts[i] = buckets[i] + (predicted[i] < 0 ? prediction_buckets : 0);
        } else {
            buckets[i] = prediction_buckets - 1;
            sign_contexts[i] = prediction_buckets - 1;
        }
    }
    int near_count = 8;
    if (n.above && n.left) {
        near_count = (n.above_counts->edge[which] + n.left_counts->edge[which] + 1) >> 1;
    } else if (n.above || n.left) {
        near_count = (n.above ? n.above_counts : n.left_counts)->edge[which];
    }
    const uint64_t total_class =
        neighbour ? uint64_t(std::min(bit_length(predicted_total), edge_total_buckets - 2)) : edge_total_buckets - 1;
    const uint64_t w = uint64_t(which);
    {
        QEX_STAT_KIND(stat_edge_count);
        const uint64_t own = cls ? uint64_t(x.sibling ? x.sibling_counts->edge[which] : 9) | uint64_t(x.luma_count) << 4
                                 : uint64_t(x.above_right ? x.above_right_counts->edge[which] : 9) | total_class << 4;
        uint64_t luma_key = context_key(family_edge_count + 2, cls, w | uint64_t(1) << 20);
        if (x.luma_spectrum) {
            uint32_t large = 0;
            uint32_t energy = 0;
            for (int i = 1; i < 8; ++i) {
                const uint32_t a = uint32_t(std::abs(x.luma_spectrum[i * stride]));
                large += a >= 2;
                energy += std::min<uint32_t>(a, 4096);
            }
            luma_key = context_key(family_edge_count + 2, cls,
                                   w | uint64_t(large) << 1 | uint64_t(std::min(bit_length(energy), 15)) << 4 | total_class << 8);
        }
        const uint64_t keys[3] = {
            context_key(family_edge_count, cls,
                        w | uint64_t(interior_count) << 1 | uint64_t(std::min<uint32_t>(predicted_total, 63)) << 7),
            context_key(family_edge_count + 1, cls, w | own << 1), luma_key};
        count = code_tree_mixed<3>(d, mm, cls, set_edge_count + which * 8,
                                   pm.edge_count[which][count_bucket[interior_count]][near_count][total_class], count_limit,
                                   keys, count);
    }
    counts.edge[which] = uint8_t(count);
    // The same position in the block across the other edge and in the one
    // across this edge.
    const int16_t* other = which == 0 ? n.above : n.left;
    const int16_t* across = which == 0 ? n.left : n.above;
    const int16_t* near_first = n.above ? n.above : n.left;
    const int16_t* near_second = n.left ? n.left : n.above;
    for (int i = 1; i < 8 && count > 0; ++i) {
        const int p = i * stride;
        const uint64_t bucket = buckets[i];
        const uint64_t e = uint64_t(which * 7 + i - 1);
        const int value = block[p];
        const uint64_t other_class = magnitude_class(other, p);
        const uint64_t across_class = magnitude_class(across, p);
        // The interior coefficient next to this one (row or column 1).
        const int inner = block[which == 0 ? p + 1 : p + 8];
        const uint64_t inner_class = uint64_t(std::min(bit_length(uint32_t(std::abs(inner))), 6));
        const uint64_t own = cls ? magnitude_class(x.sibling, p) | sign_class(x.sibling, p) << 3 |
                                       (x.luma ? magnitude_class(x.luma, p) : 8) << 5
                                 : magnitude_class(x.above_right, p) | magnitude_class(n.above_left, p) << 3;
        // Chroma: the luma at this frequency in place of the third.
        const uint64_t keys[4] = {
            context_key(family_edge, cls, e | sign_contexts[i] << 4 | other_class << 9 | uint64_t(count) << 13),
            context_key(family_edge + 1, cls, e | across_class << 4 | inner_class << 8 | bucket << 12),
            x.luma_spectrum ? context_key(family_edge + 4, cls, e | spectrum_class(x.luma_spectrum, p) << 4 | bucket << 8)
                            : context_key(family_edge + 2, cls, e | uint64_t(std::min(std::abs(predicted[i]), 63)) << 4 |
                                                                    uint64_t(coarse_left[count]) << 10),
            context_key(family_edge + 3, cls, e | own << 4 | bucket << 12)};
        coefficient_groups<4> groups{keys, mm.table_bits, {}, {}, false};
        groups_of<4, group_bits>(mm, keys, groups.main);
        QEX_STAT_KIND(stat_edge_zero);
        if (!decide(d, mm, cls, set_edge_zero + int(e) * 8 + std::min(count - 1, 7),
                    in_groups(&pm.edge_zero[e][count - 1][bucket], zero_limit, groups.main, 0), value != 0)) {
            continue;
        }
        --count;
        int near = edge_near_buckets - 1;
        if (near_first) {
            near = edge_near_bucket[magnitude_bucket(uint32_t(std::abs(near_first[p]) + std::abs(near_second[p])))];
        }
        QEX_STAT_KIND(stat_edge_length);
        const int magnitude = code_magnitude_mixed(
            d, mm, cls, groups, set_edge_length + int(e) * 4,
            pm.edge_length[e][bucket][near][std::min<int>(coarse_left[count], 2)], set_edge_low + int(e),
            pm.first_low_bit[zigzag_of_natural[p]][near], std::abs(value),
            bucket == prediction_buckets - 1 ? 1 : std::max<int>(int(bucket), 1),
            low_bits{1, int(e), neighbour ? std::abs(predicted[i]) * edge_shrink[i] >> 4 : -1});
        const uint64_t magnitude_now = uint64_t(std::min(bit_length(uint32_t(magnitude)), 7));
        const uint64_t sign_keys[5] = {
            context_key(family_edge_sign, cls, e | uint64_t(std::clamp(predicted[i], -31, 31) + 32) << 4 | magnitude_now << 10),
            context_key(family_edge_sign + 1, cls, e | sign_class(across, p) << 4 | sign_class(other, p) << 6 | bucket << 8),
            context_key(family_edge_sign + 2, cls, e | sign_of(inner) << 4 | sign_contexts[i] << 6),
            context_key(family_edge_sign + 3, cls, e | own << 4 | sign_contexts[i] << 12),
            context_key(family_edge_sign + 4, cls,
                        e | (x.luma_spectrum ? spectrum_class(x.luma_spectrum, p) | spectrum_sign(x.luma_spectrum, p) << 4 : 63) << 4 |
                            sign_contexts[i] << 10)};
        const uint64_t other_sign = sign_class(other, p);
        const int16_t* other_or_zero = other ? other : zero_block;
        QEX_STAT_KIND(stat_edge_sign);
        const int negative = decide(
            d, mm, cls, set_edge_sign + int(e) * 3 + int(other_sign == 3 ? 0 : other_sign % 3),
            own_slots(mm, &pm.edge_sign[e][sign_contexts[i]][int(other_or_zero[p] > 0) + 2 * int(other_or_zero[p] < 0)],
                      sign_limit, sign_keys),
            value < 0);
        if constexpr (!direction::encoding) block[p] = int16_t(negative ? -magnitude : magnitude);
        add_to_spectra(spectra, p, dequantise(block[p], t.quant[p]));
    }
    state = d;
}

template <class direction>
[[gnu::noinline]] void mixed_dc(direction& state, mixing_model& mm, class_model& pm, int cls,
                                const component_tables& t, const block_neighbours& n, const mixing_neighbours& x,
                                int16_t* block, const edge_spectra& spectra, block_edges& edges,
                                const block_counts& counts) {
    direction d = state;
    const dc_estimate estimate = estimate_dc(t, n, spectra);
    const int sides = estimate.sides;
    const int32_t prediction = estimate.prediction;
    const int spread = estimate.spread;
    const int32_t (&side_means)[2] = estimate.side_means;
    const uint64_t base = uint64_t(sides) | uint64_t(spread) << 2;
    // Other predictions against the one coded from: each side's own, and
    // the plane through the neighbours' DCs.
    auto signed_class = [](int32_t v) -> uint64_t {
        const uint64_t c = uint64_t(std::min(bit_length(uint32_t(std::abs(v))), 7));
        return v < 0 ? c + 8 : c;
    };
    const uint64_t apart = sides == 2 ? signed_class(side_means[0] - prediction) | signed_class(side_means[1] - prediction) << 4 : 255;
    const uint64_t planar = n.above_left ? signed_class(n.left[0] + n.above[0] - n.above_left[0] - prediction) : 16;
    const uint64_t others = apart | planar << 8;
    const uint64_t activity = uint64_t(count_bucket[counts.interior]) | uint64_t(counts.edge[0] + counts.edge[1]) << 4;
    const uint64_t own = cls ? (x.sibling ? uint64_t(std::min(bit_length(uint32_t(std::abs(x.sibling[0]))), 12)) : 15) |
                                   uint64_t(x.luma_count) << 4
                             : (x.above_right ? 1u : 0u);
    int residual = int16_t(uint16_t(block[0] - prediction));
    const uint64_t keys[4] = {context_key(family_dc, cls, uint64_t(sides) | others << 2),
                              context_key(family_dc + 1, cls, base | activity << 6),
                              context_key(family_dc + 2, cls, uint64_t(sides) | activity << 2),
                              context_key(family_dc + 3, cls, base | own << 6)};
    coefficient_groups<4> groups{keys, mm.table_bits, {}, {}, false};
    groups_of<4, group_bits>(mm, keys, groups.main);
    QEX_STAT_KIND(stat_dc_zero);
    if (decide(d, mm, cls, set_dc_zero + sides * 14 + spread,
               in_groups(&pm.dc_zero[sides][spread], zero_limit, groups.main, 0), residual != 0)) {
        QEX_STAT_KIND(stat_dc_length);
        const int magnitude = code_magnitude_mixed(d, mm, cls, groups, set_dc_length + sides * 4, pm.dc_length[sides][spread],
                                                   set_dc_low + sides, pm.dc_first_low_bit, std::abs(residual),
                                                   std::max(spread - 1, 1), low_bits{2, sides, -1});
        const uint64_t sign_keys[4] = {
            context_key(family_dc_sign, cls, uint64_t(sides) | others << 2),
            context_key(family_dc_sign + 1, cls, base | activity << 6),
            context_key(family_dc_sign + 2, cls, uint64_t(sides) | uint64_t(std::min(magnitude, 15)) << 2),
            context_key(family_dc_sign + 3, cls, base | own << 6)};
        QEX_STAT_KIND(stat_dc_sign);
        const int negative = decide(d, mm, cls, set_dc_sign + sides, own_slots(mm, &pm.dc_sign[sides][spread], sign_limit, sign_keys),
                                    residual < 0);
        residual = negative ? -magnitude : magnitude;
    } else {
        residual = 0;
    }
    if constexpr (!direction::encoding) block[0] = int16_t(uint16_t(prediction + residual));
    keep_edges(t, block[0], spectra, edges);
    state = d;
}

// The most decisions one block can take under the mixing model, every
// coefficient at its longest (zero flag, max_length - 1 length steps, the
// first low bit, max_length - 2 more and the sign: every bit a decision),
// and the bytes of stream that bounds (no decision takes more than
// decision_bits_bound bits): the coder's room per block.
constexpr size_t mixed_coefficient_bound = 1 + (max_length - 1) + 1 + (max_length - 2) + 1;
constexpr size_t mixed_block_decision_bound = 6 + 49 * mixed_coefficient_bound + 2 * (3 + 7 * mixed_coefficient_bound) +
                                              mixed_coefficient_bound;
constexpr size_t mixed_block_bytes_bound = mixed_block_decision_bound * decision_bits_bound / 8 + 8;

// Codes one block. For decoding, `block` must hold zeros.
template <class direction>
[[gnu::always_inline]] inline void mixed_block(direction& d, mixing_model& mm, class_model& pm, int cls,
                                               const component_tables& t, const block_neighbours& n,
                                               const mixing_neighbours& x, int16_t* block, block_edges& edges,
                                               block_counts& counts) {
    const int interior_count = mixed_interior(d, mm, pm, cls, n, x, block);
    edge_spectra spectra;
    if (interior_count) {
        interior_spectra(block, t.quant, spectra);
    } else {
        spectra = {};
    }
    counts.interior = uint8_t(interior_count);
    mixed_edge(d, mm, pm, cls, 0, t, n, x, interior_count, block, spectra, counts);
    mixed_edge(d, mm, pm, cls, 1, t, n, x, interior_count, block, spectra, counts);
    mixed_dc(d, mm, pm, cls, t, n, x, block, spectra, edges, counts);
}
