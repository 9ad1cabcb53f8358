// Writes a container in two steps around the coefficients: the front (up to
// and including the place of every coefficient array) and the tail (padding
// bit, extra restart markers, trailing bytes). The caller fills the header
// and the arrays in between.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/recorded_facts.h"
#include "jpeg/frame_header.h"

// Where the front put the parts the caller fills.
struct container_places {
    uint8_t* header;    // header_size bytes
    uint8_t* arrays[4];  // per frame component: 64 arrays of block_count int16 values
    size_t array_bytes[4];  // bytes of one array
    uint8_t* tail;      // where write_container_tail starts
};

// Bytes of a container up to and including the padding bit.
size_t container_front_size(size_t header_size, const jpeg_frame& frame);

// Largest tail after the padding bit: the extra restart markers of every scan
// and the trailing bytes.
size_t container_tail_bound(size_t scan_count, size_t trailing_size);

// Writes signature, version, "HDR" and the header length, and each
// component's "CMP" tag, leaving the header and the arrays to the caller.
// `out` has room for container_front_size bytes.
void write_container_front(uint8_t* out, size_t header_size, const jpeg_frame& frame, container_places& places);

// Writes "PAD" and the padding bit (1 when none was seen: padding_bit < 0),
// "FRS" with one count per scan when any count is not 0, and "GRB" with the
// trailing bytes when there are any. Returns the end of the container.
uint8_t* write_container_tail(uint8_t* tail, int32_t padding_bit, const int32_t* extra_restart_markers,
                              size_t scan_count, const uint8_t* trailing, size_t trailing_size);

// Bytes the recorded facts take after the tail: 0 when there are none.
size_t recorded_facts_size(const recorded_facts& facts);

// Writes the blocks of the recorded facts, each only when it holds
// something, after what write_container_tail wrote; returns the end of the
// container.
uint8_t* write_recorded_facts(uint8_t* out, const recorded_facts& facts);

// Bytes of a container that keeps a whole file of `size` bytes as it is.
size_t whole_file_container_size(size_t size);

// Writes that container; returns its end.
uint8_t* write_whole_file_container(uint8_t* out, const uint8_t* file, size_t size);
