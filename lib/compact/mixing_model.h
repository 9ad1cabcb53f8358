// The state of the mixing model for one band, besides the counting model's
// tables (which it takes, with their trained initial state, as the first
// input of the decisions they have a context for, so that a band starts
// where the counting model is): a table of adaptive bits addressed by hashes
// of further contexts, and per class of components the weights of the two
// mixers. All of it has a fixed size (~4.1 MiB).
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/coefficient_model.h"
#include "compact/mixing.h"

// The hashed table: 2^20 adaptive bits (4 MiB, measured the best size for
// the time a band takes: 4 times as many gave 0.15% more saving at two
// thirds of the speed), in groups: a coefficient context's first group
// of 8 (its zero flag, first length steps and first low bits in one half
// of a cache line), its second of 32, a tree's of 16.
constexpr int hashed_bits = 20;
constexpr size_t hashed_slots = size_t(1) << hashed_bits;
constexpr int group_bits = 3;
constexpr int second_group_bits = 5;
constexpr int tree_group_bits = 4;

// Mixer sets of one class: the first mixer's by kind of decision and
// position (mixer_base in mixing_block_coder.h), the second's by kind (the
// first's set / 16) and how sure the first input is (16 steps).
constexpr int mixer_sets = 1024;

struct alignas(64) mixing_class {
    mixer_weights first[mixer_sets];
    mixer_weights second[mixer_sets];
};

struct mixing_model {
    mixing_class classes[2];  // luma, the other components
    // The band uses the first 2^table_bits slots of the table: 128 to 256
    // per block, 2^16 at least (so that a small band resets little).
    int32_t table_bits;
    alignas(64) adaptive_bit hashed[hashed_slots];
};

// The initial state for a band of `blocks` blocks (all components): each
// band starts here.
void reset_mixing_model(mixing_model& model, int64_t blocks);

// Context keys: the family in the top byte, the class in bit 55, fields
// below (bits 52 to 54 tell a context's further groups apart).
[[gnu::always_inline]] inline uint64_t context_key(uint32_t family, int cls, uint64_t fields) {
    return uint64_t(family) << 56 | uint64_t(cls) << 55 | fields;
}

[[gnu::always_inline]] inline uint64_t hash_key(uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

// The first slot of a key's group of 2^bits slots in a table of
// 2^table_bits, and the slot of a key of its own.
template <int bits>
[[gnu::always_inline]] inline uint32_t group_of(uint64_t key, int32_t table_bits) {
    return uint32_t(hash_key(key) >> (64 - table_bits + bits)) << bits;
}

[[gnu::always_inline]] inline uint32_t slot_of(uint64_t key, int32_t table_bits) {
    return uint32_t(hash_key(key) >> (64 - table_bits));
}
