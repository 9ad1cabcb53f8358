#include "packer/huffman_decoder.h"

namespace {

// Builds the decoding form of one table from its 16 code counts and its
// symbols; false when the counts overflow the code space.
bool build_decoder(const uint8_t* counts, const uint8_t* symbols, huffman_decoder& table) {
    std::memset(&table, 0, sizeof table);
    int32_t code = 0;
    int32_t index = 0;
    uint8_t has_symbol[256] = {};
    for (int32_t length = 1; length <= 16; ++length) {
        int32_t n = counts[length - 1];
        table.value_offset[length] = index - code;
        table.max_code[length] = n ? code + n - 1 : -1;
        // Checked before the codes are entered: a code past the code space
        // would index past the look-up table.
        if (code + n > (1 << length)) return false;
        for (int32_t i = 0; i < n; ++i, ++code, ++index) {
            uint8_t symbol = symbols[index];
            table.symbols[index] = symbol;
            has_symbol[symbol] = 1;
            if (length <= huffman_lookup_bits) {
                int32_t shift = huffman_lookup_bits - length;
                for (int32_t fill = 0; fill < (1 << shift); ++fill) {
                    table.lookup[(code << shift) | fill] = uint16_t((length << 8) | symbol);
                }
            }
        }
        code <<= 1;
    }
    // Symbols and their extra bits in one look-up, where they fit.
    for (int32_t bits = 0; bits < (1 << huffman_lookup_bits); ++bits) {
        uint16_t entry = table.lookup[bits];
        int32_t length = entry >> 8;
        int32_t symbol = entry & 0xFF;
        int32_t size = symbol & 15;
        if (length == 0 || size == 0 || length + size > huffman_lookup_bits) continue;
        uint32_t extra = uint32_t(bits >> (huffman_lookup_bits - length - size)) & ((1u << size) - 1);
        int32_t value = extend_value(extra, size);
        table.value_lookup[bits] = int32_t(uint32_t(value) << 16) | (symbol >> 4) << 8 | (length + size);
    }
    // The longest end-of-band run: 2^(r+1) - 1 for the largest EOBr symbol
    // r × 16 that the table holds.
    table.max_eob_run = 0;
    for (int32_t r = 14; r >= 0; --r) {
        if (has_symbol[r * 16]) {
            table.max_eob_run = uint16_t((2 << r) - 1);
            break;
        }
    }
    table.defined = 1;
    return true;
}

}  // namespace

bool read_huffman_segment(const uint8_t* segment, size_t size, huffman_decoder tables[2][4], pack_report& report) {
    size_t pos = 4;
    while (pos < size) {
        int32_t table_class = segment[pos] >> 4;
        int32_t number = segment[pos] & 15;
        if (table_class >= 2 || number >= 4 || size - pos < 17) break;
        const uint8_t* counts = segment + pos + 1;
        size_t total = 0;
        for (int32_t i = 0; i < 16; ++i) total += counts[i];
        if (total > 256 || size - pos - 17 < total) break;
        if (!build_decoder(counts, segment + pos + 17, tables[table_class][number])) {
            return refuse(report, problem_damaged, "a Huffman table has more codes than its code lengths allow");
        }
        pos += 17 + total;
    }
    if (pos != size) return refuse(report, problem_damaged, "a Huffman table segment is damaged");
    return true;
}
