// Huffman coding of the band of one block of a progressive AC refinement
// scan: newly non-zero coefficients as run/size symbols with a sign bit,
// correction bits of the others held until the code that carries them.
#include "container/container_format.h"
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"

namespace {

// Appends the correction bits (lowest bits) of the values at the positions
// of `positions`, in position order.
void append_correction_bits(byte_writer* correction_bits, const int16_t* block,
                            uint64_t positions) {
    if (!positions) return;
    uint8_t bits[64];
    int32_t count = 0;
    do {
        int32_t k = std::countr_zero(positions);
        positions &= positions - 1;
        bits[count++] = uint8_t(block[k] & 1);
    } while (positions);
    write_bytes(correction_bits, bits, count);
}

// Position of the n-th (from 1) set bit of mask, which has at least n.
int32_t nth_position(uint64_t mask, int32_t n) {
    while (--n > 0) mask &= mask - 1;
    return std::countr_zero(mask);
}

}  // namespace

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
    byte_writer_clear(correction_bits);
}

void encode_ac_refine(bit_writer* writer, byte_writer* correction_bits,
                      const huffman_encode_table* ac_table, const int16_t* block, int32_t& eob_run,
                      int32_t ss, int32_t se) {
    uint64_t band = position_range(ss, se + 1);
    uint64_t nonzero = nonzero_mask(block, 0, 8) & band;
    uint64_t newly = plus_minus_one_mask(block) & band;  // newly non-zero at this bit
    uint64_t earlier = nonzero & ~newly;                   // non-zero before: correction bits
    // End of band: just past the last newly non-zero coefficient.
    int32_t end = newly ? 64 - std::countl_zero(newly) : ss;

    if (newly) {
        if (eob_run > 0) {
            emit_eob_run(writer, ac_table, eob_run);
            emit_correction_bits(writer, correction_bits);
        }
        // Zeros count toward the run; earlier non-zero coefficients neither
        // count nor break it. The sixteenth zero of a run writes ZRL, which
        // carries the correction bits gathered before it.
        int32_t zeros = 0;
        int32_t pos = ss;
        do {
            int32_t k = std::countr_zero(newly);
            newly &= newly - 1;
            uint64_t zero_positions = ~nonzero & position_range(pos, k);
            int32_t count = count_bits(zero_positions);
            while (zeros + count >= 16) {
                int32_t q = nth_position(zero_positions, 16 - zeros);
                append_correction_bits(correction_bits, block, earlier & position_range(pos, q));
                write_symbol(writer, ac_table, 0xF0);
                emit_correction_bits(writer, correction_bits);
                zeros = 0;
                pos = q + 1;
                zero_positions &= position_range(pos, k);
                count = count_bits(zero_positions);
            }
            append_correction_bits(correction_bits, block, earlier & position_range(pos, k));
            zeros += count;
            write_symbol_bits(writer, ac_table, zeros * 16 + 1, block[k] > 0 ? 1 : 0, 1);
            emit_correction_bits(writer, correction_bits);
            zeros = 0;
            pos = k + 1;
        } while (newly);
    }

    // The tail is covered by the end-of-band; only its correction bits remain.
    append_correction_bits(correction_bits, block, earlier & position_range(end, se + 1));
    if (end > se) return;

    // The run is written out at the table's longest run, and under the
    // recorded end-of-band rule also once its pending correction bits pass
    // libjpeg's limit.
    if (++eob_run == ac_table->max_eob_run ||
        (image.eob_rule && correction_bits->length > correction_bit_limit)) {
        emit_eob_run(writer, ac_table, eob_run);
        emit_correction_bits(writer, correction_bits);
    }
}
