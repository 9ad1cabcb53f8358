// Turns one JPEG file into one coefficient container: the header segments in
// file order (no SOI, EOI, restart markers or entropy-coded data), every
// component's coefficients as 64 arrays over its padded block grid, the
// padding bit, the extra restart markers after each scan and the bytes after
// the end-of-image marker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/pack_report.h"
#include "packer/scan_decoder.h"

struct pack_result {
    size_t container_size;
    coding_note note;  // the first coding that the rebuild would write differently
};

// Memory a container is written into: grown to the container's size (never
// zeroed: the packer writes every byte) and kept for the next file.
struct container_storage {
    uint8_t* data;
    size_t capacity;
};

void release_container_storage(container_storage& storage);

// Writes the container into storage. False with the reason in report when
// the file cannot be packed, or its container would be larger than
// largest_input(); storage then holds nothing of use.
bool pack_jpeg(const uint8_t* jpeg, size_t size, container_storage& storage, pack_result& result,
               pack_report& report);
