// Huffman coding of the band of one block of a first progressive AC scan,
// with end-of-band runs held across blocks.
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"

void emit_eob_run(bit_writer* writer, const huffman_encode_table* ac_table, int32_t& eob_run) {
    int32_t run = eob_run;
    if (run <= 0) return;
    eob_run = 0;
    if (run > ac_table->max_eob_run) {
        // Only a table without any EOBr symbol lets a run grow past its limit.
        set_encoder_fault(fault_eob_run);
        return;
    }
    int32_t r = int32_t(std::bit_width(uint32_t(run))) - 1;  // at most 15: the limit is 16-bit
    write_symbol_bits(writer, ac_table, r * 16, uint32_t(run), r);
}

void encode_ac_first(bit_writer* writer, const huffman_encode_table* ac_table,
                            const int16_t* block, uint64_t nonzero, int32_t& eob_run,
                            int32_t ss, int32_t se) {
    if (nonzero) {
        if (eob_run > 0) emit_eob_run(writer, ac_table, eob_run);
        int32_t last = write_run_sizes(writer, ac_table, block, nonzero, ss - 1);
        if (last == se) return;  // the band ends with a value: no end-of-band
    }
    if (++eob_run == ac_table->max_eob_run) emit_eob_run(writer, ac_table, eob_run);
}
