// The entropy coder's output: a 64-bit bit buffer that the coding loops keep
// in registers. Every put writes the buffer's top eight bytes to the file
// and moves on by the bytes it completed, so that no put branches on the
// buffer filling up. Stuffing (a zero byte after every 0xFF) is done on what
// was written since the last check: the bytes are tested eight at a time,
// and only when one is 0xFF does the cold path move the bytes to make room
// for the zeros. The coding loops check after every block and before they
// ask the output for room; a put writes eight bytes at the cursor, and the
// caller keeps room for them.
#pragma once
#include <cstdint>
#include <cstring>

struct bit_sink {
    uint64_t bits;      // the last bits put, in the low bits (those above the count are stale)
    int32_t count;      // bits not yet written: 0 to 7 between puts
    uint8_t* out;       // the next byte of the file
    uint8_t* checked;   // the bytes before this are stuffed
};

inline bit_sink start_bit_sink(uint8_t* out) { return bit_sink{0, 0, out, out}; }

// The per-word part of the 0xFF test: a byte of the result has its top bit
// set when some byte of `word` is 0xFF (exact once the results of several
// words are or-ed and the top bits kept: a borrow only starts at a 0xFF).
inline uint64_t ff_trace(uint64_t word) { return (~word - 0x0101010101010101ull) & word; }

// True when a byte of begin .. end - 1 is 0xFF. The bytes are read eight at
// a time; the last word may reach up to seven bytes past `end`, which the
// last put wrote or the caller's room holds, and those bytes are masked.
inline bool has_ff_byte(const uint8_t* begin, const uint8_t* end) {
    uint64_t seen = 0;
    for (; end - begin >= 8; begin += 8) {
        uint64_t word;
        std::memcpy(&word, begin, 8);
        seen |= ff_trace(word);
    }
    if (begin < end) {
        uint64_t word;
        std::memcpy(&word, begin, 8);
        // The bytes in memory order are the word's low bytes first.
        seen |= ff_trace(word & (~uint64_t(0) >> (64 - 8 * (end - begin))));
    }
    return (seen & 0x8080808080808080ull) != 0;
}

// Puts the low `count` bits (1 to 57) of value, which has no bits above
// them: the bits not yet written and these go to the top of a word, whose
// eight bytes are stored; the cursor moves on by the bytes completed. The
// word's bits below the held ones are zero. Returns the word (before its
// bytes are put in file order), for a caller that tests it for 0xFF bytes.
inline uint64_t put_bits(bit_sink& sink, uint64_t value, int32_t count) {
    uint64_t bits = (sink.bits << count) | value;
    uint32_t held = uint32_t(sink.count + count);
    // 64 - held, as a shift count (held is 1 to 64): one negation.
    uint64_t word = bits << ((0u - held) & 63);
    uint64_t big_endian = __builtin_bswap64(word);
    std::memcpy(sink.out, &big_endian, 8);
    sink.out += held >> 3;
    sink.bits = bits;
    sink.count = int32_t(held & 7);
    return word;
}

// Slow path of stuff_written: inserts the zero bytes; returns the new end.
uint8_t* stuff_bytes(uint8_t* begin, uint8_t* end);

// Stuffs the bytes written since the last check. There must be room after
// them for as many bytes again. A sink whose bits are joined to a stream
// later (`raw`) is left unstuffed: the join stuffs.
inline void stuff_written(bit_sink& sink, bool raw = false) {
    if (!raw && has_ff_byte(sink.checked, sink.out)) [[unlikely]] sink.out = stuff_bytes(sink.checked, sink.out);
    sink.checked = sink.out;
}

// The bits a sink holds as a stream of its own: `bytes` whole bytes from
// `data`, then `count` (0 to 7) bits at the top of the next byte.
struct raw_bits {
    const uint8_t* data;
    int64_t bytes;
    int32_t count;
};

// Puts the bits of `raw` (unstuffed) after those of the sink, shifted by the
// bits the sink holds, 64 at a time and stuffed as they go (one test per
// word for a 0xFF byte): `room(words)` is asked for a cursor with room for
// 16 × words + 16 bytes before each batch. The sink holds the last partial
// byte afterwards, as after a put.
template <typename ask_room>
void put_raw_bits(bit_sink& sink, const raw_bits& raw, ask_room room) {
    constexpr int64_t batch_words = 2048;
    const uint8_t* from = raw.data;
    int64_t words = raw.bytes / 8;
    const int32_t shift = sink.count;
    // The held bits at the top of a word.
    uint64_t held = shift ? sink.bits << (64 - shift) : 0;
    while (words > 0) {
        int64_t n = words < batch_words ? words : batch_words;
        stuff_written(sink);
        uint8_t* out = room(n);
        for (int64_t i = 0; i < n; ++i) {
            uint64_t big_endian;
            std::memcpy(&big_endian, from, 8);
            from += 8;
            uint64_t word = __builtin_bswap64(big_endian);
            uint64_t out_word = held | (shift ? word >> shift : word);
            held = shift ? word << (64 - shift) : 0;
            big_endian = __builtin_bswap64(out_word);
            std::memcpy(out, &big_endian, 8);
            if (ff_trace(out_word) & 0x8080808080808080ull) [[unlikely]] {
                out = stuff_bytes(out, out + 8);
            } else {
                out += 8;
            }
        }
        sink.out = sink.checked = out;
        words -= n;
    }
    sink.bits = shift ? held >> (64 - shift) : 0;
    // The last bytes, and the bits of the partial byte, through puts of up
    // to 32 bits.
    int64_t rest = (raw.bytes % 8) * 8 + raw.count;
    stuff_written(sink);
    sink.out = sink.checked = room(1);
    while (rest > 0) {
        int32_t n = rest < 32 ? int32_t(rest) : 32;
        uint64_t value = 0;
        for (int32_t i = 0; i < (n + 7) / 8; ++i) value = value << 8 | from[i];
        value >>= ((n + 7) / 8) * 8 - n;
        put_bits(sink, value, n);
        from += n / 8;
        rest -= n;
    }
}

// Fills the last byte with copies of `fill_bit`, writes it and stuffs.
inline void flush_bit_sink(bit_sink& sink, uint32_t fill_bit) {
    int32_t pad = (8 - sink.count) & 7;
    if (pad) put_bits(sink, fill_bit & 1 ? (uint64_t(1) << pad) - 1 : 0, pad);
    stuff_written(sink);
}
