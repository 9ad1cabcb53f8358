// One chunk of a stream, coded and decoded on its own: its JPEG files
// through the model (embedded/jpeg_coding.h), its other bytes through one zstd
// frame (the chunk's layout is in stream/stream_format.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "embedded/jpeg_coding.h"
#include "stream/stream_format.h"
#include "stream/stream_settings.h"

// A JPEG file the finder saw in the chunk's bytes.
struct chunk_candidate {
    size_t begin;
    size_t end;
};

struct chunk_tally {
    uint32_t jpegs_packed;
    uint64_t jpeg_bytes;
    uint64_t jpeg_packed_bytes;
    uint32_t jpegs_skipped;
};

// How the chunks of a run are coded.
struct chunk_coding {
    int32_t compact_level;  // of the JPEG files' compact files
    int32_t zstd_level;
    int32_t window_log;  // zstd's window for the other bytes: the chunk's whole length
    size_t largest_jpeg;
    int32_t threads;  // for each JPEG file's bands and proof
};

chunk_coding coding_of(const stream_settings& settings);

// Codes the `size` raw bytes (below 2^31), whose candidates are in rising
// order and do not overlap, appending the chunk's header and body to `out`.
// A candidate that does not pack smaller stays among the other bytes, and
// the JPEG files inside it (a thumbnail) are looked for. A failure
// (status_out_of_memory, its message static) only when memory or zstd fails.
status encode_chunk(packing_context& context, const uint8_t* raw, size_t size,
                    const std::vector<chunk_candidate>& candidates, const chunk_coding& coding,
                    std::vector<uint8_t>& out, chunk_tally& tally);

// The memory coding a chunk takes beside its raw bytes: its output, the
// other bytes gathered for zstd, zstd's tables and the largest candidate's
// packing.
size_t chunk_encode_memory(const uint8_t* raw, size_t size, const std::vector<chunk_candidate>& candidates,
                           const chunk_coding& coding);

// Decodes a chunk's body into `raw`, which has room for header.raw_size
// bytes, and checks them against the header's checksum. A failure (its
// message static) when the body does not decode or check: status_damaged,
// status_out_of_memory when room for its bytes cannot be had, or the code
// of a JPEG file's rebuild (embedded/jpeg_coding.h).
status decode_chunk(packing_context& context, const chunk_header& header, const uint8_t* body, uint8_t* raw,
                    const chunk_coding& coding);

// What each further thread takes for the chunk's largest JPEG file, packing
// (of the raw bytes and candidates) or rebuilding (of a body's table).
size_t chunk_encode_thread_memory(const uint8_t* raw, const std::vector<chunk_candidate>& candidates);
size_t chunk_decode_thread_memory(const chunk_header& header, const uint8_t* body);

// The memory decoding a chunk takes beside its body and its raw bytes (the
// other bytes' room, the largest JPEG file's rebuild); the body's table is
// read for it, unchecked.
size_t chunk_decode_memory(const chunk_header& header, const uint8_t* body);
