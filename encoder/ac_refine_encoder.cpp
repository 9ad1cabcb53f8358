// Huffman coding of the band of one block of a progressive AC refinement
// scan: newly non-zero coefficients as run/size symbols with a sign bit,
// correction bits of the others held until the code that carries them.
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"

void emit_correction_bits(bit_writer* writer, byte_writer* correction_bits) {
    const uint8_t* bits = correction_bits->data;
    int32_t length = correction_bits->length;
    // Gather up to 24 bits per write: the same bit string as one write per bit.
    int32_t i = 0;
    while (i < length) {
        int32_t count = length - i < 24 ? length - i : 24;
        uint32_t value = 0;
        for (int32_t n = 0; n < count; ++n) value = (value << 1) | (bits[i + n] & 1u);
        write_bits(writer, value, count);
        i += count;
    }
    clear(correction_bits);
}

void encode_ac_refine(bit_writer* writer, byte_writer* correction_bits,
                      const huffman_table* ac_table, const int16_t* block, int32_t& eob_run,
                      int32_t ss, int32_t se) {
    // End of band: just past the last newly non-zero coefficient.
    int32_t end = ss;
    for (int32_t k = se; k >= ss; --k) {
        if (block[k] == 1 || block[k] == -1) {
            end = k + 1;
            break;
        }
    }

    if (end > ss) {
        if (eob_run > 0) {
            emit_eob_run(writer, ac_table, eob_run);
            emit_correction_bits(writer, correction_bits);
        }
        int32_t zeros = 0;
        for (int32_t k = ss; k < end; ++k) {
            int32_t value = block[k];
            if (value == 0) {
                if (zeros == 15) {
                    write_symbol(writer, ac_table, 0xF0);
                    emit_correction_bits(writer, correction_bits);
                    zeros = 0;
                } else {
                    ++zeros;
                }
            } else if (value == 1 || value == -1) {
                write_symbol_bits(writer, ac_table, zeros * 16 + 1, value > 0 ? 1 : 0, 1);
                emit_correction_bits(writer, correction_bits);
                zeros = 0;
            } else {
                append_byte(correction_bits, uint8_t(value & 1));
            }
        }
    }

    // The tail is covered by the end-of-band; only its correction bits remain.
    for (int32_t k = end; k <= se; ++k) {
        if (block[k] != 0) append_byte(correction_bits, uint8_t(block[k] & 1));
    }
    if (end > se) return;

    if (++eob_run == ac_table->max_eob_run) {
        emit_eob_run(writer, ac_table, eob_run);
        emit_correction_bits(writer, correction_bits);
    }
}
