// The frame header (SOFn) and the block geometry it gives: the MCU grid, each
// component's block grid padded to whole MCUs, and the part of that grid
// that holds image samples. The converter, the packer and the container view
// read frames with these procedures; the packer adds its stricter check.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jpeg/marker_segments.h"

inline int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct jpeg_component {
    int32_t id;
    int32_t h;  // sampling factors as written: 0 to 15
    int32_t v;
    int32_t quant_table;          // number as written: 0 to 255
    int32_t blocks_per_row;       // h × MCUs per row
    int32_t block_rows;           // v × MCU rows
    int64_t block_count;          // blocks_per_row × block_rows
    int32_t used_blocks_per_row;  // columns of blocks that hold samples
    int32_t used_block_rows;      // rows of blocks that hold samples
};

struct jpeg_frame {
    int32_t marker;  // the SOFn marker
    int32_t precision;
    int32_t width;
    int32_t height;
    int32_t component_count;
    jpeg_component components[4];
    // Set by set_block_geometry:
    int32_t max_h;
    int32_t max_v;
    int32_t mcus_per_row;
    int32_t mcu_rows;
    int64_t mcu_count;
};

enum frame_fault : int32_t {
    frame_ok = 0,
    // read_frame_header
    frame_too_short,
    frame_precision,            // precision other than 8
    frame_too_many_components,  // more than 4
    // check_frame_for_container
    frame_no_components,
    frame_no_height,            // height 0: given by a DNL marker
    frame_no_width,
    frame_sampling,             // a sampling factor outside 1 to 4
    frame_quant_table_number,   // a quantisation table number above 3
    frame_repeated_id,
};

// Progressive coding: SOF2 (the other progressive frames are hierarchical or
// arithmetic, which no container holds).
inline bool is_progressive(const jpeg_frame& frame) { return frame.marker == marker_sof2; }

// True for the markers that open a frame (SOF0 to SOF15).
bool is_frame_marker(uint8_t marker);

// Reads a frame header segment (0xFF, marker, length, body) of `size` bytes.
// Faults in the order met: too short for the fixed part, precision, more than
// four components, too short for the components. Sampling factors, table
// numbers and identifiers are taken as written.
frame_fault read_frame_header(const uint8_t* segment, size_t size, jpeg_frame& frame);

// What a container made by the packer must also have (the converter takes
// more): components, a height and a width, sampling factors 1 to 4,
// quantisation tables 0 to 3, distinct identifiers. *component receives the
// index of the component at fault.
frame_fault check_frame_for_container(const jpeg_frame& frame, int32_t* component);

// Derives the MCU and block grids; every sampling factor must be at least 1.
// Heights and widths are at most 65,535 and factors at most 15, so every
// field fits its type.
void set_block_geometry(jpeg_frame& frame);
