// Turns one JPEG file into one coefficient container: the header segments in
// file order (no SOI, EOI, restart markers or entropy-coded data), every
// component's coefficients as 64 arrays over its padded block grid, the
// padding bit, the extra restart markers after each scan and the bytes after
// the end-of-image marker; and, only for a file that needs them, the recorded
// facts: libjpeg's end-of-band rule, the bytes between segments, the scans
// kept as raw bytes, the cut of a file that ends early.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/pack_report.h"
#include "packer/scan_decoder.h"

// What the proof asks for beyond what the packer finds by itself.
struct pack_choices {
    std::vector<uint8_t> raw_scans;  // per scan (may be shorter): 1 keeps its data as raw bytes
    uint32_t cut_kept;               // of a file cut short: bytes of the rebuild kept; cut_keep_all for all
    size_t largest;                  // the largest container it may make (largest_input_for); 0: largest_input()
};

// Where a scan lies in the file: from its scan header to the end of its
// data; whether its data are kept as raw bytes.
struct packed_scan {
    size_t begin;
    size_t end;
    bool raw;
};

struct pack_result {
    size_t container_size;
    std::vector<packed_scan> scans;
    bool truncated;     // the file ends before its end-of-image marker: the container has a cut
    size_t tail_floor;  // of a file cut short: where its cut part begins
    // Why the first scan kept as raw bytes is kept so (problem_none when
    // none is).
    pack_report raw_reason;
};

// Memory a container is written into: grown to the container's size (never
// zeroed: the packer writes every byte) and kept for the next file.
struct container_storage {
    uint8_t* data;
    size_t capacity;
};

void release_container_storage(container_storage& storage);

// Room for at least `size` bytes, all of which are to be written: storage
// that is too small is replaced by a fresh buffer, with nothing copied (and
// a fresh buffer can be given huge pages). False when memory cannot be had.
bool make_container_room(container_storage& storage, size_t size);

// Grows storage to hold at least `size` bytes, keeping its contents; false
// when memory cannot be had.
bool grow_container_storage(container_storage& storage, size_t size);

// Every block a file's scans code costs at least a bit: a file whose frame
// has more blocks than this per byte of the file is kept whole (a container
// of its frame would be mostly zeros).
constexpr size_t packed_blocks_per_byte = 8;

// The largest container pack_jpeg makes of a file of `size` bytes: 128 bytes
// for each of packed_blocks_per_byte blocks per byte, the file's bytes once
// more (header segments, gaps, raw scans, trailing bytes: each a part of the
// file), 8 bytes of piece header per byte at most and the fixed blocks.
constexpr size_t largest_container_of(size_t size) {
    return (128 * packed_blocks_per_byte + 9) * size + 65536;
}

// Writes the container into storage. False with the reason in report when
// the file cannot be packed so, or its container would be larger than
// largest_input(); storage then holds nothing of use. Without choices, no
// scan is made raw but those the packer finds need it, and a cut keeps the
// whole rebuild.
bool pack_jpeg(const uint8_t* jpeg, size_t size, container_storage& storage, pack_result& result,
               pack_report& report, const pack_choices* choices = nullptr);
