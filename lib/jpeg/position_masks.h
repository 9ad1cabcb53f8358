// Masks of a block's coefficient positions (bit k for zigzag position k), as
// both coding directions of the refinement scans use them: ranges of
// positions, how many are set, and where the n-th set one lies. The counts
// do not rely on a popcount instruction being available to the compiler (on
// plain x86-64 the library fallback is a call).
#pragma once
#include <cstdint>

// Bits 0 .. n - 1 (0 <= n < 64).
inline uint64_t positions_below(int32_t n) { return (uint64_t(1) << n) - 1; }

// Bits k to 63 (0 <= k <= 64).
inline uint64_t positions_from(int32_t k) { return k < 64 ? ~uint64_t(0) << k : 0; }

// Bits first .. end - 1 (0 <= first, end <= 64); none when end <= first.
// Without a branch: refinement runs often end where they start.
inline uint64_t position_range(int32_t first, int32_t end) { return positions_from(first) & ~positions_from(end); }

// The set bits of each byte of x, in that byte.
inline uint64_t set_bits_per_byte(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Number of set bits.
inline int32_t count_bits(uint64_t x) { return int32_t((set_bits_per_byte(x) * 0x0101010101010101ull) >> 56); }

// Bit n (from 0) of a byte's set bits, for every byte: 8 when it has fewer.
struct byte_select_table {
    uint8_t bit[256][8];
};

constexpr byte_select_table make_byte_select_table() {
    byte_select_table table{};
    for (int32_t byte = 0; byte < 256; ++byte) {
        int32_t n = 0;
        for (int32_t i = 0; i < 8; ++i) table.bit[byte][i] = 8;
        for (int32_t i = 0; i < 8; ++i) {
            if (byte >> i & 1) table.bit[byte][n++] = uint8_t(i);
        }
    }
    return table;
}

inline constexpr byte_select_table byte_select = make_byte_select_table();

// The position of set bit n (counted from 0, from the lowest) of x; 64 when
// x has n or fewer set bits. Without branches on the bits: the runs of zeros
// of refinement scans are as random as the picture.
inline int32_t nth_set_bit(uint64_t x, int32_t n) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    // The running total of set bits up to each byte.
    uint64_t totals = set_bits_per_byte(x) * ones;
    // The bytes whose running total is at most n come before the bit.
    uint64_t at_most = ((uint64_t(n) * ones | highs) - totals) & highs;
    int32_t byte = int32_t(((at_most >> 7) * ones) >> 56);
    if (byte == 8) return 64;
    int32_t before = byte ? int32_t(totals >> (8 * byte - 8)) & 0xFF : 0;
    int32_t bit = byte_select.bit[(x >> (8 * byte)) & 0xFF][n - before];
    return 8 * byte + bit;
}
