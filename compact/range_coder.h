// The binary arithmetic coder of the compact format: a 64-bit range split by
// 16-bit probabilities, renormalised 32 bits at a time, the encoder carrying
// into the bytes already produced. The encoder and the decoder stand side by side and use the
// same names, so that each step of one can be checked against the other.
//
// Probabilities adapt by counting: the first outcomes of a context move its
// probability a lot (1/2, 1/3, 1/4, ...), later ones less, down to a floor
// set per context family by its count limit.
#pragma once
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
struct adaptation_table {
    uint16_t step[256];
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
// rare, well-predicted branch) restores it. A carry out of `low` is added to
// the bytes already written (it cannot run past the first byte: the coded
// number stays below 1).
constexpr uint64_t range_floor = uint64_t(1) << 32;

struct range_encoder {
    uint64_t low;
    uint64_t range;
    std::vector<uint8_t>* out;
};

inline void start_encoder(range_encoder& e, std::vector<uint8_t>& out) {
    e.low = 0;
    e.range = ~uint64_t(0);
    e.out = &out;
}

[[gnu::cold, gnu::noinline]] inline void carry_into(std::vector<uint8_t>& out) {
    for (size_t i = out.size(); i-- > 0;) {
        if (++out[i] != 0) return;
    }
}

[[gnu::always_inline]] inline void shift_low(range_encoder& e) {
    uint32_t word = uint32_t(e.low >> 32);
    uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    e.out->insert(e.out->end(), bytes, bytes + 4);
    e.low <<= 32;
    e.range <<= 32;
}

[[gnu::always_inline]] inline void encode_bit(range_encoder& e, adaptive_bit& p, int bit, uint32_t limit) {
    const uint64_t bound = (e.range >> 16) * p.zero_odds;
    const uint64_t mask = uint64_t(0) - uint64_t(bit);
    const uint64_t low = e.low + (bound & mask);
    if (low < e.low) [[unlikely]] carry_into(*e.out);
    e.low = low;
    e.range = bound + ((e.range - 2 * bound) & mask);  // bit ? range - bound : bound
    adapt(p, bit, limit);
    if (e.range < range_floor) [[unlikely]] shift_low(e);
}

// Bits of even odds, for the low bits of large values: `count` (<= 16) bits of
// `value`, the highest first.
inline void encode_even_bits(range_encoder& e, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        e.range >>= 1;
        if ((value >> i) & 1) {
            uint64_t low = e.low + e.range;
            if (low < e.low) carry_into(*e.out);
            e.low = low;
        }
        if (e.range < range_floor) shift_low(e);
    }
}

// Writes the eight bytes of low: the decoder, which reads eight bytes when it
// starts and four per renormalisation, as the encoder wrote them, then has
// read exactly the stream.
inline void finish_encoder(range_encoder& e) {
    shift_low(e);
    shift_low(e);
}

struct range_decoder {
    uint64_t range;
    uint64_t code;
    const uint8_t* next;
    const uint8_t* end;
    uint32_t missing;  // 1 once bytes were read past the end (taken as 0)
};

// The next four bytes, big-endian; past the end of the data they read as
// zeros and count as missing. The slow path takes and returns plain values,
// so that the decoder's state can stay in registers.
struct word_read {
    uint32_t word;
    uint32_t present;  // bytes taken from the data, 0 to 4
};

[[gnu::cold, gnu::noinline]] inline word_read next_word_slow(const uint8_t* next, const uint8_t* end) {
    word_read r = {0, 0};
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        if (next + r.present < end) byte = next[r.present++];
        r.word = r.word << 8 | byte;
    }
    return r;
}

[[gnu::always_inline]] inline uint32_t next_word(range_decoder& d) {
    if (d.end - d.next < 4) [[unlikely]] {
        word_read r = next_word_slow(d.next, d.end);
        d.next += r.present;
        d.missing |= r.present < 4;
        return r.word;
    }
    uint32_t word;
    std::memcpy(&word, d.next, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    d.next += 4;
    return word;
}

inline void start_decoder(range_decoder& d, const uint8_t* data, size_t size) {
    d.range = ~uint64_t(0);
    d.next = data;
    d.end = data + size;
    d.missing = 0;
    d.code = uint64_t(next_word(d)) << 32;
    d.code |= next_word(d);
}

[[gnu::always_inline]] inline void refill(range_decoder& d) {
    if (d.range < range_floor) [[unlikely]] {
        d.code = d.code << 32 | next_word(d);
        d.range <<= 32;
    }
}

// The interval of a 0 is [0, bound), of a 1 [bound, range). The bit is not
// predictable, so the new code and range are chosen without a branch; GCC
// turns the plain expressions into a branch, so on x86-64 the choice is
// written out as conditional moves.
[[gnu::always_inline]] inline int decode_bit(range_decoder& d, adaptive_bit& p, uint32_t limit) {
    uint64_t bound = (d.range >> 16) * p.zero_odds;
    uint64_t code = d.code;
#if defined(__x86_64__) && defined(__GNUC__)
    const uint64_t rest = d.range - bound;
    const uint64_t above = code - bound;
    uint32_t bit = 0;
    asm("cmp %[bound], %[code]\n\t"
        "cmovae %[above], %[code]\n\t"
        "cmovae %[rest], %[bound]\n\t"
        "setae %b[bit]"
        : [code] "+r"(code), [bound] "+r"(bound), [bit] "+q"(bit)
        : [above] "r"(above), [rest] "r"(rest)
        : "cc");
    d.code = code;
    d.range = bound;
#else
    const uint32_t bit = code >= bound;
    d.code = bit ? code - bound : code;
    d.range = bit ? d.range - bound : bound;
#endif
    adapt(p, int(bit), limit);
    refill(d);
    return int(bit);
}

inline uint32_t decode_even_bits(range_decoder& d, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        d.range >>= 1;
        uint32_t bit = d.code >= d.range;
        d.code -= bit ? d.range : 0;
        value = value << 1 | bit;
        refill(d);
    }
    return value;
}

// The decoder of an intact stream reads every byte of it and none past its
// end: a stream that ran short or has bytes left over is damaged.
enum stream_fit : int32_t { stream_exact, stream_short, stream_long };

inline stream_fit decoder_fit(const range_decoder& d) {
    if (d.missing) return stream_short;
    return d.next == d.end ? stream_exact : stream_long;
}
