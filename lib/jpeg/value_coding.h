// How a coefficient value travels as a category (its bit count) and extra
// bits, in both directions.
#pragma once
#include <bit>
#include <cstdint>

// Number of bits of |value|: 0 for 0, 16 for -32768.
inline int32_t category(int32_t value) {
    uint32_t magnitude = value < 0 ? uint32_t(-value) : uint32_t(value);
    return int32_t(std::bit_width(magnitude));
}

// Extra bits of value: the value itself when positive, value - 1 (that is
// value + 2^c - 1 in the low c bits) when negative; writers keep the low
// bits only.
inline uint32_t extra_bits(int32_t value) { return uint32_t(value + (value >> 31)); }

// The signed value of category s (1 to 16) from its extra bits.
inline int32_t extend_value(uint32_t bits, int32_t s) {
    int32_t value = int32_t(bits);
    return value + (((value - (1 << (s - 1))) >> 31) & (int32_t(~0u << s) + 1));
}
