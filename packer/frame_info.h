// The frame and scan headers of a JPEG file as the packer needs them, and the
// block geometry that a container uses: the MCU grid, each component's block
// grid padded to whole MCUs, and the part of it that holds image samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packer/pack_report.h"

struct frame_component {
    int32_t id;
    int32_t h;
    int32_t v;
    int32_t quant_table;
    int32_t blocks_per_row;       // h × MCUs per row
    int32_t block_rows;           // v × MCU rows
    int64_t block_count;          // blocks_per_row × block_rows
    int32_t used_blocks_per_row;  // columns of blocks that hold samples
    int32_t used_block_rows;      // rows of blocks that hold samples
};

struct frame_info {
    int32_t marker;  // 0xC0, 0xC1 or 0xC2
    int32_t precision;
    int32_t width;
    int32_t height;
    int32_t component_count;
    frame_component components[4];
    int32_t max_h;
    int32_t max_v;
    int32_t mcus_per_row;
    int32_t mcu_rows;
    int64_t mcu_count;
};

struct scan_header {
    int32_t component_count;
    int32_t components[4];  // frame component indices, in scan order
    int32_t dc_table[4];
    int32_t ac_table[4];
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approx_high;
    int32_t approx_low;
};

// Refuses the frame markers of coding processes a container cannot hold:
// lossless, hierarchical (differential) and arithmetic coding. True for every
// other marker.
bool check_coding_process(uint8_t marker, pack_report& report);

// True for the markers that open a frame (SOF0 to SOF15).
bool is_frame_marker(uint8_t marker);

// Reads a frame header segment (0xFF, marker, big-endian length, body) of
// `size` bytes and derives the geometry.
bool read_frame_header(const uint8_t* segment, size_t size, frame_info& frame, pack_report& report);

// Reads a scan header segment against the frame.
bool read_scan_header(const uint8_t* segment, size_t size, const frame_info& frame, scan_header& scan,
                      pack_report& report);

// Blocks of a scan that one restart interval counts: MCUs of an interleaved
// scan, blocks with samples of a scan of one component.
int64_t scan_units(const frame_info& frame, const scan_header& scan);

// Coding step of a scan as the rebuild chooses it.
enum scan_kind : int32_t {
    scan_sequential,
    scan_dc_first,
    scan_dc_refine,
    scan_ac_first,
    scan_ac_refine,
};
scan_kind kind_of_scan(const frame_info& frame, const scan_header& scan);
