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
//   then, only for a file that needs them, the recorded facts (each at most
//   once, written in this order):
//   "EOB" + u32 1 + the end-of-band rule of AC refinement scans
//   "GAP" + u32 length + pieces: bytes that stand before a header segment
//   "RSD" + u32 length + pieces: the entropy-coded data of a scan, kept raw
//   "CUT" + u32 length + u32 units + u32 kept + tail bytes: a file cut short
// A piece is u32 index + u32 size + size bytes; the indices of a block rise.
//
// A file that no such container can express is kept whole:
//   2 bytes signature, 1 byte version, "JPG" + u32 length + the file's bytes
// and nothing after them.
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
constexpr char tag_eob_rule[] = "EOB";
constexpr char tag_gaps[] = "GAP";
constexpr char tag_raw_scans[] = "RSD";
constexpr char tag_cut[] = "CUT";
constexpr char tag_whole_file[] = "JPG";

// The end-of-band rule byte of "EOB". libjpeg's progressive encoder holds the
// correction bits of an AC refinement scan's pending end-of-band run in a
// buffer of 1,000 bits and writes the run out after any block that leaves
// more than 1,000 - 64 + 1 = 937 bits pending, so that the next block cannot
// overflow it; with this rule the rebuild does the same.
constexpr uint8_t eob_rule_correction_bit_limit = 1;
constexpr int32_t correction_bit_limit = 937;

// A gap is written before header segment `index` (after the segment before
// it and that segment's scan data); index = the number of header segments
// puts it before the end-of-image marker. A raw scan's index counts the
// header's scans from 0.
// "CUT": the last scan of the header codes only its first `units` units
// (cut_all_units: all of them); the file is the first `kept` bytes of the
// rebuild (cut_keep_all: all of them) followed by the tail bytes.
constexpr uint32_t cut_all_units = 0xFFFFFFFFu;
constexpr uint32_t cut_keep_all = 0xFFFFFFFFu;
constexpr size_t piece_prefix_size = 8;
constexpr size_t cut_prefix_size = 8;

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

// The same for the 16- and 64-bit numbers of the compact file and the
// stream format.
inline void put_u16_le(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline uint32_t get_u16_le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline void put_u64_le(uint8_t* p, uint64_t value) {
    put_u32_le(p, uint32_t(value));
    put_u32_le(p + 4, uint32_t(value >> 32));
}

inline uint64_t get_u64_le(const uint8_t* p) { return uint64_t(get_u32_le(p)) | uint64_t(get_u32_le(p + 4)) << 32; }
