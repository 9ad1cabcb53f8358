// Reads the layout of a coefficient container without converting it: the
// header, the frame it describes, where each component's coefficient arrays
// lie, the padding bit, the extra restart markers and the trailing data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/container_rules.h"
#include "container/pack_report.h"
#include "container/recorded_facts.h"

struct container_view {
    int32_t version;
    // A whole-file container: the file's bytes, and nothing else of the
    // view is set.
    bool whole_file;
    const uint8_t* file;
    size_t file_size;
    const uint8_t* header;
    size_t header_size;
    jpeg_frame frame;  // the first frame header, with the block grid of each component
    // The quantisation tables as the header defines them (a table defined
    // again replaces the earlier one); frame.components[c].quant_table
    // names component c's.
    uint16_t quant_tables[4][64];
    // Component c: 64 arrays of frame.components[c].block_count little-endian
    // int16 values, the array of zigzag position k at arrays[c] + k × 2 × count.
    const uint8_t* arrays[4];
    int32_t padding_bit;  // the stored byte, -1 when the container ends after "PAD"
    const uint8_t* extra_restart_markers;
    size_t extra_restart_length;
    const uint8_t* trailing;
    size_t trailing_size;
    // The facts recorded after the trailing bytes (pointing into the data),
    // and every byte after the padding byte, as it stands.
    recorded_facts facts;
    const uint8_t* tags;
    size_t tags_size;
    int32_t header_segments;  // segments in the header
    int32_t header_scans;     // scan headers among them
};

// False with a reason when the bytes are no complete container.
bool read_container_view(const uint8_t* data, size_t size, container_view& view, pack_report& report);

// The same for a skeleton (a container with its coefficient arrays cut
// out): each arrays pointer is where the arrays would stand in it.
bool read_skeleton_view(const uint8_t* skeleton, size_t size, container_view& view, pack_report& report);

// True when the bytes start like a container (any signature, version 24,
// "HDR" or "JPG").
bool looks_like_container(const uint8_t* data, size_t size);

// Coefficient k of block b of component c.
int16_t container_coefficient(const container_view& view, int32_t c, int32_t k, int64_t b);
