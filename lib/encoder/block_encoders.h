// The block encoders of the four kinds of AC coding, inline so that the scan
// driver's loops keep the bit sink in registers: a sequential block (DC
// difference, run/size symbols, end of block), the band of a first
// progressive AC scan (end-of-band runs held across blocks) and the band of
// an AC refinement scan (correction bits held until the code that carries
// them). They take the set of non-zero positions (bit k for position k)
// where the driver has it. Each block writes at most block_room bytes (its
// symbols, stuffed) besides what emit_correction_bits writes.
#pragma once
#include <bit>
#include <cstdint>

#include "image/jpeg_output.h"
#include "container/container_format.h"
#include "encoder/bit_sink.h"
#include "encoder/entropy_coding.h"

constexpr size_t block_room = 1024;

// Stuffs what the sink has written (unless the output takes raw bits) and
// asks the output for room for `count` more bytes (the buffer may move).
inline void sink_room(bit_sink& sink, jpeg_output& output, size_t count) {
    stuff_written(sink, output.raw_bits);
    sink.out = sink.checked = need_room(output, sink.out, count);
}

// A DC difference: its size and extra bits. Returns the word put_bits wrote.
inline uint64_t put_dc_difference(bit_sink& sink, block_coder_state& coder, const coding_table& dc_table,
                                  int32_t difference) {
    int32_t size = category(difference);
    uint64_t faults = 0;
    uint64_t word = put_coded(sink, dc_table, size, extra_bits(difference) & low_bits_mask[size], faults);
    take_faults(coder, faults, 0);
    return word;
}

// Sequential: position 0 of the block is not read; the DC difference is
// given apart.
[[gnu::always_inline]] inline void encode_block_sequential(bit_sink& sink, block_coder_state& coder,
                                                           const coding_table& dc_table, const coding_table& ac_table,
                                                           int32_t dc_difference, const int16_t* block,
                                                           uint64_t nonzero) {
    put_dc_difference(sink, coder, dc_table, dc_difference);
    int32_t last = put_run_sizes(sink, coder, ac_table, block, nonzero & ~uint64_t(1), 0);
    if (last != 63) {
        uint64_t faults = 0;
        put_coded(sink, ac_table, 0x00, 0, faults);
        take_faults(coder, faults, 0);
    }
}

// Writes a pending end-of-band run and clears it.
[[gnu::always_inline]] inline void emit_eob_run(bit_sink& sink, block_coder_state& coder,
                                                const huffman_encode_table& ac_table, int32_t& eob_run) {
    int32_t run = eob_run;
    if (run <= 0) return;
    eob_run = 0;
    if (run > ac_table.max_eob_run) [[unlikely]] {
        // Only a table without any EOBr symbol lets a run grow past its limit.
        set_encoder_fault(coder, fault_eob_run);
        return;
    }
    int32_t r = int32_t(std::bit_width(uint32_t(run))) - 1;  // at most 14: the limit is 15-bit
    put_symbol_bits(sink, coder, ac_table, r * 16, uint32_t(run), r);
}

// First AC scan: `nonzero` holds only positions of the band ss .. se.
[[gnu::always_inline]] inline void encode_ac_first(bit_sink& sink, block_coder_state& coder,
                                                   const huffman_encode_table& ac_table, const coding_table& ac_coding,
                                                   const int16_t* block, uint64_t nonzero, int32_t& eob_run,
                                                   int32_t ss, int32_t se) {
    if (nonzero) {
        if (eob_run > 0) emit_eob_run(sink, coder, ac_table, eob_run);
        int32_t last = put_run_sizes(sink, coder, ac_coding, block, nonzero, ss - 1);
        if (last == se) return;  // the band ends with a value: no end-of-band
    }
    if (++eob_run == ac_table.max_eob_run) emit_eob_run(sink, coder, ac_table, eob_run);
}

// The correction bits of a refinement scan waiting for the code that carries
// them: whole 64-bit words in the coder's store, then a partial word.
struct correction_bits {
    uint64_t partial;       // the last partial_count bits
    int32_t partial_count;  // 0 to 63
    int32_t word_count;
};

// Stores a full partial word; grows the coder's store when needed.
void store_correction_word(block_coder_state& coder, correction_bits& pending);

// Appends the bits of `odd` at `positions`, in position order; returns how
// many. The bits stay in registers when the caller's record does.
inline int32_t append_correction_bits(block_coder_state& coder, correction_bits& pending, uint64_t odd,
                                      uint64_t positions) {
    uint64_t bits = pending.partial;
    int32_t count = pending.partial_count;
    int32_t appended = 0;
    while (positions) {
        int32_t k = std::countr_zero(positions);
        positions &= positions - 1;
        bits = (bits << 1) | ((odd >> k) & 1);
        ++appended;
        if (++count == 64) [[unlikely]] {
            // A copy goes to the store, so that the caller's record never
            // leaves registers.
            correction_bits full{bits, 64, pending.word_count};
            store_correction_word(coder, full);
            pending.word_count = full.word_count;
            bits = full.partial;
            count = full.partial_count;
        }
    }
    pending.partial = bits;
    pending.partial_count = count;
    return appended;
}

#if defined(QEX_WIDE_LOOPS)
// append_correction_bits for the wide build: `odd` and `positions` in
// reversed order (bit 63 - k for position k), so that one bit extract gives
// the bits in the order they are written; returns how many.
QEX_WIDE_TARGET inline int32_t append_correction_bits_wide(block_coder_state& coder, correction_bits& pending,
                                                           uint64_t odd, uint64_t positions) {
    int32_t appended = int32_t(_mm_popcnt_u64(positions));
    uint64_t bits = _pext_u64(odd, positions);
    int32_t count = pending.partial_count;
    int32_t total = count + appended;
    if (total < 64) [[likely]] {
        pending.partial = (pending.partial << appended) | bits;
        pending.partial_count = total;
        return appended;
    }
    // The word fills up: its last 64 - count bits are the first of these.
    int32_t rest = total - 64;
    uint64_t word = (count ? pending.partial << (64 - count) : 0) | (bits >> rest);
    correction_bits full{word, 64, pending.word_count};
    store_correction_word(coder, full);
    pending.word_count = full.word_count;
    pending.partial = bits & positions_below(rest);
    pending.partial_count = rest;
    return appended;
}
#endif

// Appends the correction bits of the positions first .. end - 1 set in
// `earlier` (taken from `odd`); returns how many. The wide build's masks are
// in reversed order.
template <bool wide>
[[gnu::always_inline]] inline int32_t append_band_bits(block_coder_state& coder, correction_bits& pending,
                                                       uint64_t odd, uint64_t earlier, int32_t first, int32_t end) {
#if defined(QEX_WIDE_LOOPS)
    if constexpr (wide) {
        return append_correction_bits_wide(coder, pending, odd, earlier & reversed_position_range(first, end));
    }
#endif
    return append_correction_bits(coder, pending, odd, earlier & position_range(first, end));
}

// Writes whole words of pending bits, asking `output` for room; cold.
void emit_correction_words(bit_sink& sink, jpeg_output& output, const block_coder_state& coder,
                           correction_bits& pending);

// Writes the whole words of pending bits through copies, so that the
// caller's sink and record stay in registers.
[[gnu::always_inline]] inline void emit_correction_words_of(bit_sink& sink, jpeg_output& output,
                                                            const block_coder_state& coder, correction_bits& pending) {
    bit_sink moved = sink;
    correction_bits moved_bits = pending;
    emit_correction_words(moved, output, coder, moved_bits);
    sink = moved;
    pending = moved_bits;
}

// Writes every pending correction bit and clears them.
[[gnu::always_inline]] inline void emit_correction_bits(bit_sink& sink, jpeg_output& output,
                                                        const block_coder_state& coder, correction_bits& pending) {
    if (pending.word_count) [[unlikely]] emit_correction_words_of(sink, output, coder, pending);
    int32_t count = pending.partial_count;
    uint64_t bits = pending.partial;
    if (count > 32) {
        put_bits(sink, (bits >> 32) & ((uint64_t(1) << (count - 32)) - 1), count - 32);
        count = 32;
    }
    if (count) put_bits(sink, bits & ((uint64_t(1) << count) - 1), count);
    pending.partial = 0;
    pending.partial_count = 0;
}

// A newly non-zero value after `zeros` zeros: its run/size symbol and sign
// bit, then every pending correction bit; one put when they fit.
[[gnu::always_inline]] inline void put_newly_nonzero(bit_sink& sink, jpeg_output& output, block_coder_state& coder,
                                                     correction_bits& pending, const huffman_encode_table& ac_table,
                                                     int32_t zeros, bool positive) {
    int32_t symbol = zeros * 16 + 1;
    int32_t length = ac_table.code_length[symbol];
    int32_t count = pending.partial_count;
    if (length == 0 || pending.word_count || length + 1 + count > 57) [[unlikely]] {
        put_symbol_bits(sink, coder, ac_table, symbol, positive ? 1 : 0, 1);
        emit_correction_bits(sink, output, coder, pending);
        return;
    }
    uint64_t code = (uint64_t(ac_table.code[symbol]) << 1) | (positive ? 1 : 0);
    put_bits(sink, (code << count) | (pending.partial & positions_below(count)), length + 1 + count);
    pending.partial = 0;
    pending.partial_count = 0;
}

// AC refinement scan: newly non-zero coefficients (magnitude 1 at this bit)
// as run/size symbols with a sign bit, correction bits of the others held
// until the code that carries them. Always inline, so that the scan loop
// keeps the sink, the run and the pending bits in registers.
// The wide build (`wide`) takes its masks from AVX2 compares and its
// correction bits with bit extracts.
template <bool wide = false>
[[gnu::always_inline]] inline void encode_ac_refine(bit_sink& sink, jpeg_output& output, block_coder_state& coder,
                                                    correction_bits& pending, const huffman_encode_table& ac_table,
                                                    const int16_t* block, int32_t& eob_run, int32_t ss, int32_t se,
                                                    bool eob_rule) {
    uint64_t band = position_range(ss, se + 1);
    uint64_t nonzero;
    uint64_t newly;    // newly non-zero at this bit
    uint64_t earlier;  // non-zero before: correction bits (reversed in the wide build)
    uint64_t odd;      // the correction bits (reversed in the wide build)
#if defined(QEX_WIDE_LOOPS)
    if constexpr (wide) {
        refine_masks_wide masks = refine_masks_of_wide(block);
        nonzero = masks.nonzero & band;
        newly = masks.newly & band;
        earlier = masks.earlier_reversed;  // the appends take only positions of the band
        odd = masks.odd_reversed;
    } else
#endif
    {
        refine_masks masks = refine_masks_of(block);
        nonzero = masks.nonzero & band;
        newly = masks.newly & band;
        earlier = nonzero & ~newly;
        odd = masks.odd;
    }
    // End of band: just past the last newly non-zero coefficient.
    int32_t end = newly ? 64 - std::countl_zero(newly) : ss;

    if (newly) {
        if (eob_run > 0) {
            emit_eob_run(sink, coder, ac_table, eob_run);
            emit_correction_bits(sink, output, coder, pending);
        }
        // Zeros count toward the run; earlier non-zero coefficients neither
        // count nor break it. The sixteenth zero of a run writes ZRL, which
        // carries the correction bits gathered before it.
        int32_t pos = ss;
        do {
            int32_t k = std::countr_zero(newly);
            newly &= newly - 1;
            int32_t zeros = 0;
            if (k - pos < 16) [[likely]] {
                // Fewer than 16 positions: no ZRL.
                zeros = k - pos - append_band_bits<wide>(coder, pending, odd, earlier, pos, k);
            } else {
                uint64_t zero_positions = ~nonzero & position_range(pos, k);
                int32_t count = count_bits(zero_positions);
                while (zeros + count >= 16) {
                    int32_t q = nth_set_bit(zero_positions, 15 - zeros);
                    append_band_bits<wide>(coder, pending, odd, earlier, pos, q);
                    put_symbol(sink, coder, ac_table, 0xF0);
                    emit_correction_bits(sink, output, coder, pending);
                    zeros = 0;
                    pos = q + 1;
                    zero_positions &= position_range(pos, k);
                    count = count_bits(zero_positions);
                }
                append_band_bits<wide>(coder, pending, odd, earlier, pos, k);
                zeros += count;
            }
            put_newly_nonzero(sink, output, coder, pending, ac_table, zeros, block[k] > 0);
            pos = k + 1;
        } while (newly);
    }

    // The tail is covered by the end-of-band; only its correction bits remain.
    append_band_bits<wide>(coder, pending, odd, earlier, end, se + 1);
    if (end > se) return;

    // The run is written out at the table's longest run, and under the
    // recorded end-of-band rule also once its pending correction bits pass
    // libjpeg's limit.
    if (++eob_run == ac_table.max_eob_run ||
        (eob_rule && pending.word_count * 64 + pending.partial_count > correction_bit_limit)) [[unlikely]] {
        emit_eob_run(sink, coder, ac_table, eob_run);
        emit_correction_bits(sink, output, coder, pending);
    }
}
