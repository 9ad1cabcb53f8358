// The binary arithmetic coder of the compact format: a 32-bit range split by
// 16-bit probabilities, renormalised a byte at a time, the encoder carrying
// into bytes already produced (a pending run of 0xFF bytes waits until the
// carry is known). The encoder and the decoder stand side by side and use the
// same names, so that each step of one can be checked against the other.
//
// Probabilities adapt by counting: the first outcomes of a context move its
// probability a lot (1/2, 1/3, 1/4, ...), later ones less, down to a floor
// set per context family by its count limit.
#pragma once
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
    uint16_t step[64];
};
extern const adaptation_table adaptation;

// Moves the probability towards the bit just coded. `limit` (< 64) caps the
// count, so that a context keeps following a drifting source.
inline void adapt(adaptive_bit& p, int bit, uint32_t limit) {
    uint32_t step = adaptation.step[p.seen];
    uint32_t odds = p.zero_odds;
    if (bit) {
        odds -= (odds * step) >> 16;
    } else {
        odds += ((65536 - odds) * step) >> 16;
    }
    p.zero_odds = uint16_t(odds);
    p.seen = uint16_t(p.seen + (p.seen < limit));
}

constexpr uint32_t range_top = 1u << 24;

struct range_encoder {
    uint64_t low;
    uint32_t range;
    uint8_t cache;       // the byte that a carry may still change
    uint64_t pending;    // 0xFF bytes after cache that a carry would turn to 0x00
    bool started;        // false until the first byte (always 0) has gone by unwritten
    std::vector<uint8_t>* out;
};

inline void start_encoder(range_encoder& e, std::vector<uint8_t>& out) {
    e.low = 0;
    e.range = 0xFFFFFFFFu;
    e.cache = 0;
    e.pending = 0;
    e.started = false;
    e.out = &out;
}

inline void shift_low(range_encoder& e) {
    if (uint32_t(e.low) < 0xFF000000u || (e.low >> 32) != 0) {
        uint8_t carry = uint8_t(e.low >> 32);
        if (e.started) e.out->push_back(uint8_t(e.cache + carry));
        e.started = true;
        for (; e.pending; --e.pending) e.out->push_back(uint8_t(0xFF + carry));
        e.cache = uint8_t(e.low >> 24);
    } else {
        ++e.pending;
    }
    e.low = (e.low & 0x00FFFFFFu) << 8;
}

inline void encode_bit(range_encoder& e, adaptive_bit& p, int bit, uint32_t limit) {
    uint32_t bound = (e.range >> 16) * p.zero_odds;
    if (bit) {
        e.low += bound;
        e.range -= bound;
    } else {
        e.range = bound;
    }
    adapt(p, bit, limit);
    while (e.range < range_top) {
        e.range <<= 8;
        shift_low(e);
    }
}

// Bits of even odds, for the low bits of large values: `count` (<= 16) bits of
// `value`, the highest first.
inline void encode_even_bits(range_encoder& e, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        e.range >>= 1;
        if ((value >> i) & 1) e.low += e.range;
        while (e.range < range_top) {
            e.range <<= 8;
            shift_low(e);
        }
    }
}

// Writes the cache and the four bytes of low: the decoder, which reads four
// bytes when it starts and one per renormalisation as the encoder shifted,
// then has read exactly the stream.
inline void finish_encoder(range_encoder& e) {
    for (int i = 0; i < 5; ++i) shift_low(e);
}

struct range_decoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
    const uint8_t* end;
    uint32_t missing;  // bytes read past the end (taken as 0)
};

inline uint8_t next_byte(range_decoder& d) {
    if (d.next < d.end) return *d.next++;
    d.missing += d.missing < 0x7FFFFFFFu;
    return 0;
}

inline void start_decoder(range_decoder& d, const uint8_t* data, size_t size) {
    d.range = 0xFFFFFFFFu;
    d.code = 0;
    d.next = data;
    d.end = data + size;
    d.missing = 0;
    for (int i = 0; i < 4; ++i) d.code = d.code << 8 | next_byte(d);
}

inline int decode_bit(range_decoder& d, adaptive_bit& p, uint32_t limit) {
    uint32_t bound = (d.range >> 16) * p.zero_odds;
    int bit = d.code >= bound;
    if (bit) {
        d.code -= bound;
        d.range -= bound;
    } else {
        d.range = bound;
    }
    adapt(p, bit, limit);
    while (d.range < range_top) {
        d.range <<= 8;
        d.code = d.code << 8 | next_byte(d);
    }
    return bit;
}

inline uint32_t decode_even_bits(range_decoder& d, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        d.range >>= 1;
        uint32_t bit = d.code >= d.range;
        d.code -= d.range & (0u - bit);
        value = value << 1 | bit;
        while (d.range < range_top) {
            d.range <<= 8;
            d.code = d.code << 8 | next_byte(d);
        }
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
