// One JPEG file of a stream as the model codes it: packed into a compact file
// with the same steps and the same proof as `qex pack` (the container
// rebuilds the file, the compact file gives the container back), and the
// JPEG file made again from that compact file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compact/compact_context.h"
#include "compact/container_buffer.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

// What packing and rebuilding JPEG files takes, kept from one file to the
// next: the conversion (its buffers and helper threads), the compact
// coding (models, rooms; on the conversion's helpers), the container the
// packer writes, the container a compact file decodes into when its bands
// cannot feed the rebuild. One per thread that works on chunks. A zeroed
// record is ready to use.
struct piece_context {
    conversion_context conversion;
    compact_context compact;
    container_storage packed;
    container_buffer decoded;
};

// Gives back everything the context holds (it may be used again).
void free_piece_context(piece_context& context);

// Gives back what the context keeps from one file to the next but its
// helper threads (container, rebuilt file, band rooms), so that an idle
// worker holds no file's memory.
void release_piece_memory(piece_context& context);

// Packs the JPEG file into `packed` at the compact `level`
// (compact/compact_level.h) on `threads` threads (the calling one and
// helpers; the bytes do not depend on it). False, with a reason (static),
// when it does not pack or when the packer keeps it whole (a compact file of
// a whole file is zstd, which the chunk does as well).
bool pack_jpeg_piece(piece_context& context, const uint8_t* jpeg, size_t size, int32_t level, int32_t threads,
                     std::vector<uint8_t>& packed, const char** reason);

// The memory packing the file takes on top of its bytes: its container, the
// rebuild the proof compares, the compact file and what checks it.
size_t jpeg_piece_pack_memory(const uint8_t* jpeg, size_t size);

// Rebuilds the JPEG file of a compact file into `out`, which has room for
// exactly `jpeg_size` bytes: true only when the file rebuilt has that length
// and the checksum the compact file states. False with a reason otherwise.
bool unpack_jpeg_piece(piece_context& context, const uint8_t* packed, size_t size, uint8_t* out, size_t jpeg_size,
                       int32_t threads, const char** reason);

// The memory rebuilding a compact file takes on top of its bytes and of the
// room it is rebuilt into (0 when the bytes are no compact file).
size_t jpeg_piece_unpack_memory(const uint8_t* packed, size_t size);
