#include "jpeg/huffman_code.h"

#include <cstring>

#include "jpeg/value_coding.h"

namespace {

// Symbols and their extra bits in one look-up, where they fit (else the
// symbol, where its code fits); and after a value, the value symbol that
// follows it where it fits too.
void fill_value_lookup(huffman_decode_table& table) {
    for (int32_t bits = 0; bits < (1 << huffman_lookup_bits); ++bits) {
        uint16_t entry = table.lookup[bits];
        int32_t length = entry >> 8;
        int32_t symbol = entry & 0xFF;
        int32_t size = symbol & 15;
        if (length == 0) continue;
        if (length + size > huffman_lookup_bits) {
            table.value_lookup[bits] = size << 12 | (symbol >> 4) << 8 | value_lookup_extra_bits | length;
            continue;
        }
        if (size == 0) {
            table.value_lookup[bits] = (symbol >> 4) << 8 | value_lookup_size_zero | length;
            continue;
        }
        uint32_t extra = uint32_t(bits >> (huffman_lookup_bits - length - size)) & ((1u << size) - 1);
        int32_t value = extend_value(extra, size);
        table.value_lookup[bits] = int32_t(uint32_t(value) << 16) | (symbol >> 4) << 8 | (length + size);
    }
    for (int32_t bits = 0; bits < (1 << huffman_lookup_bits); ++bits) {
        int32_t first = table.value_lookup[bits];
        int32_t used = first & 31;
        if ((first & ~31) == value_lookup_size_zero) {
            // An end of block (symbol 0x00) read first: a step that
            // stores 0 where the block's next value would go and ends it.
            table.second_value[bits] = value_lookup_size_zero | used;
            continue;
        }
        if (uint32_t(first) < 0x10000) continue;
        int32_t second = table.value_lookup[(bits << used) & ((1 << huffman_lookup_bits) - 1)];
        int32_t both = used + (second & 31);
        if (uint32_t(second) >= 0x10000 && both <= huffman_lookup_bits) {
            table.second_value[bits] = (second & ~0xFFFF) | (((second >> 8) & 15) + 1) << 8 | both;
        } else if ((second & ~31) == value_lookup_size_zero && both <= huffman_lookup_bits) {
            // An end of block (symbol 0x00) after the value.
            table.second_value[bits] = (first & ~0xFFFF) | value_lookup_size_zero | both;
        } else {
            table.second_value[bits] = (first & ~0xFFFF) | used;
        }
    }
}

}  // namespace

bool build_huffman_code(const uint8_t* counts, const uint8_t* symbols, int32_t symbol_count,
                        huffman_encode_table* encode, huffman_decode_table* decode) {
    if (encode) std::memset(encode, 0, sizeof *encode);
    if (decode) std::memset(decode, 0, sizeof *decode);
    if (symbol_count > 256) decode = nullptr;
    bool fits = true;
    uint8_t has_symbol[256] = {};
    uint32_t code = 0;
    int32_t index = 0;
    for (int32_t length = 1; length <= 16; ++length) {
        int32_t n = counts[length - 1];
        if (code + uint32_t(n) > (1u << length)) {
            // Codes past the code space: no prefix code, and past the end of
            // the look-up table.
            fits = false;
            decode = nullptr;
        }
        if (decode) {
            decode->value_offset[length] = index - int32_t(code);
            decode->max_code[length] = n ? int32_t(code) + n - 1 : -1;
        }
        for (int32_t i = 0; i < n; ++i, ++code, ++index) {
            uint8_t symbol = symbols[index];
            has_symbol[symbol] = 1;
            if (encode) {
                encode->code[symbol] = uint16_t(code);
                encode->code_length[symbol] = uint16_t(length);
            }
            if (decode) {
                decode->symbols[index] = symbol;
                if (length <= huffman_lookup_bits) {
                    int32_t shift = huffman_lookup_bits - length;
                    for (int32_t fill = 0; fill < (1 << shift); ++fill) {
                        decode->lookup[(code << shift) | fill] = uint16_t((length << 8) | symbol);
                    }
                }
            }
        }
        code <<= 1;
    }
    uint16_t max_eob_run = 0;
    for (int32_t r = 14; r >= 0; --r) {
        if (has_symbol[r * 16]) {
            max_eob_run = uint16_t((2u << r) - 1);
            break;
        }
    }
    if (encode) encode->max_eob_run = max_eob_run;
    if (decode) {
        fill_value_lookup(*decode);
        decode->max_eob_run = max_eob_run;
        decode->defined = 1;
    }
    return fits;
}
