// A JPEG file with embedded images, packed: compact format version 3, a
// wrapper around compact files. The file is coded as the compact file of its
// own bytes with every embedded image's range set to zero (the outer file:
// its structure is unchanged, and zstd makes the zeros nearly free), and
// each embedded image (packer/embedded_images.h) as a packed file of its own
// (a compact file of version 1, 2 or 3), their places recorded so that the
// rebuild is exact. The wrapper states the whole file's length and checksum.
//
// Layout, numbers little-endian:
//
//   offset size
//   0      4    magic 89 'Q' 'X' 'C' (the compact file's)
//   4      1    format version: 3
//   5      1    0
//   6      2    header length H: 40; later writers may append fields that
//               readers skip
//   8      8    length of the JPEG file
//   16     8    XXH3-64 of the JPEG file (seed 0)
//   24     4    image count N (1 to most_embedded_images)
//   28     4    length of the outer file's compact file
//   32     4    flags: none is defined; a reader refuses a file with one
//   36     4    0
//   H      16 per image, in rising order of offset and apart: u32 offset in
//               the JPEG file, u32 length, u32 length of its packed file or
//               2^31 + i: the same bytes as image i (an earlier one: a
//               thumbnail kept twice), u8 kind (packer/embedded_images.h),
//               3 bytes 0
//               the outer file's compact file (version 1 or 2)
//               the images' packed files, one after the other, to the end
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "packer/embedded_images.h"

constexpr size_t embedding_header_size = 40;
constexpr size_t embedding_entry_size = 16;
constexpr uint32_t embedding_known_flags = 0;

// Packed files hold packed files at most this deep (the outer file at 0):
// a thumbnail of an image after the end is found, and a hostile file cannot
// make the reader recurse without end.
constexpr int32_t most_embedding_depth = 3;

struct embedded_entry {
    uint32_t offset;
    uint32_t size;
    uint32_t packed_size;  // or embedded_repeat + the index of the earlier image it repeats
    embedded_kind kind;
};

constexpr uint32_t embedded_repeat = uint32_t(1) << 31;

struct embedding_layout {
    uint64_t jpeg_size;
    uint64_t jpeg_hash;
    std::vector<embedded_entry> entries;
    const uint8_t* outer;  // the outer file's compact file
    size_t outer_size;
    const uint8_t* packed;  // the images' packed files, one after the other
};

// True when the bytes start as a compact file of version 3.
bool looks_like_embedding_file(const uint8_t* data, size_t size);

// Reads and checks the layout: the images in rising order, apart, inside
// the JPEG file; the packed files filling the file exactly. A failure's
// message is one sentence, static: status_unsupported for a flag this reader
// does not know, status_damaged for everything else.
status read_embedding_layout(const uint8_t* data, size_t size, embedding_layout& layout);

// Appends the file: the header and table of `entries`, the outer file's
// compact file, then the images' packed files.
void write_embedding_file(uint64_t jpeg_size, uint64_t jpeg_hash, const std::vector<embedded_entry>& entries,
                          const std::vector<uint8_t>& outer, const std::vector<std::vector<uint8_t>>& packed,
                          std::vector<uint8_t>& out);
