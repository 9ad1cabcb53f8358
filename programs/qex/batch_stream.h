// Batch streams, the format in which unqex reads containers and writes JPEG
// files, for the qex command: whole segments in memory and a reader that cuts
// a stream from memory or a file descriptor. The format's bytes and rules are
// harness/batch_format.h's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>


// Appends one segment, escaped and ended by the separator.
void append_batch_segment(std::vector<uint8_t>& stream, const uint8_t* data, size_t size);

// Cuts a batch stream into segments as it is read, from memory or from a
// file descriptor.
struct batch_reader {
    int fd;  // -1 for a stream in memory
    const uint8_t* data;
    size_t size;
    size_t pos;
    std::vector<uint8_t> buffer;  // for a file descriptor
    bool ended;
    bool failed;
    int error;  // errno of the failed read
    size_t limit;         // the largest segment kept (default: any)
    bool segment_too_large;  // the last segment went past the limit and was dropped
};

void start_batch_reader(batch_reader& reader, const uint8_t* data, size_t size);
void start_batch_reader(batch_reader& reader, int fd);

// Whether the next segment can be read without waiting for the file
// descriptor: bytes are buffered, the stream has ended, or the descriptor
// has something to read (or is at its end or in error).
bool batch_input_ready(const batch_reader& reader);

// Reads the next segment (escapes removed) into `segment`. False when no
// bytes are left or reading failed (`failed`). A last segment without
// separator ends at the end of the stream. A segment longer than `limit` is
// read to its end but left empty, with segment_too_large set.
bool next_batch_segment(batch_reader& reader, std::vector<uint8_t>& segment);
