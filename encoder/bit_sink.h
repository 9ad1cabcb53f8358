// The entropy coder's output: a 64-bit bit buffer that the coding loops keep
// in registers. Every put writes the buffer's top eight bytes to the file
// and moves on by the bytes it completed, so that no put branches on the
// buffer filling up; one test finds a 0xFF among the completed bytes, and
// only then does the cold path write them again, stuffed (a zero byte after
// every 0xFF). A put writes eight bytes at the cursor: the caller keeps room
// for them.
#pragma once
#include <cstdint>
#include <cstring>

struct bit_sink {
    uint64_t bits;  // the bits not yet written, from the top; the bits below them are 0
    int32_t count;  // 0 to 7 between puts
    uint8_t* out;   // the next byte of the file
};

inline bit_sink start_bit_sink(uint8_t* out) { return bit_sink{0, 0, out}; }

// Writes the top `bytes` bytes of `bits` with stuffing from `out`; returns
// the new cursor.
uint8_t* write_stuffed_bytes(uint8_t* out, uint64_t bits, int32_t bytes);

inline bool has_ff_byte(uint64_t word) {
    uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
}

// Puts the low `count` bits (0 to 32) of value, which has no bits above them.
inline void put_bits(bit_sink& sink, uint64_t value, int32_t count) {
    // Two shifts: a put of no bits when none are held would shift by 64.
    uint64_t bits = sink.bits | ((value << 1) << (63 - sink.count - count));
    int32_t held = sink.count + count;
    uint64_t big_endian = __builtin_bswap64(bits);
    std::memcpy(sink.out, &big_endian, 8);
    int32_t whole = held >> 3;
    // A byte not yet complete has a 0 bit, so only complete bytes can be 0xFF.
    if (has_ff_byte(bits)) [[unlikely]] {
        sink.out = write_stuffed_bytes(sink.out, bits, whole);
    } else {
        sink.out += whole;
    }
    sink.bits = bits << (whole * 8);
    sink.count = held & 7;
}

// Fills the last byte with copies of `fill_bit` and writes it.
inline void flush_bit_sink(bit_sink& sink, uint32_t fill_bit) {
    int32_t pad = (8 - sink.count) & 7;
    if (pad) put_bits(sink, fill_bit & 1 ? (uint64_t(1) << pad) - 1 : 0, pad);
}
