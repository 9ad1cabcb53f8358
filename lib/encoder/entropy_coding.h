// Helpers shared by the block encoders and the scan driver: symbol puts,
// masks of block positions, and the record of what the block encoders keep
// beside the bit sink (the first fault, the pending correction words).
#pragma once
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 takes the intrinsics' deliberately undefined operands (an
// unmasked AVX-512 operation's pass-through value) for uninitialised
// variables once they are inlined; the warning's place is in the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
// The scan loops have a second build for processors with AVX2, BMI1/BMI2
// and POPCNT (see encoder_path.h); the helpers only that build calls carry
// this target.
#define QEX_WIDE_LOOPS 1
#define QEX_WIDE_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
// A third build for processors with AVX-512 (foundation, byte/word, vector
// length, conflict, doubleword/quadword, byte permutes and byte compress)
// besides the wide build's instructions; its sequential blocks are coded in
// registers (see sequential_block_avx512.h).
#define QEX_AVX512_LOOPS 1
#define QEX_AVX512_TARGET                                                                                         \
    __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512cd,avx512dq,avx512vbmi," \
                          "avx512vbmi2")))
#endif

#include "encoder/bit_sink.h"
#include "jpeg/huffman_code.h"
#include "jpeg/position_masks.h"
#include "jpeg/value_coding.h"

// What the block encoders keep beside the bit sink, one record per thread
// that codes: the first fault met while coding a scan (a value or run that
// the tables cannot express, or no memory), null when none (the block
// encoders return nothing, so they leave the message here and the scan
// driver turns it into a failed conversion); and the whole 64-bit words of
// correction bits a refinement scan holds (kept for the next scan).
struct block_coder_state {
    const char* fault;
    uint64_t* correction_words;
    int32_t correction_capacity;
};

// Frees the correction words; the record is empty afterwards.
void free_block_coder_state(block_coder_state& coder);

// Keeps the first fault of the scan.
__attribute__((noinline, cold)) void set_encoder_fault(block_coder_state& coder, const char* message);

inline constexpr const char* fault_coefficient_range = "coefficient out of range";
inline constexpr const char* fault_eob_run = "end-of-band run cannot be coded";
inline constexpr const char* fault_missing_code = "symbol without a Huffman code";

// A Huffman table prepared for coding values: per symbol, its code shifted
// left by the size of its extra bits (an AC run/size symbol s: s & 15; a DC
// symbol: the symbol) in bits 8 and up and the length of code and extra bits
// in bits 0 to 6; bit 7 set when the symbol has no code (its length is then
// 1, so that no put is empty). A value then costs
// one look-up, and faults are gathered without a branch. The 16 entries past
// 255 are what an AC size of 16 (the value -32768) reaches.
//
// An AC table also holds, per run (0 to 15) and small value v
// (-small_value_limit <= v < small_value_limit, not 0), the whole code of
// the value in the same form: the code, shifted left by the size, with the
// extra bits of v in the low bits. The values of real blocks are nearly all
// small, so that a value usually costs one look-up by run and value.
constexpr int32_t small_value_limit = 64;
constexpr int32_t small_value_row = 2 * small_value_limit;

//
// For the AVX-512 block coder, an AC table also holds per run/size symbol
// its code's low byte, high byte and length (0: no code) as byte planes,
// which registers hold whole.
struct coding_table {
    uint64_t entries[256 + 16];
    uint32_t small_values[16 * small_value_row];
    uint8_t vector_code_low[256];
    uint8_t vector_code_high[256];
    uint8_t vector_code_lengths[256];
};

constexpr uint64_t coding_missing_code = 0x80;

void make_coding_table(const huffman_encode_table& table, bool dc, coding_table& coding);

// A symbol without a code fails the conversion; one bit stands for it, so
// that no put is empty.
[[gnu::always_inline]] inline void put_symbol(bit_sink& sink, block_coder_state& coder, const huffman_encode_table& table,
                                              int32_t symbol) {
    int32_t length = table.code_length[symbol];
    if (length == 0) [[unlikely]] set_encoder_fault(coder, fault_missing_code);
    put_bits(sink, table.code[symbol], length | (length == 0));
}

// A symbol followed by `count` (0 to 16) low bits of `bits`, in one put: the
// same bits as putting the code and then the extra bits.
[[gnu::always_inline]] inline void put_symbol_bits(bit_sink& sink, block_coder_state& coder,
                                                   const huffman_encode_table& table, int32_t symbol, uint32_t bits,
                                                   int32_t count) {
    int32_t length = table.code_length[symbol];
    if (length == 0) [[unlikely]] set_encoder_fault(coder, fault_missing_code);
    uint64_t low = bits & ((uint64_t(1) << count) - 1);
    put_bits(sink, (uint64_t(table.code[symbol]) << count) | low, length + count + (length + count == 0));
}

// Bit k set for every non-zero value among block[0 .. 63].
inline uint64_t nonzero_mask(const int16_t* block) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int32_t k = 0; k < 64; k += 16) {
        __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k)), zero);
        __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k + 8)), zero);
        zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)))) << k;
    }
    return ~zeros;
#else
    uint64_t mask = 0;
    for (int32_t k = 0; k < 64; ++k) mask |= uint64_t(block[k] != 0) << k;
    return mask;
#endif
}

#if defined(QEX_WIDE_LOOPS)
// nonzero_mask with AVX2: sixteen values per compare.
QEX_WIDE_TARGET inline uint64_t nonzero_mask_wide(const int16_t* block) {
    const __m256i zero = _mm256_setzero_si256();
    uint64_t zeros = 0;
    for (int32_t k = 0; k < 64; k += 32) {
        __m256i low = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k)), zero);
        __m256i high = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k + 16)), zero);
        // Packing works within 128-bit lanes; the permute puts the bytes back in position order.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
        zeros |= uint64_t(uint32_t(_mm256_movemask_epi8(packed))) << k;
    }
    return ~zeros;
}
#endif

// What a refinement block is coded from, bit k for position k: the non-zero
// values, those that are 1 or -1 (newly non-zero at this bit) and the odd
// ones (the correction bit of a value non-zero before is its lowest bit).
struct refine_masks {
    uint64_t nonzero;
    uint64_t newly;
    uint64_t odd;
};

inline refine_masks refine_masks_of(const int16_t* block) {
    refine_masks masks{0, 0, 0};
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i minus_one = _mm_set1_epi16(-1);
    for (int32_t k = 0; k < 64; k += 16) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k + 8));
        __m128i low_zero = _mm_cmpeq_epi16(low, zero);
        __m128i high_zero = _mm_cmpeq_epi16(high, zero);
        __m128i low_hits = _mm_or_si128(_mm_cmpeq_epi16(low, one), _mm_cmpeq_epi16(low, minus_one));
        __m128i high_hits = _mm_or_si128(_mm_cmpeq_epi16(high, one), _mm_cmpeq_epi16(high, minus_one));
        // The lowest bit moved to the sign, which packing keeps.
        __m128i odd = _mm_packs_epi16(_mm_slli_epi16(low, 15), _mm_slli_epi16(high, 15));
        masks.nonzero |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low_zero, high_zero)))) << k;
        masks.newly |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low_hits, high_hits)))) << k;
        masks.odd |= uint64_t(uint32_t(_mm_movemask_epi8(odd))) << k;
    }
    masks.nonzero = ~masks.nonzero;
#else
    for (int32_t k = 0; k < 64; ++k) {
        masks.nonzero |= uint64_t(block[k] != 0) << k;
        masks.newly |= uint64_t(block[k] == 1 || block[k] == -1) << k;
        masks.odd |= uint64_t(block[k] & 1) << k;
    }
#endif
    return masks;
}

#if defined(QEX_WIDE_LOOPS)
// refine_masks_of with AVX2, for the wide build's refinement coder: the
// non-zero and newly non-zero values in position order (bit k for position
// k), and the two masks the correction bits are taken from in reversed
// order (bit 63 - k for position k): the values non-zero before this bit
// (magnitude 2 or more) and the odd ones. In reversed order a bit extract
// (pext) gives a group of correction bits with the lowest position as the
// most significant bit, the order they are written in.
struct refine_masks_wide {
    uint64_t nonzero;
    uint64_t newly;
    uint64_t earlier_reversed;
    uint64_t odd_reversed;
};

QEX_WIDE_TARGET inline refine_masks_wide refine_masks_of_wide(const int16_t* block) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i minus_one = _mm256_set1_epi16(-1);
    // Reverses the eight bytes of each 64-bit lane.
    const __m256i reverse_bytes = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                                   2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    refine_masks_wide masks{0, 0, 0, 0};
    uint64_t zeros = 0;
    for (int32_t k = 0; k < 64; k += 32) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k + 16));
        __m256i low_zero = _mm256_cmpeq_epi16(low, zero);
        __m256i high_zero = _mm256_cmpeq_epi16(high, zero);
        __m256i low_hits = _mm256_or_si256(_mm256_cmpeq_epi16(low, one), _mm256_cmpeq_epi16(low, minus_one));
        __m256i high_hits = _mm256_or_si256(_mm256_cmpeq_epi16(high, one), _mm256_cmpeq_epi16(high, minus_one));
        // Packing works within 128-bit lanes: the 64-bit lanes hold positions
        // k + 0..7, k + 16..23, k + 8..15 and k + 24..31.
        __m256i packed_zeros = _mm256_packs_epi16(low_zero, high_zero);
        __m256i packed_hits = _mm256_packs_epi16(low_hits, high_hits);
        // Zero or newly non-zero: no correction bit. The lowest bit moved to
        // the sign, which packing keeps.
        __m256i settled = _mm256_or_si256(packed_zeros, packed_hits);
        __m256i odd = _mm256_packs_epi16(_mm256_slli_epi16(low, 15), _mm256_slli_epi16(high, 15));
        zeros |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed_zeros, 0xD8)))) << k;
        masks.newly |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed_hits, 0xD8)))) << k;
        // Reversed: the 64-bit lanes in the order k + 24..31, 16..23, 8..15,
        // 0..7, then the bytes of each lane reversed; positions k .. k + 31
        // land on bits 63 - k down to 32 - k.
        __m256i settled_reversed = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(settled, 0x27), reverse_bytes);
        __m256i odd_reversed = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(odd, 0x27), reverse_bytes);
        masks.earlier_reversed |= uint64_t(~uint32_t(_mm256_movemask_epi8(settled_reversed))) << (32 - k);
        masks.odd_reversed |= uint64_t(uint32_t(_mm256_movemask_epi8(odd_reversed))) << (32 - k);
    }
    masks.nonzero = ~zeros;
    return masks;
}
#endif

#if defined(QEX_WIDE_LOOPS)
// Positions first .. end - 1 (0 <= first, end <= 64) in reversed order (bit
// 63 - k for position k), with BMI2: no branch. None when end <= first.
QEX_WIDE_TARGET inline uint64_t reversed_position_range(int32_t first, int32_t end) {
    return _bzhi_u64(~uint64_t(0), uint32_t(64 - first)) & ~_bzhi_u64(~uint64_t(0), uint32_t(64 - end));
}
#endif

// Masks of the low 0 to 16 bits.
inline constexpr uint32_t low_bits_mask[17] = {0,     1,     3,     7,     15,    31,    63,     127,   255,
                                               511,   1023,  2047,  4095,  8191,  16383, 32767, 65535};

// A symbol of a coding table with its extra bits (`size` of them, already
// masked); gathers the entry's fault bit into `faults`.
inline uint64_t put_coded(bit_sink& sink, const coding_table& table, int32_t symbol, uint32_t extra,
                          uint64_t& faults) {
    uint64_t entry = table.entries[symbol];
    faults |= entry;
    return put_bits(sink, (entry >> 8) | extra, int32_t(entry & 0x7F));
}

// Turns the faults gathered over a block into the encoder's fault.
inline void take_faults(block_coder_state& coder, uint64_t faults, int32_t sizes) {
    if (faults & coding_missing_code) [[unlikely]] set_encoder_fault(coder, fault_missing_code);
    // A size of 16: -32768, which run/size symbols cannot express.
    if (sizes & 16) [[unlikely]] set_encoder_fault(coder, fault_coefficient_range);
}

// The code and extra bits of a value (not 0) after a run of fewer than 16
// zeros: the bits in the low end of the result, their count in `length`.
inline uint64_t coded_value(const coding_table& table, int32_t run, int32_t value, int32_t& length,
                            uint64_t& faults, int32_t& sizes) {
    int32_t sign = value >> 31;
    uint32_t magnitude = uint32_t((value ^ sign) - sign);
    int32_t size = (31 ^ __builtin_clz(magnitude)) + 1;
    sizes |= size;
    uint64_t entry = table.entries[run * 16 + size];
    faults |= entry;
    length = int32_t(entry & 0x7F);
    return (entry >> 8) | (uint32_t(value + sign) & low_bits_mask[size]);
}

// The code of a small value after a run of fewer than 16 zeros, from the
// table's small values: false when the run or the value is too large.
inline bool small_coded_value(const coding_table& table, int32_t run, int32_t value, uint64_t& bits,
                              int32_t& length, uint64_t& faults) {
    uint32_t index = uint32_t(value + small_value_limit);
    if ((uint32_t(run) >= 16) | (index >= uint32_t(small_value_row))) return false;
    uint32_t entry = table.small_values[uint32_t(run) * small_value_row + index];
    faults |= entry;
    length = int32_t(entry & 0x7F);
    bits = entry >> 8;
    return true;
}

// Codes the values at the positions set in `nonzero` as run/size symbols,
// with a ZRL for every 16 zeros before one; runs count from position
// last + 1. Visits the non-zero positions only, two at a time: the codes of
// two small values go into one put (at most 44 bits). Returns the last
// position.
inline int32_t put_run_sizes(bit_sink& sink, block_coder_state& coder, const coding_table& table,
                             const int16_t* block, uint64_t nonzero, int32_t last) {
    uint64_t faults = 0;
    int32_t sizes = 0;
    while (nonzero) {
        int32_t k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int32_t run = k - last - 1;
        last = k;
        int32_t length = 0;
        uint64_t bits = 0;
        if (!small_coded_value(table, run, block[k], bits, length, faults)) [[unlikely]] {
            while (run >= 16) {
                put_coded(sink, table, 0xF0, 0, faults);
                run -= 16;
            }
            bits = coded_value(table, run, block[k], length, faults, sizes);
            put_bits(sink, bits, length);
            continue;
        }
        if (nonzero) {
            int32_t next = std::countr_zero(nonzero);
            int32_t next_length = 0;
            uint64_t next_bits = 0;
            if (small_coded_value(table, next - last - 1, block[next], next_bits, next_length, faults)) [[likely]] {
                nonzero &= nonzero - 1;
                last = next;
                put_bits(sink, (bits << next_length) | next_bits, length + next_length);
                continue;
            }
        }
        put_bits(sink, bits, length);
    }
    take_faults(coder, faults, sizes);
    return last;
}
