// The coefficient container, version 24: the constants that the packer writes
// and the inspector reads.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t container_signature[2] = {'T', 'C'};  // never examined by the converter
constexpr uint8_t container_version = 24;

// Bytes before the header: signature, version, "HDR", header length.
constexpr size_t container_prefix_size = 2 + 1 + 3 + 4;

inline void put_u32_le(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

inline uint32_t get_u32_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
