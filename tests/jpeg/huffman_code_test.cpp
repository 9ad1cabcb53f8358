// The canonical Huffman builder: both forms describe the same code, the value
// look-up reads what the code says, the code space is checked once, and the
// longest end-of-band run follows the largest EOBr symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "jpeg/huffman_code.h"
#include "jpeg/value_coding.h"

namespace {

// Decodes the next symbol of `code` (left-aligned in 32 bits) with the
// reading form, the slow way for long codes; the code's length too.
int32_t decode(const huffman_decode_table& table, uint32_t code, int32_t* length) {
    uint16_t entry = table.lookup[code >> (32 - huffman_lookup_bits)];
    if (entry) {
        *length = entry >> 8;
        return entry & 0xFF;
    }
    for (int32_t n = huffman_lookup_bits + 1; n <= 16; ++n) {
        int32_t value = int32_t(code >> (32 - n));
        if (value <= table.max_code[n]) {
            *length = n;
            return table.symbols[table.value_offset[n] + value];
        }
    }
    return -1;
}

// A random complete code: at each length, some of the free codes become
// leaves, the rest go on to the next length. Returns the number of symbols.
int32_t random_code(std::mt19937& random, uint8_t counts[16], uint8_t symbols[256]) {
    for (int32_t length = 0; length < 16; ++length) counts[length] = 0;
    uint32_t free_codes = 2;
    int32_t total = 0;
    for (int32_t length = 1; length <= 16 && total < 256; ++length) {
        uint32_t n = length == 16 ? free_codes : random() % (free_codes + 1);
        if (n > 255) n = 255;
        if (total + int32_t(n) > 256) n = uint32_t(256 - total);
        counts[length - 1] = uint8_t(n);
        total += int32_t(n);
        free_codes = (free_codes - n) * 2;
        if (free_codes > 512) free_codes = 512;
    }
    for (int32_t i = 0; i < 256; ++i) symbols[i] = uint8_t(i);
    std::shuffle(symbols, symbols + 256, random);
    return total;
}

// What the value look-up should give for the look-up bits `bits`, of which
// the first `known` are known: a value symbol with its extra bits, a symbol
// of size 0, a symbol whose extra bits do not fit, or 0 when its code does
// not fit in the known bits.
int32_t expected_value_entry(const huffman_decode_table& table, uint32_t bits, int32_t known) {
    int32_t length = 0;
    int32_t symbol = decode(table, bits << (32 - huffman_lookup_bits), &length);
    int32_t size = symbol & 15;
    if (symbol < 0 || length > known) return 0;
    if (length + size > known) {
        // The code without its extra bits, where only the extra bits are cut
        // off by the end of the look-up (not for a second symbol).
        if (known < huffman_lookup_bits) return 0;
        return size << 12 | (symbol >> 4) << 8 | value_lookup_extra_bits | length;
    }
    if (size == 0) return (symbol >> 4) << 8 | value_lookup_size_zero | length;
    uint32_t extra = (bits >> (huffman_lookup_bits - length - size)) & ((1u << size) - 1);
    return int32_t(uint32_t(extend_value(extra, size)) << 16) | (symbol >> 4) << 8 | (length + size);
}

TEST(huffman_code, value_lookup_reads_one_or_two_symbols_where_they_fit) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        uint8_t counts[16];
        uint8_t symbols[256];
        int32_t total = random_code(random, counts, symbols);
        auto decode_table = std::make_unique<huffman_decode_table>();
        build_huffman_code(counts, symbols, total, nullptr, decode_table.get());
        for (uint32_t bits = 0; bits < (1u << huffman_lookup_bits); ++bits) {
            int32_t first = expected_value_entry(*decode_table, bits, huffman_lookup_bits);
            ASSERT_EQ(decode_table->value_lookup[bits], first) << bits;
            if (first != 0 && (first & ~31) == value_lookup_size_zero) {
                // An end of block read first: a step of its bits that ends the block.
                ASSERT_EQ(decode_table->second_value[bits], value_lookup_size_zero | (first & 31)) << bits;
                continue;
            }
            if (uint32_t(first) < 0x10000) {
                ASSERT_EQ(decode_table->second_value[bits], 0) << bits;
                continue;
            }
            // The symbol after a value, from the bits that are left.
            int32_t used = first & 31;
            uint32_t rest = (bits << used) & ((1u << huffman_lookup_bits) - 1);
            int32_t second = expected_value_entry(*decode_table, rest, huffman_lookup_bits - used);
            int32_t expected = (first & ~0xFFFF) | used;  // no second symbol: the first value again
            if (uint32_t(second) >= 0x10000) {
                expected = (second & ~0xFFFF) | (((second >> 8) & 15) + 1) << 8 | (used + (second & 31));
            } else if (second != 0 && (second & ~31) == value_lookup_size_zero) {
                expected = (first & ~0xFFFF) | value_lookup_size_zero | (used + (second & 31));  // end of block
            }
            ASSERT_EQ(decode_table->second_value[bits], expected) << bits;
        }
    }
}

TEST(huffman_code, both_forms_agree_for_random_complete_codes) {
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        uint8_t counts[16] = {};
        uint8_t symbols[256];
        int32_t total = random_code(random, counts, symbols);
        auto encode = std::make_unique<huffman_encode_table>();
        auto decode_table = std::make_unique<huffman_decode_table>();
        ASSERT_TRUE(build_huffman_code(counts, symbols, total, encode.get(), decode_table.get()));
        ASSERT_TRUE(decode_table->defined);
        for (int32_t i = 0; i < total; ++i) {
            uint8_t symbol = symbols[i];
            int32_t length = encode->code_length[symbol];
            ASSERT_GE(length, 1);
            uint32_t code = uint32_t(encode->code[symbol]) << (32 - length);
            int32_t decoded_length = 0;
            EXPECT_EQ(decode(*decode_table, code, &decoded_length), symbol);
            EXPECT_EQ(decoded_length, length);
        }
        EXPECT_EQ(encode->max_eob_run, decode_table->max_eob_run);
    }
}

TEST(huffman_code, code_space_longest_run_and_repeated_symbols) {
    auto encode = std::make_unique<huffman_encode_table>();
    auto decode_table = std::make_unique<huffman_decode_table>();
    const uint8_t symbols[] = {0x00, 0x10, 0x20, 0xE0, 0x01, 0x01};

    // Three codes of length 1 do not fit: the writing form counts on, the
    // reading form is not made.
    const uint8_t overflow[16] = {3};
    EXPECT_FALSE(build_huffman_code(overflow, symbols, 3, encode.get(), decode_table.get()));
    EXPECT_EQ(decode_table->defined, 0);
    EXPECT_EQ(encode->code[0x20], 2);
    EXPECT_EQ(encode->code_length[0x20], 1);

    // EOB0, EOB1, EOB2 and EOB14: the longest run is 2^15 - 1.
    const uint8_t four[16] = {0, 4};
    EXPECT_TRUE(build_huffman_code(four, symbols, 4, encode.get(), decode_table.get()));
    EXPECT_EQ(encode->max_eob_run, 32767);
    EXPECT_EQ(decode_table->max_eob_run, 32767);
    const uint8_t three[16] = {0, 3};
    EXPECT_TRUE(build_huffman_code(three, symbols, 3, encode.get(), nullptr));
    EXPECT_EQ(encode->max_eob_run, 7);
    EXPECT_EQ(encode->code_length[0xE0], 0);

    // A symbol listed twice keeps its last code.
    const uint8_t repeated[16] = {0, 0, 2};
    EXPECT_TRUE(build_huffman_code(repeated, symbols + 4, 2, encode.get(), nullptr));
    EXPECT_EQ(encode->code[0x01], 1);
    EXPECT_EQ(encode->code_length[0x01], 3);

    // More than 256 symbols (repeats) give the writing form only.
    uint8_t many_counts[16] = {};
    many_counts[15] = 255;
    many_counts[14] = 2;
    uint8_t many[257] = {};
    EXPECT_TRUE(build_huffman_code(many_counts, many, 257, encode.get(), decode_table.get()));
    EXPECT_EQ(decode_table->defined, 0);
    EXPECT_EQ(encode->code_length[0], 16);
}

}  // namespace
