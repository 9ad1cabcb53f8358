// The qex stream: any byte stream, cut into chunks that are coded and
// decoded on their own, so that every core can work on one and memory stays
// bounded whatever the stream's length. Inside a chunk every JPEG file that
// the context model packs smaller is kept as a compact file
// (compact/compact_file.h); all its other bytes go through one zstd frame.
//
// Layout, numbers little-endian:
//
//   stream header, 8 bytes
//   0  4  magic 89 'Q' 'X' 'S' (never a compact file's, a container's or zstd's)
//   4  1  format version: 1
//   5  1  flags: 0 (a reader refuses a stream with a bit it does not know)
//   6  1  log2 of the largest raw length a chunk of the stream has (a reader
//         refuses a chunk that states more, and may refuse a stream whose
//         chunks it cannot hold)
//   7  1  0
//
//   then records, each starting with a kind byte: chunks, then one end mark
//
//   chunk header, 32 bytes
//   0  1  kind: 1
//   1  1  0
//   2  2  JPEG count J
//   4  4  raw length R: the bytes the chunk gives
//   8  4  body length L: the bytes after this header
//   12 8  XXH3-64 of the R raw bytes (seed 0)
//   20 8  XXH3-64 of the L body bytes: a damaged body is found before it is
//         decoded, also where its decoding would not notice
//   28 4  low 32 bits of the XXH3-64 of header bytes 0 to 27
//   body
//      J x 12  per JPEG file, in order: u32 bytes of other data before it
//              (after the previous one), u32 its length, u32 the length of
//              its compact file, or 2^31 + i: the same bytes as JPEG file i
//              of the chunk (counted from 0, an earlier one), no compact file
//      4       length Z of the zstd frame
//      Z       one zstd frame: the chunk's other bytes, the JPEG files cut out
//      ...     the compact files, one after the other (the body ends with the
//              last)
//
//   end mark, 32 bytes
//   0  1  kind: 2
//   1  3  0
//   4  4  number of chunks
//   8  8  total raw length
//   16 8  XXH3-64 of all raw bytes (seed 0)
//   24 4  0
//   28 4  low 32 bits of the XXH3-64 of end mark bytes 0 to 27
//
// Another stream may follow an end mark (streams concatenated give their
// contents concatenated); a stream without its end mark is cut short.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/status.h"

constexpr uint8_t stream_magic[4] = {0x89, 'Q', 'X', 'S'};
constexpr uint8_t stream_format_version = 1;
constexpr size_t stream_header_size = 8;
constexpr size_t chunk_header_size = 32;
constexpr size_t end_mark_size = 32;
constexpr size_t jpeg_entry_size = 12;
constexpr uint8_t record_chunk = 1;
constexpr uint8_t record_end = 2;

// The largest chunk any stream may have: a chunk's raw bytes and its body
// stay below 2^31 (and a reader holds at most a few).
constexpr int32_t largest_chunk_log2 = 30;

struct stream_header {
    uint8_t version;
    uint8_t flags;
    int32_t chunk_log2;  // log2 of the largest raw length of a chunk
};

struct chunk_header {
    uint32_t jpeg_count;
    uint32_t raw_size;
    uint32_t body_size;
    uint64_t raw_hash;
    uint64_t body_hash;
};

struct end_mark {
    uint32_t chunk_count;
    uint64_t total_size;
    uint64_t total_hash;
};

// One JPEG file of a chunk's table.
struct jpeg_entry {
    uint32_t gap_before;  // other bytes between the previous JPEG file (or the chunk's start) and this one
    uint32_t jpeg_size;
    uint32_t packed_size;  // of its compact file, or repeat_mark + the index of the JPEG file it repeats
};

// Marks a JPEG file that repeats an earlier one of its chunk.
constexpr uint32_t repeat_mark = uint32_t(1) << 31;

// Writers: each fills exactly its record's size.
void write_stream_header(uint8_t* out, int32_t chunk_log2);
void write_chunk_header(uint8_t* out, const chunk_header& header);
void write_end_mark(uint8_t* out, const end_mark& mark);
void write_jpeg_entry(uint8_t* out, const jpeg_entry& entry);

// Readers: a failure (its message one sentence, static) for bytes that are
// not such a record: status_unsupported for a stream's version or flags this
// reader does not know, status_damaged for everything else (a caller that
// knows more of where the bytes stand, the first stream of an input or a
// later one, gives its own code). The record's kind byte has been looked at
// by the caller for chunks and end marks (both readers check it again).
status read_stream_header(const uint8_t* in, size_t size, stream_header& header);
status read_chunk_header(const uint8_t* in, stream_header limits, chunk_header& header);
status read_end_mark(const uint8_t* in, end_mark& mark);
jpeg_entry read_jpeg_entry(const uint8_t* in);

// True when the bytes start with the stream magic (any version).
bool has_stream_magic(const uint8_t* data, size_t size);

// The XXH3-64 (seed 0) the stream format uses for chunks and the whole.
uint64_t stream_checksum(const uint8_t* data, size_t size);
