// What a qex stream holds, read from its records alone, as zstd -l and
// xz -l read their frames: the stream's header, each chunk's header and
// JPEG table, the end mark, for streams one after another. No body is
// decoded and no checksum of the bytes is checked (decompressing does);
// the records' own checksums and the end marks' counts are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"

// Reads up to `size` bytes at `offset` of the qex stream into `out`;
// `got` below `size` only at its end. False when the input cannot be read.
struct survey_reader {
    bool (*read_at)(void* context, uint64_t offset, uint8_t* out, size_t size, size_t& got);
    void* context;
};

struct stream_survey {
    uint64_t coded_size;  // bytes of the qex streams
    uint64_t raw_size;    // bytes of their contents
    uint32_t streams;     // one after another
    uint32_t version;     // the format version of the first
    int32_t chunk_log2;   // the largest log2 of a chunk's raw length the headers state
    uint64_t chunks;
    uint64_t largest_chunk;      // raw bytes of the largest chunk
    uint64_t jpeg_files;         // JPEG files coded by the model, each with its compact file
    uint64_t jpeg_repeats;       // JPEG files that repeat an earlier one of their chunk
    uint64_t jpeg_bytes;         // the bytes of both
    uint64_t jpeg_packed_bytes;  // of the compact files
    // Where a survey failed (the counts above are of the whole chunks and
    // streams before): status_unsupported, the input does not start with a
    // qex stream's header; status_damaged, a damaged record or one cut short
    // (`cut_short`); status_io, the input could not be read. `chunk` is the
    // failing record's, counted from 1 over all the streams, 0 when it is
    // none of a chunk's (a stream's header, a record's kind, an end mark);
    // `offset` the byte of the input where that record starts.
    struct failure_place {
        status_code code;
        bool cut_short;
        uint64_t chunk;
        uint64_t offset;
    } failure;
};

// Reads the records of the qex streams from offset 0 to the input's end.
// False with what is wrong and where (the chunk, the byte) in `problem`:
// bytes that are no qex stream, a damaged record, a stream cut short.
bool survey_stream(survey_reader reader, stream_survey& survey, std::string& problem);
