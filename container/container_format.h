// The coefficient container, version 24: its signature, version, tags and
// number encoding. The converter's reader, the container view, the writer
// and the tests take them from here.
//
//   2 bytes   signature (never examined by the converter)
//   1 byte    version
//   "HDR" + u32 length + the JPEG header segments
//   per frame component: "CMP" + 1 byte + 64 arrays of int16, one value per
//             block of the component's padded block grid
//   "PAD" + 1 byte: the padding bit (the byte may be missing)
//   any number of "FRS"/"GRB" + u32 length + bytes: extra restart markers
//             after each scan; bytes after the end of the image
// Numbers are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint8_t container_signature[2] = {'T', 'C'};
constexpr uint8_t container_version = 24;

constexpr size_t container_tag_size = 3;
constexpr char tag_header[] = "HDR";
constexpr char tag_component[] = "CMP";
constexpr char tag_padding[] = "PAD";
constexpr char tag_extra_restarts[] = "FRS";
constexpr char tag_trailing[] = "GRB";

// The most scans one image may have, in a container and in a JPEG file the
// packer takes: far more than any encoder writes (libjpeg's progressive
// script has 10; a script with a scan for every band and bit of three
// components stays below this), so that a small file cannot buy unbounded
// work with scans.
constexpr int32_t container_max_scans = 500;

// Bytes before the header: signature, version, "HDR", header length.
constexpr size_t container_prefix_size = 2 + 1 + container_tag_size + 4;

inline bool tag_is(const void* bytes, const char* tag) { return std::memcmp(bytes, tag, container_tag_size) == 0; }

inline void put_u32_le(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

inline uint32_t get_u32_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
