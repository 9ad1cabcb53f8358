// Canonical Huffman codes (ITU-T T.81 Annex C) from a table definition's 16
// code counts and its symbols, in the two forms the directions use: codes per
// symbol for writing, look-up tables for reading. One builder makes both, and
// with them the longest end-of-band run the table can code and the check that
// the counts fit the code space.
#pragma once
#include <cstdint>

// Writing form. A symbol without a code has code_length 0.
struct huffman_encode_table {
    uint16_t code[256];
    uint16_t code_length[256];
    uint16_t max_eob_run;  // longest end-of-band run: 2^(r+1) - 1 for the largest EOBr symbol r × 16
};

// Bits of one look-up. 11 reads most values with their extra bits, and
// many pairs of them, in one step of the packer's loops; the reading form's
// two step tables are then 8 KiB each, and 12 bits (16 KiB each) measured
// slower.
constexpr int32_t huffman_lookup_bits = 11;

// Marks a value_lookup entry of a symbol of size 0.
constexpr int32_t value_lookup_size_zero = 0x80;
// Marks a value_lookup entry of a symbol whose code fits but whose extra
// bits do not.
constexpr int32_t value_lookup_extra_bits = 0x40;

// Reading form.
struct huffman_decode_table {
    uint8_t defined;
    uint16_t max_eob_run;
    // Indexed by the next huffman_lookup_bits bits: (code length << 8) |
    // symbol for codes of up to that many bits, 0 for longer codes.
    uint16_t lookup[1 << huffman_lookup_bits];
    // Indexed like lookup: for a symbol with extra bits (size s above 0)
    // whose code and extra bits together fit in the lookup bits, the decoded
    // value << 16 | run << 8 | bits used; for a symbol of size 0 whose code
    // fits (end of block or band, ZRL, a DC difference of 0),
    // run << 8 | value_lookup_size_zero | code length; for a symbol whose
    // code fits but not its extra bits, size << 12 | run << 8 |
    // value_lookup_extra_bits | code length; 0 for longer codes. So an
    // entry of 0x10000 or more (as unsigned) is a value, a smaller non-zero
    // one a symbol whose extra bits (if any) are still to be read; bits 0-5
    // are always the bits the entry reads.
    int32_t value_lookup[1 << huffman_lookup_bits];
    // Indexed like lookup, a step of the sequential AC loop, which reads
    // the symbol of value_lookup and maybe one after it: where value_lookup
    // gives a value and the bits after it hold a whole second value symbol
    // with its extra bits, that value << 16 | (its run + 1) << 8 | bits of
    // both; where they hold an end of block, the first value << 16 |
    // value_lookup_size_zero | bits of both; otherwise the first value <<
    // 16 | its bits (a second step that stores the first value again).
    // Where value_lookup gives an end of block: value_lookup_size_zero |
    // its code length. 0 everywhere else.
    int32_t second_value[1 << huffman_lookup_bits];
    int32_t max_code[17];      // largest code of each length, -1 when there is none
    int32_t value_offset[17];  // index into symbols of a code of that length, minus the code
    uint8_t symbols[256];
};

// Builds the forms asked for (either may be null) from `counts` and
// `symbol_count` symbols; returns false when the counts overflow the code
// space. The writing form is made all the same, its codes counting on modulo
// 2^16 (the converter writes what such a table gives); the reading form is
// made only from counts that fit, and of at most 256 symbols (else its
// `defined` stays 0). A symbol listed twice keeps its last code.
bool build_huffman_code(const uint8_t* counts, const uint8_t* symbols, int32_t symbol_count,
                        huffman_encode_table* encode, huffman_decode_table* decode);
