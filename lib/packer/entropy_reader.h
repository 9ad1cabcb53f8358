// The entropy-coded data reader: decodes symbols and extra bits from one
// restart interval with Huffman tables in reading form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jpeg/huffman_code.h"
#include "jpeg/value_coding.h"

// The reading steps are always inlined: the scan decoder's wide build (see
// scan_decoder.cpp) compiles them into its own loops with the wider
// instruction set.

// Reads the stuffed entropy-coded bytes of one restart interval, most
// significant bit first. The interval holds no markers: every 0xFF in it is
// followed by a stuffed 0x00. Past the end it delivers 0-bits and counts them.
struct bit_reader {
    const uint8_t* cursor;
    const uint8_t* end;
    uint64_t bits;        // the next `count` bits, left-aligned; the bits below are 0 or the bits after them
    int32_t count;
    int64_t loaded_bits;  // bits taken from the interval's bytes
    int64_t zero_bits;    // 0-bits delivered past the end
};

inline void start_bit_reader(bit_reader& reader, const uint8_t* begin, const uint8_t* end) {
    reader.cursor = begin;
    reader.end = end;
    reader.bits = 0;
    reader.count = 0;
    reader.loaded_bits = 0;
    reader.zero_bits = 0;
}

// Refills to at least 56 bits. Cheap enough to call before every symbol:
// where the next eight bytes hold no 0xFF, it takes as many whole bytes as
// fit without a branch on the count.
[[gnu::always_inline]] inline void fill_bits(bit_reader& reader) {
    if (reader.end - reader.cursor >= 8) {
        uint64_t word;
        std::memcpy(&word, reader.cursor, 8);
        word = __builtin_bswap64(word);
        uint64_t inverted = ~word;
        // No 0xFF byte among the eight: take whole bytes without unstuffing.
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) [[likely]] {
            // The bits below the whole bytes taken are the next byte's
            // first bits, the same bits the next refill puts there.
            reader.bits |= word >> reader.count;
            int32_t n = (63 - reader.count) >> 3;
            reader.cursor += n;
            reader.loaded_bits += 8 * n;
            reader.count |= 56;  // count + 8n
            return;
        }
    }
    while (reader.count <= 56) {
        if (reader.cursor < reader.end) {
            uint8_t byte = *reader.cursor++;
            if (byte == 0xFF) reader.cursor++;  // the stuffed 0x00
            reader.bits |= uint64_t(byte) << (56 - reader.count);
            reader.loaded_bits += 8;
        } else {
            reader.zero_bits += 8;
        }
        reader.count += 8;
    }
}

// Bits used by the decoder so far.
inline int64_t bits_consumed(const bit_reader& reader) {
    return reader.loaded_bits + reader.zero_bits - reader.count;
}

// Passes over n bits (n at most 32) that a look-up has read.
[[gnu::always_inline]] inline void drop_bits(bit_reader& reader, int32_t n) {
    reader.bits <<= n;
    reader.count -= n;
}

// The index of the next look-up; at least 16 bits must be in the reader.
inline uint32_t lookup_index(const bit_reader& reader) { return uint32_t(reader.bits >> (64 - huffman_lookup_bits)); }

// The next n bits (n at most 16); the caller has made sure they are there.
[[gnu::always_inline]] inline uint32_t take_bits(bit_reader& reader, int32_t n) {
    if (n == 0) return 0;
    uint32_t value = uint32_t(reader.bits >> (64 - n));
    reader.bits <<= n;
    reader.count -= n;
    return value;
}

[[gnu::always_inline]] inline uint32_t take_bit(bit_reader& reader) {
    uint32_t value = uint32_t(reader.bits >> 63);
    reader.bits <<= 1;
    reader.count -= 1;
    return value;
}

// Looks up a symbol with its extra bits, a symbol of size 0, or a symbol
// whose extra bits did not fit (they are left in the reader); 0 when the
// slow way is needed (see value_lookup). At least 16 bits must be in the
// reader.
[[gnu::always_inline]] inline int32_t lookup_value(bit_reader& reader, const huffman_decode_table& table) {
    int32_t entry = table.value_lookup[reader.bits >> (64 - huffman_lookup_bits)];
    // Bits 0-5 of an entry are the bits it reads (a shift takes them alone).
    drop_bits(reader, entry & 63);
    return entry;
}

// Whether an entry of lookup_value is a decoded value (with its run).
inline bool is_value_entry(int32_t entry) { return uint32_t(entry) >= 0x10000; }

// Decodes one symbol; -1 for a bit sequence that is no code of the table.
// At least 16 bits must be in the reader.
[[gnu::always_inline]] inline int32_t decode_symbol(bit_reader& reader, const huffman_decode_table& table) {
    uint32_t entry = table.lookup[reader.bits >> (64 - huffman_lookup_bits)];
    if (entry) {
        reader.bits <<= entry >> 8;
        reader.count -= entry >> 8;
        return int32_t(entry & 0xFF);
    }
    for (int32_t length = huffman_lookup_bits + 1; length <= 16; ++length) {
        int32_t code = int32_t(reader.bits >> (64 - length));
        if (code <= table.max_code[length]) {
            reader.bits <<= length;
            reader.count -= length;
            return table.symbols[table.value_offset[length] + code];
        }
    }
    return -1;
}

// The symbol of an entry of lookup_value that is no value: a symbol read by
// the look-up without its extra bits, or one decoded the slow way (-1 for no
// code).
[[gnu::always_inline]] inline int32_t symbol_of_entry(bit_reader& reader, const huffman_decode_table& table,
                                                      int32_t entry) {
    if (entry) return ((entry >> 4) & 0xF0) | ((entry >> 12) & 15);
    return decode_symbol(reader, table);
}
