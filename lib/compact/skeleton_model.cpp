#include "compact/skeleton_model.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compact/range_coder.h"
#include "compact/skeleton_dictionary.h"
#include <zdict.h>

namespace {

// The logistic functions in fixed point: a stretch is ln(p / (1 - p)) in
// 1/256 (-2047 to 2047, about +-8), a probability is in 1/65536. The
// squash is interpolated between 33 points (every half unit from -8 to 8,
// rounded to 1/65536); the stretch is its inverse, found by a walk.
constexpr int32_t squash_points[33] = {22,    36,    60,    98,    162,   267,   439,   720,   1179,
                                       1921,  3108,  4971,  7812,  11955, 17625, 24743, 32768, 40793,
                                       47911, 53581, 57724, 60565, 62428, 63615, 64357, 64816, 65097,
                                       65269, 65374, 65438, 65476, 65500, 65514};

struct logistic_tables {
    uint16_t squash[4096];   // by stretch + 2048
    int16_t stretch[4096];   // by probability / 16
};

logistic_tables make_logistic_tables() {
    logistic_tables t{};
    for (int32_t i = 0; i < 4096; ++i) {
        const int32_t point = i >> 7, fraction = i & 127;
        const int32_t low = squash_points[point];
        const int32_t high = squash_points[std::min(point + 1, 32)];
        t.squash[i] = uint16_t(std::clamp(low + (((high - low) * fraction) >> 7), 1, 65535));
    }
    int32_t x = 0;
    for (int32_t p = 0; p < 4096; ++p) {
        while (x < 4095 && t.squash[x] < p * 16 + 8) ++x;
        t.stretch[p] = int16_t(x - 2048);
    }
    return t;
}

const logistic_tables logistic = make_logistic_tables();

inline int32_t squash(int32_t x) { return logistic.squash[std::clamp(x, -2047, 2047) + 2048]; }
inline int32_t stretch(int32_t p1) { return logistic.stretch[p1 >> 4]; }

// The probability of a 1 of an adaptive bit (which counts the odds of a 0).
inline int32_t one_odds(const adaptive_bit& b) { return 65536 - int32_t(b.zero_odds); }

// The inputs of the mixer: six hashed contexts, orders 0 and 1, the match
// model and a bias.
enum : int32_t {
    hashed_count = 6,  // orders 2, 3, 4, 6, the word, the sparse record context
    input_order0 = hashed_count,
    input_order1,
    input_match,
    input_bias,
    input_count,
};

constexpr uint32_t count_limit_low = 60;    // orders 0 and 1: slowly drifting
constexpr uint32_t count_limit_high = 250;  // the hashed contexts: seen less, kept longer
constexpr uint32_t match_limit = 250;
constexpr int32_t match_min = 6;        // bytes a repeat must share to be found
constexpr int32_t match_longest = 15;   // length classes of the match model
constexpr int32_t mixer_sets_a = 4 * 8; // by match length class and bit position
constexpr int32_t mixer_sets_b = 256;   // by the bits of the byte so far
constexpr int32_t mixer_shift = 12;     // learning rate: (error * input) >> shift
constexpr int32_t weight_start = 12000; // about 0.18 in 1/65536
constexpr int32_t weight_bound = 1 << 22;
constexpr int32_t apm_rate = 7;
constexpr uint32_t small_bucket_bits = 13;
constexpr uint32_t small_apm_bits = 12;
constexpr int32_t error_shift = 2;
constexpr int32_t final_mix = 2;

inline uint32_t hash_context(uint64_t value, uint64_t kind) {
    return uint32_t(((value + kind) * 0x9E3779B97F4A7C15ull) >> 32);
}

inline uint32_t ceil_log2(size_t n) { return n <= 1 ? 0 : uint32_t(std::bit_width(n - 1)); }

struct skeleton_model {
    // Tables.
    std::vector<adaptive_bit> order0;  // by the bits so far
    std::vector<adaptive_bit> order1;  // by the last byte and the bits so far
    // hashed_count tables of 2^bucket_bits buckets of 16 slots (a cache
    // line): a bucket holds the 15 contexts of a nibble's bits under one
    // hashed context, its first slot the hash's check.
    std::vector<adaptive_bit> hashed;
    uint32_t bucket_bits;
    adaptive_bit* buckets[hashed_count];
    std::vector<uint32_t> match_table;  // position after a run of match_min bytes, by its hash
    uint32_t match_bits;
    adaptive_bit match_bits_of[(match_longest + 1) * 2];  // by length class and expected bit
    std::vector<int32_t> weights_a, weights_b;
    std::vector<uint16_t> apm0, apm1;  // 33 buckets by the bits so far; by the last byte too
    uint32_t apm1_mask;

    // State.
    std::vector<uint8_t> bytes;  // the priming bytes, then what is coded so far
    size_t position;       // of the byte being coded
    uint64_t history;      // the last eight bytes, the latest lowest
    uint32_t word;         // hash of the letters and digits since the last other byte
    uint32_t base[hashed_count];
    size_t match_from;     // where the repeat continues, when match_length > 0
    int32_t match_length;
    int32_t expected;      // the byte the repeat predicts, or -1
    uint32_t partial;      // 1, then the bits of the byte so far after a leading 1
    uint32_t nibble;       // the same of the nibble so far
    int32_t bit_index;     // 0 to 7
    // Per bit.
    int32_t inputs[input_count];
    adaptive_bit* slots[input_count];
    int32_t mixed_a, mixed_b, mixed;
    uint32_t apm_index0, apm_index1, apm_fraction;
    int32_t expected_bit;
};

// The tables' sizes for a skeleton of `size` bytes after the priming bytes.
// Skeletons up to small_skeleton bytes (most) take the tables of the model
// primed once; larger ones tables by their size, primed for each.
constexpr size_t small_skeleton = 32768;
constexpr uint32_t large_bucket_bits = 16;
constexpr uint32_t largest_match_bits = 21;
uint32_t bucket_bits_for(size_t size) { return size <= small_skeleton ? small_bucket_bits : large_bucket_bits; }
uint32_t match_bits_for(size_t size) {
    return size <= small_skeleton ? 16 : std::clamp<uint32_t>(ceil_log2(size) + 1, 17, largest_match_bits);
}
static_assert((size_t(hashed_count) << (large_bucket_bits + 4)) * sizeof(adaptive_bit) +
                      (size_t(4) << largest_match_bits) + 65536 * 33 * 2 + 65536 * sizeof(adaptive_bit) +
                      (mixer_sets_a + mixer_sets_b) * input_count * 4 <=
                  skeleton_model_memory_bound,
              "the skeleton model's tables exceed their bound");
uint32_t apm1_mask_for(size_t size) { return size <= small_skeleton ? (1u << small_apm_bits) - 1 : 0xFFFF; }

void start_model(skeleton_model& m, size_t size) {
    m.bucket_bits = bucket_bits_for(size);
    m.match_bits = match_bits_for(size);
    m.order0.assign(256, fresh_bit);
    m.order1.assign(65536, fresh_bit);
    m.hashed.assign(size_t(hashed_count) << (m.bucket_bits + 4), fresh_bit);
    m.match_table.assign(size_t(1) << m.match_bits, 0);
    m.weights_a.assign(size_t(mixer_sets_a) * input_count, weight_start);
    m.weights_b.assign(size_t(mixer_sets_b) * input_count, weight_start);
    std::vector<uint16_t> buckets(33);
    for (int32_t i = 0; i < 33; ++i) buckets[i] = uint16_t(squash((i - 16) * 128));
    m.apm1_mask = apm1_mask_for(size);
    m.apm0.resize(256 * 33);
    m.apm1.resize(size_t(m.apm1_mask + 1) * 33);
    for (size_t i = 0; i < m.apm0.size(); i += 33) std::copy(buckets.begin(), buckets.end(), &m.apm0[i]);
    for (size_t i = 0; i < m.apm1.size(); i += 33) std::copy(buckets.begin(), buckets.end(), &m.apm1[i]);
    for (auto& b : m.match_bits_of) b = fresh_bit;
    m.bytes.clear();
    m.position = 0;
    m.history = 0;
    m.word = 0;
    for (auto& b : m.base) b = 0;
    m.match_from = 0;
    m.match_length = 0;
    m.expected = -1;
    m.partial = 1;
    m.bit_index = 0;
}

// The contexts of the next byte, once `byte` is coded.
void next_byte(skeleton_model& m, uint32_t byte) {
    m.history = m.history << 8 | byte;
    const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    m.word = letter ? (m.word + (byte | 0x20) + 1) * 0x2F0B4C27u : 0;
    ++m.position;
    const uint64_t h = m.history;
    m.base[0] = hash_context(h & 0xFFFF, 0x100000000ull);
    m.base[1] = hash_context(h & 0xFFFFFF, 0x200000000ull);
    m.base[2] = hash_context(h & 0xFFFFFFFF, 0x300000000ull);
    m.base[3] = hash_context((h & 0xFFFFFFFFFFFFull) * 5 + 4, 0);
    m.base[4] = hash_context(uint64_t(m.word) << 8 | (h & 0xFF), 0x500000000ull);
    m.base[5] = hash_context((h >> 8) & 0xFFFF, 0x600000000ull);

    // The repeat: continued while it predicts right, else looked for anew
    // among the earlier places that followed the same match_min bytes.
    if (m.match_length > 0 && m.expected == int32_t(byte)) {
        ++m.match_from;
        m.match_length = std::min(m.match_length + 1, 65535);
    } else {
        m.match_length = 0;
    }
    if (m.position >= size_t(match_min)) {
        const uint32_t key =
            uint32_t(((h & 0xFFFFFFFFFFFFull) * 0x9E3779B97F4A7C15ull) >> (64 - m.match_bits));
        if (m.match_length == 0) {
            const size_t candidate = m.match_table[key];
            if (candidate > 0) {
                int32_t length = 0;
                while (length < 32 && size_t(length) < candidate &&
                       m.bytes[candidate - 1 - length] == m.bytes[m.position - 1 - length]) {
                    ++length;
                }
                if (length >= match_min) {
                    m.match_length = length;
                    m.match_from = candidate;
                }
            }
        }
        m.match_table[key] = uint32_t(m.position);
    }
    m.expected = m.match_length > 0 ? m.bytes[m.match_from] : -1;
    m.partial = 1;
    m.bit_index = 0;
}

inline int32_t length_class(int32_t length) {
    return length < 12 ? std::min(length, 11) : std::min(12 + (length - 12) / 8, match_longest);
}

// The probability (in 1/65536) that the next bit is a 1.
int32_t predict(skeleton_model& m) {
    const uint32_t partial = m.partial;
    if (m.bit_index == 0 || m.bit_index == 4) {
        // The nibble's buckets: found by the context's hash and the high
        // nibble, emptied when another context held them.
        for (int32_t k = 0; k < hashed_count; ++k) {
            const uint32_t hash = (m.base[k] + partial * 0x6F4F2A35u) * 0x9E3779B1u;
            adaptive_bit* bucket = &m.hashed[((size_t(k) << m.bucket_bits) + (hash >> (32 - m.bucket_bits))) << 4];
            const uint16_t check = uint16_t(hash >> 8) | 1;
            if (bucket[0].zero_odds != check) {
                bucket[0] = adaptive_bit{check, 0};
                for (int32_t i = 1; i < 16; ++i) bucket[i] = fresh_bit;
            }
            m.buckets[k] = bucket;
        }
        m.nibble = 1;
    }
    for (int32_t k = 0; k < hashed_count; ++k) m.slots[k] = &m.buckets[k][m.nibble];
    m.slots[input_order0] = &m.order0[partial];
    m.slots[input_order1] = &m.order1[(m.history & 0xFF) << 8 | partial];
    for (int32_t k = 0; k < input_match; ++k) m.inputs[k] = stretch(one_odds(*m.slots[k]));

    // The repeat's next bit, while the bits so far agree with its byte.
    m.expected_bit = -1;
    int32_t length = 0;
    if (m.expected >= 0 && ((uint32_t(m.expected) | 0x100) >> (8 - m.bit_index)) == partial) {
        m.expected_bit = (m.expected >> (7 - m.bit_index)) & 1;
        length = length_class(m.match_length);
        m.slots[input_match] = &m.match_bits_of[length * 2 + m.expected_bit];
        m.inputs[input_match] = stretch(one_odds(*m.slots[input_match]));
    } else {
        m.slots[input_match] = nullptr;
        m.inputs[input_match] = 0;
    }
    m.inputs[input_bias] = 256;

    const int32_t* wa = &m.weights_a[size_t((std::min(length, 3) + (length > 8)) % 4 * 8 + m.bit_index) * input_count];
    const int32_t* wb = &m.weights_b[size_t(partial) * input_count];
    int64_t sum_a = 0, sum_b = 0;
    for (int32_t k = 0; k < input_count; ++k) {
        sum_a += int64_t(wa[k]) * m.inputs[k];
        sum_b += int64_t(wb[k]) * m.inputs[k];
    }
    m.mixed_a = int32_t(std::clamp<int64_t>(sum_a >> 16, -2047, 2047));
    m.mixed_b = int32_t(std::clamp<int64_t>(sum_b >> 16, -2047, 2047));
    m.mixed = (m.mixed_a + m.mixed_b) >> 1;
    const int32_t p = squash(m.mixed);

    // Secondary estimation by the bits so far, and by the last byte too.
    const uint32_t at = uint32_t(m.mixed + 2048);
    m.apm_fraction = at & 127;
    m.apm_index0 = partial * 33 + (at >> 7);
    m.apm_index1 = ((uint32_t(m.history & 0xFF) << 8 | partial) & m.apm1_mask) * 33 + (at >> 7);
    const int32_t f = int32_t(m.apm_fraction);
    const int32_t p0 = (m.apm0[m.apm_index0] * (128 - f) + m.apm0[m.apm_index0 + 1] * f) >> 7;
    const int32_t p1 = (m.apm1[m.apm_index1] * (128 - f) + m.apm1[m.apm_index1 + 1] * f) >> 7;
    return std::clamp((final_mix * p + (4 - final_mix) * ((p0 + p1) >> 1)) >> 2, 32, 65504);
}

inline void train_weights(int32_t* w, const int32_t* inputs, int32_t error) {
    for (int32_t k = 0; k < input_count; ++k) {
        w[k] = std::clamp(w[k] + ((inputs[k] * error) >> mixer_shift), -weight_bound, weight_bound);
    }
}

inline void train_apm(uint16_t* t, uint32_t index, uint32_t fraction, int32_t bit) {
    const int32_t target = bit ? 65535 : 0;
    if (fraction < 96) t[index] = uint16_t(t[index] + ((target - t[index]) >> apm_rate));
    if (fraction > 32) t[index + 1] = uint16_t(t[index + 1] + ((target - t[index + 1]) >> apm_rate));
}

void update(skeleton_model& m, int32_t bit) {
    for (int32_t k = 0; k < hashed_count; ++k) adapt(*m.slots[k], bit, count_limit_high);
    adapt(*m.slots[input_order0], bit, count_limit_low);
    adapt(*m.slots[input_order1], bit, count_limit_low);
    if (m.slots[input_match]) adapt(*m.slots[input_match], bit, match_limit);
    const int32_t target = bit << 16;
    const int32_t length = m.expected_bit >= 0 ? length_class(m.match_length) : 0;
    train_weights(&m.weights_a[size_t((std::min(length, 3) + (length > 8)) % 4 * 8 + m.bit_index) * input_count],
                  m.inputs, (target - squash(m.mixed_a)) >> error_shift);
    train_weights(&m.weights_b[size_t(m.partial) * input_count], m.inputs, (target - squash(m.mixed_b)) >> error_shift);
    train_apm(m.apm0.data(), m.apm_index0, m.apm_fraction, bit);
    train_apm(m.apm1.data(), m.apm_index1, m.apm_fraction, bit);
    m.partial = m.partial << 1 | uint32_t(bit);
    m.nibble = m.nibble << 1 | uint32_t(bit);
    ++m.bit_index;
}

// The bytes the model learns from before a skeleton: the content of the
// built-in dictionary (after its zstd header).
std::pair<const uint8_t*, size_t> priming_bytes() {
    const size_t header = ZDICT_getDictHeaderSize(skeleton_dictionary, skeleton_dictionary_size);
    const size_t skip = ZDICT_isError(header) ? 0 : header;
    return {skeleton_dictionary + skip, skeleton_dictionary_size - skip};
}

// Learns `size` bytes as if they were coded.
void learn(skeleton_model& m, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint32_t byte = data[i];
        m.bytes.push_back(uint8_t(byte));
        for (int32_t j = 7; j >= 0; --j) {
            predict(m);
            update(m, int32_t(byte >> j) & 1);
        }
        next_byte(m, byte);
    }
}

// A model ready for a skeleton of `size` bytes: started and primed. The
// primed model of the smallest tables, which most skeletons take, is made
// once and copied.
void ready_model(skeleton_model& m, size_t size) {
    static const skeleton_model& smallest = *[] {
        auto* primed = new skeleton_model;
        start_model(*primed, 0);
        const auto [bytes, length] = priming_bytes();
        learn(*primed, bytes, length);
        return primed;
    }();
    if (size <= small_skeleton) {
        m = smallest;
    } else {
        start_model(m, size);
        const auto [bytes, length] = priming_bytes();
        learn(m, bytes, length);
    }
    m.bytes.reserve(m.bytes.size() + size);
}

}  // namespace

void encode_skeleton_model(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    skeleton_model m;
    ready_model(m, size);
    range_encoder e;
    start_encoder(e, out);
    for (size_t i = 0; i < size; ++i) {
        reserve_encoder(e, 8 * decision_bits_bound / 8 + 8);
        const uint32_t byte = data[i];
        m.bytes.push_back(uint8_t(byte));
        for (int32_t j = 7; j >= 0; --j) {
            const int32_t bit = int32_t(byte >> j) & 1;
            adaptive_bit odds{uint16_t(65536 - predict(m)), 0};
            encode_bit(e, odds, bit, 0);
            update(m, bit);
        }
        next_byte(m, byte);
    }
    finish_encoder(e);
}

bool decode_skeleton_model(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size) {
    skeleton_model m;
    ready_model(m, size);
    coded_input input;
    range_decoder d;
    // A byte reads at most 16 bytes of the stream (8 decisions of at most
    // 16 bits each, read 4 bytes at a time).
    start_decoder(d, input, packed, packed_size, 64);
    for (size_t i = 0; i < size; ++i) {
        guard_decoder(d, input);
        if (input.overrun) return false;  // ran past the stream: damaged
        for (int32_t j = 0; j < 8; ++j) {
            adaptive_bit odds{uint16_t(65536 - predict(m)), 0};
            update(m, decode_bit(d, odds, 0));
        }
        const uint32_t byte = m.partial & 0xFF;
        out[i] = uint8_t(byte);
        m.bytes.push_back(uint8_t(byte));
        next_byte(m, byte);
    }
    return decoder_fit(d, input) == stream_exact;
}
