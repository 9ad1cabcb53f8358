// Huffman coding of one block of a sequential scan: the DC difference, then
// the AC coefficients as run/size symbols with ZRL and a final EOB.
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"

void encode_block_sequential(bit_writer* writer, const huffman_encode_table* dc_table,
                                    const huffman_encode_table* ac_table, int32_t dc_difference,
                                    const int16_t* block, uint64_t nonzero) {
    int32_t size = category(dc_difference);
    write_symbol_bits(writer, dc_table, size, extra_bits(dc_difference), size);

    int32_t last = write_run_sizes(writer, ac_table, block, nonzero & ~uint64_t(1), 0);
    if (last != 63) write_symbol(writer, ac_table, 0x00);
}
