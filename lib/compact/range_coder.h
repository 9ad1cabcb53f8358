// The binary arithmetic coder of the compact format: a 64-bit range split by
// 16-bit probabilities, renormalised 32 bits at a time, the encoder carrying
// into the bytes already produced. The encoder and the decoder stand side by side and use the
// same names, so that each step of one can be checked against the other.
//
// Probabilities adapt by counting: the first outcomes of a context move its
// probability a lot (1/2, 1/3, 1/4, ...), later ones less, down to a floor
// set per context family by its count limit.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The probability that the next bit of a context is 0, in 1/65536, and how
// many bits the context has seen (up to its limit).
struct adaptive_bit {
    uint16_t zero_odds;
    uint16_t seen;
};

constexpr adaptive_bit fresh_bit = {32768, 0};

// Step of the probability after `seen` outcomes: 65536 / (seen + 1.5).
// 32 bits each, so that the x86-64 blocks multiply by the entry in memory
// without a register to load it into.
struct adaptation_table {
    uint32_t step[256];
};
extern const adaptation_table adaptation;

// Moves the probability towards the bit just coded. `limit` (< 256) caps the
// count, so that a context keeps following a drifting source.
[[gnu::always_inline]] inline void adapt(adaptive_bit& p, int bit, uint32_t limit) {
    const uint32_t odds = p.zero_odds;
    const uint32_t seen = p.seen;
    const uint32_t step = adaptation.step[seen];
    // Both ways computed and one kept by a mask: the bit is not
    // predictable, a branch on it would be.
    const uint32_t mask = 0u - uint32_t(bit);
    const uint32_t toward = (65536 - odds) ^ ((odds ^ (65536 - odds)) & mask);  // bit ? odds : 65536 - odds
    const uint32_t delta = (toward * step) >> 16;
    p.zero_odds = uint16_t(odds + ((delta ^ mask) - mask));  // bit ? odds - delta : odds + delta
    p.seen = uint16_t(seen + (seen < limit));
}

// The range is 64 bits wide and never below 2^32 between decisions, so that
// a decision leaves at least 2^16 and one renormalisation of 32 bits (a
// rare, well-predicted branch) restores it. A decision takes at most 16 bits
// of the stream (no probability is below 1/65536), a bit of even odds 1.
constexpr uint64_t range_floor = uint64_t(1) << 32;
constexpr size_t decision_bits_bound = 16;

// The encoder writes into `out` without a bound check per word: the caller
// reserves room for what a unit of coding (a block) can write beforehand.
// A carry out of `low` is added to the bytes already written (it cannot run
// past the first byte: the coded number stays below 1).
struct range_encoder {
    static constexpr bool encoding = true;
    uint64_t low;
    uint64_t range;
    uint8_t* next;
    uint8_t* limit;
    std::vector<uint8_t>* out;
};

inline void start_encoder(range_encoder& e, std::vector<uint8_t>& out) {
    e.low = 0;
    e.range = ~uint64_t(0);
    e.out = &out;
    e.next = out.data() + out.size();
    e.limit = e.next;
}

// Makes room for `bytes` more bytes.
inline void reserve_encoder(range_encoder& e, size_t bytes) {
    if (size_t(e.limit - e.next) >= bytes) [[likely]] return;
    const size_t used = size_t(e.next - e.out->data());
    e.out->resize(std::max(2 * e.out->size(), used + bytes + 4096));
    e.next = e.out->data() + used;
    e.limit = e.out->data() + e.out->size();
}

[[gnu::cold, gnu::noinline]] inline void carry_into(uint8_t* first, uint8_t* next) {
    while (next != first) {
        if (++*--next != 0) return;
    }
}

[[gnu::always_inline]] inline void shift_low(range_encoder& e) {
    const uint32_t word = uint32_t(e.low >> 32);
    const uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    std::memcpy(e.next, bytes, 4);
    e.next += 4;
    e.low <<= 32;
    e.range <<= 32;
}

[[gnu::always_inline]] inline void add_to_low(range_encoder& e, uint64_t add) {
    const uint64_t low = e.low + add;
    if (low < e.low) [[unlikely]] carry_into(e.out->data(), e.next);
    e.low = low;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The last steps of the adaptation in the x86-64 blocks of both directions:
// [delta] holds the distance from the probability to the end the bit moves
// it towards, `mask` (an operand) is all ones where that step is negated,
// `apply` (add or sub, by the direction's mask) moves [odds] by the step;
// then the new probability and count are stored.
#define QEX_ADAPTATION_STEPS(apply, mask)                                               \
    "imul (%[steps],%q[seen],4), %k[delta]\n\t" /* < 65536 × 43691: fits 32 bits */     \
    "shr $16, %k[delta]\n\t"                                                            \
    "xor " mask ", %k[delta]\n\t"                                                       \
    "sub " mask ", %k[delta]\n\t" apply " %k[delta], %k[odds]\n\t"                      \
    "mov %w[odds], (%[p])\n\t"                                                          \
    "cmp %[limit], %k[seen]\n\t"                                                        \
    "adc $0, %k[seen]\n\t"                                                              \
    "mov %w[seen], 2(%[p])"
#endif

// `bit` is 0 or 1. As in the decoder, nothing branches on it (it is no
// more predictable here): on x86-64 the split, the choice of interval and the
// adaptation are written out in one block, which GCC otherwise compiles to
// half as many instructions again; the plain code below is the same
// computation.
[[gnu::always_inline]] inline void encode_bit(range_encoder& e, adaptive_bit& p, int bit, uint32_t limit) {
#if defined(__x86_64__) && defined(__GNUC__)
    uint64_t range = e.range;
    uint64_t add, mask;
    uint32_t odds, seen, delta;
    asm("movzwl (%[p]), %k[odds]\n\t"
        "movzwl 2(%[p]), %k[seen]\n\t"
        "mov %[range], %[add]\n\t"
        "shr $16, %[add]\n\t"
        "imul %q[odds], %[add]\n\t"       // bound
        "sub %[add], %[range]\n\t"        // the range of a 1
        "mov $65536, %k[delta]\n\t"
        "sub %k[odds], %k[delta]\n\t"     // 65536 - odds
        "mov %k[bit], %k[mask]\n\t"
        "neg %[mask]\n\t"                 // a 1: all ones, a 0: 0 (and ZF set)
        "cmovz %[add], %[range]\n\t"      // a 0: bound
        "cmovnz %k[odds], %k[delta]\n\t"  // a 1: odds, a 0: 65536 - odds
        "and %[mask], %[add]\n\t"         // a 1 adds bound to low
        QEX_ADAPTATION_STEPS("add", "%k[mask]")  // a 1: odds - delta, a 0: odds + delta
        : [range] "+&r"(range), [add] "=&r"(add), [mask] "=&r"(mask), [odds] "=&r"(odds), [seen] "=&r"(seen),
          [delta] "=&r"(delta), "+m"(p)
        : [p] "r"(&p), [bit] "r"(uint32_t(bit)), [steps] "r"(adaptation.step), [limit] "ri"(limit), "m"(adaptation)
        : "cc");
    add_to_low(e, add);
    e.range = range;
#else
    const uint64_t bound = (e.range >> 16) * p.zero_odds;
    const uint64_t mask = uint64_t(0) - uint64_t(bit);
    add_to_low(e, bound & mask);
    e.range = bound + ((e.range - 2 * bound) & mask);  // bit ? range - bound : bound
    adapt(p, bit, limit);
#endif
    if (e.range < range_floor) [[unlikely]] shift_low(e);
}

// Bits of even odds, for signs and the low bits of large values: `count`
// (<= 16) bits of `value`, the highest first.
[[gnu::always_inline]] inline void encode_even_bits(range_encoder& e, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        e.range >>= 1;
        add_to_low(e, e.range & (uint64_t(0) - ((value >> i) & 1)));
        if (e.range < range_floor) [[unlikely]] shift_low(e);
    }
}

// Writes the eight bytes of low and trims `out` to what was written: the
// decoder, which reads eight bytes when it starts and four per
// renormalisation, as the encoder wrote them, then has read exactly the
// stream.
inline void finish_encoder(range_encoder& e) {
    reserve_encoder(e, 8);
    shift_low(e);
    shift_low(e);
    e.out->resize(size_t(e.next - e.out->data()));
    e.limit = e.next;
}

// The decoder reads from a copy of the coded bytes followed by zeros, so
// that it reads words without a bound check: a guard before each unit of
// coding (a block) moves a decoder that ran past the end of the data back to
// the end, where zeros follow, and notes it. The zeros must outlast what one
// unit reads.
struct coded_input {
    std::vector<uint8_t> bytes;  // the data, then zeros
    size_t size;                 // bytes of data
    bool overrun;                // the decoder went past the data
};

struct range_decoder {
    static constexpr bool encoding = false;
    uint64_t range;
    uint64_t code;
    const uint8_t* next;
};

[[gnu::always_inline]] inline uint32_t next_word(range_decoder& d) {
    uint32_t word;
    std::memcpy(&word, d.next, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    d.next += 4;
    return word;
}

// `padding`: more than any unit of coding reads, 8 at least.
inline void start_decoder(range_decoder& d, coded_input& input, const uint8_t* data, size_t size, size_t padding) {
    input.bytes.assign(size + padding, 0);
    if (size) std::memcpy(input.bytes.data(), data, size);
    input.size = size;
    input.overrun = false;
    d.range = ~uint64_t(0);
    d.next = input.bytes.data();
    d.code = uint64_t(next_word(d)) << 32;
    d.code |= next_word(d);
}

// False once the decoder has run past the data.
[[gnu::always_inline]] inline bool guard_decoder(range_decoder& d, coded_input& input) {
    const uint8_t* end = input.bytes.data() + input.size;
    if (d.next > end) [[unlikely]] {
        d.next = end;
        input.overrun = true;
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline void refill(range_decoder& d) {
    if (d.range < range_floor) [[unlikely]] {
        d.code = d.code << 32 | next_word(d);
        d.range <<= 32;
    }
}

// The interval of a 0 is [0, bound), of a 1 [bound, range). The bit is not
// predictable, so nothing branches on it: the new code, range and
// probability are chosen by conditional moves and masks. On x86-64 the
// decision and the adaptation are written out in one block (GCC otherwise
// turns the selections into branches and spends half as many instructions
// again); the plain code below is the same computation.
[[gnu::always_inline]] inline int decode_bit(range_decoder& d, adaptive_bit& p, uint32_t limit) {
#if defined(__x86_64__) && defined(__GNUC__)
    uint64_t range = d.range;
    uint64_t code = d.code;
    // The bound's register takes the mask once the interval is chosen: the
    // fewer registers the block needs, the more of a phase's own state the
    // compiler keeps in registers around it.
    uint64_t bound, above;
    uint32_t odds, seen, delta;
    asm("movzwl (%[p]), %k[odds]\n\t"
        "movzwl 2(%[p]), %k[seen]\n\t"
        "mov %[range], %[bound]\n\t"
        "shr $16, %[bound]\n\t"
        "imul %q[odds], %[bound]\n\t"
        "mov $65536, %k[delta]\n\t"
        "sub %k[odds], %k[delta]\n\t"      // 65536 - odds
        "sub %[bound], %[range]\n\t"       // the range of a 1
        "mov %[code], %[above]\n\t"
        "sub %[bound], %[above]\n\t"       // carry: a 0
        "cmovae %[above], %[code]\n\t"
        "cmovb %[bound], %[range]\n\t"
        "cmovae %k[odds], %k[delta]\n\t"   // a 1: odds, a 0: 65536 - odds
        "sbb %k[bound], %k[bound]\n\t"     // the mask: a 0 all ones, a 1 zero
        QEX_ADAPTATION_STEPS("sub", "%k[bound]")  // a 0: odds + delta, a 1: odds - delta
        : [range] "+&r"(range), [code] "+&r"(code), [bound] "=&r"(bound), [above] "=&r"(above),
          [odds] "=&r"(odds), [seen] "=&r"(seen), [delta] "=&r"(delta), "+m"(p)
        : [p] "r"(&p), [steps] "r"(adaptation.step), [limit] "ri"(limit), "m"(adaptation)
        : "cc");
    const uint32_t bit = uint32_t(bound) + 1;
    d.code = code;
    d.range = range;
#else
    const uint64_t bound = (d.range >> 16) * p.zero_odds;
    const uint32_t bit = d.code >= bound;
    d.code = bit ? d.code - bound : d.code;
    d.range = bit ? d.range - bound : bound;
    adapt(p, int(bit), limit);
#endif
    refill(d);
    return int(bit);
}

[[gnu::always_inline]] inline uint32_t decode_even_bits(range_decoder& d, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        d.range >>= 1;
        const uint32_t bit = d.code >= d.range;
        d.code -= d.range & (uint64_t(0) - bit);
        value = value << 1 | bit;
        refill(d);
    }
    return value;
}

// The decoder of an intact stream reads every byte of it and none past its
// end: a stream that ran short or has bytes left over is damaged.
enum stream_fit : int32_t { stream_exact, stream_short, stream_long };

inline stream_fit decoder_fit(const range_decoder& d, const coded_input& input) {
    const uint8_t* end = input.bytes.data() + input.size;
    if (input.overrun || d.next > end) return stream_short;
    return d.next == end ? stream_exact : stream_long;
}
