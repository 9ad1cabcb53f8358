// Helpers shared by the block encoders and the scan driver: categories,
// extra bits, symbol writes, and the encoder's sticky fault.
#pragma once
#include <bit>
#include <cstdint>

#include "converter/bit_writer.h"
#include "converter/image_state.h"

// The first fault met while coding (a value or run that the tables cannot
// express), or null. The block encoders return nothing, so they leave the
// message here; the scan driver turns it into a failed conversion.
inline const char* encoder_fault = nullptr;

inline void set_encoder_fault(const char* message) {
    if (!encoder_fault) encoder_fault = message;
}

// Number of bits of |value|: 0 for 0, 16 for -32768.
inline int32_t category(int32_t value) {
    uint32_t magnitude = value < 0 ? uint32_t(-value) : uint32_t(value);
    return int32_t(std::bit_width(magnitude));
}

// Extra bits of value: the value itself when positive, value - 1 (that is
// value + 2^c - 1 in the low c bits) when negative; write_bits keeps the
// low bits only.
inline uint32_t extra_bits(int32_t value) { return uint32_t(value + (value >> 31)); }

inline void write_symbol(bit_writer* writer, const huffman_table* table, int32_t symbol) {
    write_bits(writer, table->code[symbol], table->code_length[symbol]);
}

// A symbol followed by `count` (0 to 16) bits of `bits`, in one write: the
// same bits as writing the code and then the extra bits.
inline void write_symbol_bits(bit_writer* writer, const huffman_table* table, int32_t symbol,
                              uint32_t bits, int32_t count) {
    uint32_t length = table->code_length[symbol];
    uint32_t low = bits & ((uint32_t(1) << count) - 1);
    write_bits(writer, (uint32_t(table->code[symbol]) << count) | low, int32_t(length) + count);
}

// Variants of the block encoders that take the set of non-zero positions
// of the block (bit k for position k) from a caller that has already
// gathered the values.
void encode_block_sequential_masked(bit_writer* writer, const huffman_table* dc_table,
                                    const huffman_table* ac_table, const int16_t* block,
                                    uint64_t nonzero);
void encode_ac_first_masked(bit_writer* writer, const huffman_table* ac_table,
                            const int16_t* block, uint64_t nonzero, int32_t& eob_run,
                            int32_t ss, int32_t se);

inline constexpr const char* fault_coefficient_range = "coefficient out of range";
inline constexpr const char* fault_eob_run = "end-of-band run cannot be coded";
