// The sequential block coder of the AVX-512 build: a block's 64 values stay
// in two registers. The non-zero values' positions are packed by one
// compress, the runs come from neighbouring positions, the sizes from
// leading-zero counts, and the codes of all the block's run/size symbols
// from byte permutes over the table's code bytes (two registers per 128
// entries). Each symbol's code and extra bits are joined in a 32-bit lane,
// two symbols in a 64-bit lane, and eight pairs at a time are laid out as a
// bit stream in registers and written by one 64-byte store (write_pairs).
// The 0xFF test of the stuffing is made on the registers too. ZRL symbols
// are placed among the values as symbols of their own. A block that holds a
// value the symbols cannot express (-32768) or a symbol without a code goes
// to the scalar coder, which writes the same bits and raises the same
// faults.
#pragma once
#include <cstdint>

#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"

#if defined(QEX_AVX512_LOOPS)

namespace avx512_block {

// The low 32 bits of each 64-bit lane.
QEX_AVX512_TARGET inline __m512i even_dwords(__m512i v) { return _mm512_maskz_mov_epi32(0x5555, v); }

// The table's entries for the run/size symbols in `rs` (one per byte).
QEX_AVX512_TARGET inline __m512i look_up(const uint8_t* plane, __m512i rs) {
    __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(plane), rs, _mm512_loadu_si512(plane + 64));
    __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(plane + 128), rs, _mm512_loadu_si512(plane + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(rs), low, high);
}

// The symbols of 16 lanes joined in pairs: per 64-bit lane the bits of two
// symbols (the first one above) and in its low 32 bits of `lengths` their
// length. `codes`, `extras` 16-bit; `sizes`, `code_lengths` 8-bit.
QEX_AVX512_TARGET inline void join_pairs(__m256i codes, __m256i extras, __m128i sizes, __m128i code_lengths,
                                         __m512i& pairs, __m512i& lengths) {
    __m512i size = _mm512_cvtepu8_epi32(sizes);
    __m512i code = _mm512_cvtepu16_epi32(codes);
    __m512i extra = _mm512_andnot_si512(_mm512_sllv_epi32(_mm512_set1_epi32(-1), size), _mm512_cvtepu16_epi32(extras));
    __m512i bits = _mm512_or_si512(_mm512_sllv_epi32(code, size), extra);
    __m512i length = _mm512_add_epi32(_mm512_cvtepu8_epi32(code_lengths), size);
    __m512i second_length = _mm512_srli_epi64(length, 32);
    pairs = _mm512_or_si512(_mm512_sllv_epi64(even_dwords(bits), second_length), _mm512_srli_epi64(bits, 32));
    lengths = _mm512_add_epi32(length, second_length);
}

// Writes eight pairs of symbols (`pairs`: per 64-bit lane up to 64 bits,
// `lengths` their count, 0 past the last pair) after the bits the sink
// holds, as puts would, with one 64-byte store. The pairs are first laid
// out as a stream of their own: each pair's place is the sum of the lengths
// before it; the pairs that start in the same 64-bit word are summed into
// it (their bits do not overlap) by prefix sums taken at the last pair of
// each word, and a pair that crosses into the next word adds its low bits
// there. Only then is the stream shifted behind the held bits, so that the
// work of one write hardly waits for the one before.
//
// Returns true when a completed byte may be 0xFF (then the bytes are
// stuffed from memory as usual); the test is made on the registers, so that
// the stuffing check never reads what the vector store has just written.
QEX_AVX512_TARGET inline bool write_pairs(bit_sink& sink, __m512i pairs, __m512i lengths) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i sixty_four = _mm512_set1_epi64(64);
    // Inclusive prefix sums of the lengths.
    __m512i ends = _mm512_add_epi64(lengths, _mm512_alignr_epi64(lengths, zero, 7));
    ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 6));
    ends = _mm512_add_epi64(ends, _mm512_alignr_epi64(ends, zero, 4));
    const __m512i starts = _mm512_sub_epi64(ends, lengths);
    const __m512i offsets = _mm512_and_si512(starts, _mm512_set1_epi64(63));
    const __m512i words = _mm512_srli_epi64(starts, 6);
    // The pair's bits in its word, and those that cross into the next one
    // (shifts of 64 or more give zero).
    const __m512i first = _mm512_srlv_epi64(_mm512_sllv_epi64(pairs, _mm512_sub_epi64(sixty_four, lengths)), offsets);
    const __m512i crossing = _mm512_sllv_epi64(
        pairs, _mm512_sub_epi64(_mm512_sub_epi64(_mm512_add_epi64(sixty_four, sixty_four), offsets), lengths));
    __m512i sums = _mm512_add_epi64(first, _mm512_alignr_epi64(first, zero, 7));
    sums = _mm512_add_epi64(sums, _mm512_alignr_epi64(sums, zero, 6));
    sums = _mm512_add_epi64(sums, _mm512_alignr_epi64(sums, zero, 4));
    // The last pair of each word: the next one starts in a later word.
    const __mmask8 last = _mm512_cmpneq_epi64_mask(words, _mm512_alignr_epi64(_mm512_set1_epi64(-1), words, 1));
    // Per word of the stream: the sums at its last pair, the words past the
    // last one holding the whole sum (so that they add nothing).
    const __m512i all = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), sums);
    const __m512i word_sums = _mm512_mask_compress_epi64(all, last, sums);
    const __m512i carried = _mm512_maskz_compress_epi64(last, crossing);
    const __m512i stream = _mm512_add_epi64(_mm512_sub_epi64(word_sums, _mm512_alignr_epi64(word_sums, zero, 7)),
                                            _mm512_alignr_epi64(carried, zero, 7));
    const __m512i before = _mm512_alignr_epi64(stream, zero, 7);
    // The stream's length, and its last 64 bits (fewer when it is shorter).
    const uint64_t length =
        uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(_mm512_permutexvar_epi64(_mm512_set1_epi64(7), ends))));
    const __m512i end_offset = _mm512_set1_epi64(int64_t(length & 63));
    const __m512i tails = _mm512_or_si512(_mm512_srlv_epi64(stream, _mm512_sub_epi64(sixty_four, end_offset)),
                                          _mm512_sllv_epi64(before, end_offset));
    const uint64_t tail = uint64_t(_mm_cvtsi128_si64(
        _mm512_castsi512_si128(_mm512_permutexvar_epi64(_mm512_set1_epi64(int64_t(length >> 6)), tails))));

    // Behind the held bits: the stream moved right by their count, and its
    // first byte, which they share, written again by a scalar store. The
    // held bits never enter the vector registers: the stream's work does not
    // wait for the write before it.
    const int32_t held = sink.count;
    const __m512i held_count = _mm512_set1_epi64(held);
    const __m512i placed = _mm512_or_si512(_mm512_srlv_epi64(stream, held_count),
                                           _mm512_sllv_epi64(before, _mm512_sub_epi64(sixty_four, held_count)));
    const __m512i byte_order = _mm512_set_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                                                0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                                                0x08090A0B0C0D0E0F, 0x0001020304050607);
    const __m512i bytes = _mm512_shuffle_epi8(placed, byte_order);
    _mm512_storeu_si512(sink.out, bytes);
    const uint64_t head = uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(stream)));
    const uint8_t first_byte = uint8_t((sink.bits << (8 - held)) | (head >> (56 + held)));
    sink.out[0] = first_byte;
    const uint64_t total = uint64_t(held) + length;
    // The bytes completed: the first one, then those after it.
    const uint64_t completed = total >> 3;
    const uint64_t ff_bytes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(char(0xFF))) &
                              _bzhi_u64(~uint64_t(1), uint32_t(completed));
    const bool ff = ff_bytes != 0 || (completed != 0 && first_byte == 0xFF);
    sink.out += total >> 3;
    sink.count = int32_t(total & 7);
    // The last bits put, as a put leaves them.
    // No branch: the length is known late, and either way is common.
    const uint64_t kept = (sink.bits << (length & 63)) & (uint64_t(0) - uint64_t(length < 64));
    sink.bits = kept | tail;
    return ff;
}

// The bit widths of the magnitudes of 32 16-bit values (16 for -32768),
// from a 32-bit leading-zero count of each half.
QEX_AVX512_TARGET inline __m512i sizes_of(__m512i values) {
    const __m512i thirty_two = _mm512_set1_epi32(32);
    __m512i magnitude = _mm512_abs_epi16(values);
    __m512i first =
        _mm512_sub_epi32(thirty_two, _mm512_lzcnt_epi32(_mm512_and_si512(magnitude, _mm512_set1_epi32(0xFFFF))));
    __m512i second = _mm512_sub_epi32(thirty_two, _mm512_lzcnt_epi32(_mm512_srli_epi32(magnitude, 16)));
    return _mm512_or_si512(first, _mm512_slli_epi32(second, 16));
}

}  // namespace avx512_block

// A sequential block (position 0 is not read; the DC difference is given
// apart), the same bits as encode_block_sequential.
QEX_AVX512_TARGET inline void encode_block_sequential_avx512(bit_sink& sink, block_coder_state& coder,
                                                             const coding_table& dc_table,
                                                             const coding_table& ac_table, int32_t dc_difference,
                                                             const int16_t* block) {
    using namespace avx512_block;
    const __m512i low = _mm512_loadu_si512(block);
    const __m512i high = _mm512_loadu_si512(block + 32);
    const uint64_t nonzero =
        ((uint64_t(_mm512_test_epi16_mask(high, high)) << 32) | _mm512_test_epi16_mask(low, low)) & ~uint64_t(1);
    // Every 16 zeros before a value are a ZRL. Each ZRL stands at the 16th
    // zero of its stretch, where it is coded as any symbol is: run 15,
    // size 0 (the symbol 0xF0). `full` has bit j when positions j to j + 15
    // are zero; a stretch starts after a value (or the DC position) and
    // needs one ZRL per full 16 positions, before the last value only.
    const uint64_t zeros = ~(nonzero | 1);
    uint64_t full = zeros & (zeros >> 1);
    full &= full >> 2;
    full &= full >> 4;
    full &= full >> 8;
    const uint64_t first_zrl = full & zeros & ((nonzero | 1) << 1);
    const uint64_t second_zrl = full & (first_zrl << 16);
    const uint64_t third_zrl = full & (second_zrl << 16);
    const uint64_t symbol_positions =
        nonzero | (((first_zrl | second_zrl | third_zrl) << 15) &
                   _bzhi_u64(~uint64_t(0), uint32_t(63 - __builtin_clzll(nonzero | 1))));
    const int32_t n = int32_t(_mm_popcnt_u64(symbol_positions));
    // The end of block follows unless position 63 holds a value.
    const int32_t symbols = n + int32_t(~nonzero >> 63);

    // The low byte of each 16-bit lane of two registers, in order.
    const __m512i even_bytes = _mm512_set_epi8(
        126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90, 88, 86, 84, 82, 80,
        78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24,
        22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i sizes = _mm512_permutex2var_epi8(sizes_of(low), even_bytes, sizes_of(high));
    const __m512i iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                         44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25,
                                         24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                         3, 2, 1, 0);
    // Per symbol (byte lane i for the i-th value): position, size, run.
    __m512i positions = _mm512_maskz_compress_epi8(symbol_positions, iota);
    __m512i value_sizes = _mm512_maskz_compress_epi8(symbol_positions, sizes);
    const __m512i before = _mm512_maskz_permutexvar_epi8(~uint64_t(1), _mm512_sub_epi8(iota, _mm512_set1_epi8(1)),
                                                         positions);
    const __m512i runs = _mm512_sub_epi8(_mm512_sub_epi8(positions, before), _mm512_set1_epi8(1));
    const uint64_t values = _bzhi_u64(~uint64_t(0), uint32_t(n));
    const uint64_t lanes = _bzhi_u64(~uint64_t(0), uint32_t(symbols));
    // No run is 16 or more now; a size of 16 is -32768.
    const __m512i fifteen = _mm512_set1_epi8(15);
    uint64_t rare = _mm512_mask_cmpgt_epu8_mask(values, _mm512_or_si512(runs, value_sizes), fifteen);
    // run * 16 + size; the end of block is symbol 0, past the values.
    const __m512i rs = _mm512_maskz_mov_epi8(
        values, _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(runs, 4), _mm512_set1_epi8(char(0xF0))),
                                value_sizes));
    __m512i code_lengths = _mm512_maskz_mov_epi8(lanes, look_up(ac_table.vector_code_lengths, rs));
    rare |= _mm512_mask_cmpeq_epi8_mask(lanes, code_lengths, _mm512_setzero_si512());
    // Past the symbols every lane is zero: the last pair may hold one.
    __m512i code_low = _mm512_maskz_mov_epi8(lanes, look_up(ac_table.vector_code_low, rs));
    __m512i code_high = _mm512_maskz_mov_epi8(lanes, look_up(ac_table.vector_code_high, rs));
    // Extra bits: the value, less one when negative.
    const __m512i extra_low = _mm512_add_epi16(low, _mm512_srai_epi16(low, 15));
    const __m512i extra_high = _mm512_add_epi16(high, _mm512_srai_epi16(high, 15));
    // Codes as 16-bit lanes: low byte from code_low, high byte from code_high.
    const __m512i interleave = _mm512_set_epi8(
        95, 31, 94, 30, 93, 29, 92, 28, 91, 27, 90, 26, 89, 25, 88, 24, 87, 23, 86, 22, 85, 21, 84, 20, 83, 19, 82, 18,
        81, 17, 80, 16, 79, 15, 78, 14, 77, 13, 76, 12, 75, 11, 74, 10, 73, 9, 72, 8, 71, 7, 70, 6, 69, 5, 68, 4, 67, 3,
        66, 2, 65, 1, 64, 0);

    if (rare) [[unlikely]] {
        encode_block_sequential(sink, coder, dc_table, ac_table, dc_difference, block, nonzero);
        return;
    }
    // The DC difference; its completed bytes are the top ones of the word
    // written (the others are zero), tested in the register.
    bool ff = (ff_trace(put_dc_difference(sink, coder, dc_table, dc_difference)) & 0x8080808080808080ull) != 0;
    // Symbols 0 to 31, then 32 to 63 (moved down to lanes 0 to 31); each
    // half of a group is eight pairs.
    for (int32_t first = 0; first < symbols; first += 32) {
        __m512i codes = _mm512_permutex2var_epi8(code_low, interleave, code_high);
        __m512i extras =
            _mm512_permutex2var_epi16(extra_low, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(positions)), extra_high);
        __m512i pairs, lengths;
        join_pairs(_mm512_castsi512_si256(codes), _mm512_castsi512_si256(extras), _mm512_castsi512_si128(value_sizes),
                   _mm512_castsi512_si128(code_lengths), pairs, lengths);
        ff |= write_pairs(sink, pairs, even_dwords(lengths));
        if (first + 16 >= symbols) break;
        join_pairs(_mm512_extracti64x4_epi64(codes, 1), _mm512_extracti64x4_epi64(extras, 1),
                   _mm512_extracti32x4_epi32(value_sizes, 1), _mm512_extracti32x4_epi32(code_lengths, 1), pairs,
                   lengths);
        ff |= write_pairs(sink, pairs, even_dwords(lengths));
        const __m512i zero = _mm512_setzero_si512();
        positions = _mm512_alignr_epi64(zero, positions, 4);
        value_sizes = _mm512_alignr_epi64(zero, value_sizes, 4);
        code_lengths = _mm512_alignr_epi64(zero, code_lengths, 4);
        code_low = _mm512_alignr_epi64(zero, code_low, 4);
        code_high = _mm512_alignr_epi64(zero, code_high, 4);
    }
    // Nothing to stuff: the scan loop's check finds an empty range.
    if (!ff) sink.checked = sink.out;
}

#endif
