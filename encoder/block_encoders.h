#pragma once
#include <cstdint>

#include "converter/bit_writer.h"
#include "converter/byte_writer.h"
#include "converter/image_state.h"

// The block encoders take the set of non-zero positions of the block (bit k
// for position k) from the scan driver, which has gathered the values.
// The sequential encoder takes the DC difference apart from the block, whose
// position 0 it does not read.
void encode_block_sequential(bit_writer* writer, const huffman_encode_table* dc_table,
                             const huffman_encode_table* ac_table, int32_t dc_difference, const int16_t* block,
                             uint64_t nonzero);
// `nonzero` holds only positions of the band ss .. se.
void encode_ac_first(bit_writer* writer, const huffman_encode_table* ac_table, const int16_t* block,
                     uint64_t nonzero, int32_t& eob_run, int32_t ss, int32_t se);
void emit_eob_run(bit_writer* writer, const huffman_encode_table* ac_table, int32_t& eob_run);
void encode_ac_refine(bit_writer* writer, byte_writer* correction_bits,
                      const huffman_encode_table* ac_table, const int16_t* block, int32_t& eob_run,
                      int32_t ss, int32_t se);
void emit_correction_bits(bit_writer* writer, byte_writer* correction_bits);
