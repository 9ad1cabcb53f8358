// The entropy coder's output: a 64-bit bit buffer that the coding loops keep
// in registers. Every put writes the buffer's top eight bytes to the file
// and moves on by the bytes it completed, so that no put branches on the
// buffer filling up. Stuffing (a zero byte after every 0xFF) is done on what
// was written since the last check: one test per eight bytes finds a 0xFF,
// and only then does the cold path move the bytes to make room for the
// zeros. The coding loops check after every block and before they ask the
// output for room; a put writes eight bytes at the cursor, and the caller
// keeps room for them.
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

inline bool has_ff_byte(uint64_t word) {
    uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
}

// Puts the low `count` bits (1 to 57) of value, which has no bits above
// them: the bits not yet written and these go to the top of a word, whose
// eight bytes are stored; the cursor moves on by the bytes completed.
inline void put_bits(bit_sink& sink, uint64_t value, int32_t count) {
    uint64_t bits = (sink.bits << count) | value;
    int32_t held = sink.count + count;
    uint64_t big_endian = __builtin_bswap64(bits << (64 - held));
    std::memcpy(sink.out, &big_endian, 8);
    sink.out += held >> 3;
    sink.bits = bits;
    sink.count = held & 7;
}

// Slow path of stuff_written: inserts the zero bytes; returns the new end.
uint8_t* stuff_bytes(uint8_t* begin, uint8_t* end);

// Stuffs the bytes written since the last check. There must be room after
// them for as many bytes again.
inline void stuff_written(bit_sink& sink) {
    uint8_t* p = sink.checked;
    uint8_t* end = sink.out;
    bool found = false;
    for (; p + 8 <= end; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        found |= has_ff_byte(word);
    }
    if (p < end) {
        // The last bytes, in a word read from the cursor's room (the bytes
        // past the end are masked off).
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t mask = ~uint64_t(0) >> (8 * (8 - (end - p)));
        found |= has_ff_byte(word & mask);
    }
    if (found) [[unlikely]] sink.out = stuff_bytes(sink.checked, sink.out);
    sink.checked = sink.out;
}

// Fills the last byte with copies of `fill_bit`, writes it and stuffs.
inline void flush_bit_sink(bit_sink& sink, uint32_t fill_bit) {
    int32_t pad = (8 - sink.count) & 7;
    if (pad) put_bits(sink, fill_bit & 1 ? (uint64_t(1) << pad) - 1 : 0, pad);
    stuff_written(sink);
}
