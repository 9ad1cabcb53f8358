#pragma once
#include <cstdint>

#include "converter/bit_writer.h"
#include "converter/byte_writer.h"
#include "converter/image_state.h"

void encode_block_sequential(bit_writer* writer, const huffman_encode_table* dc_table,
                             const huffman_encode_table* ac_table, const int16_t* block);
void encode_ac_first(bit_writer* writer, const huffman_encode_table* ac_table, const int16_t* block,
                     int32_t& eob_run, int32_t ss, int32_t se);
void emit_eob_run(bit_writer* writer, const huffman_encode_table* ac_table, int32_t& eob_run);
void encode_ac_refine(bit_writer* writer, byte_writer* correction_bits,
                      const huffman_encode_table* ac_table, const int16_t* block, int32_t& eob_run,
                      int32_t ss, int32_t se);
void emit_correction_bits(bit_writer* writer, byte_writer* correction_bits);
