/*
 * Turns the bytes of a frame header segment into a jpeg_frame and works out the block grids from
 * it. The frame passed in is the only state shared: read_frame_header clears and fills it,
 * check_frame_for_container only reads it, and set_block_geometry adds the grid fields, so it has
 * to follow a successful read.
 */
#include "jpeg/frame_header.h"

bool is_frame_marker(uint8_t marker) {
    // The three codes left out lie in the range but open no frame: DHT (0xC4), JPG (0xC8) and DAC
    // (0xCC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

frame_fault read_frame_header(const uint8_t* segment, size_t size, jpeg_frame& frame) {
    frame = jpeg_frame{};
    // Read ahead of the size test, so the segment must hold at least two bytes; a fault leaves the
    // fields not yet reached at 0.
    frame.marker = segment[1];
    if (size < 10) return frame_too_short;
    frame.precision = segment[4];
    if (frame.precision != 8) return frame_precision;
    frame.height = segment[5] * 256 + segment[6];
    frame.width = segment[7] * 256 + segment[8];
    frame.component_count = segment[9];
    if (frame.component_count > 4) return frame_too_many_components;
    // Three bytes per component after the ten fixed ones: three components need 19.
    if (size < 10 + 3 * size_t(frame.component_count)) return frame_too_short;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        const uint8_t* entry = segment + 10 + 3 * c;
        jpeg_component& component = frame.components[c];
        component.id = entry[0];
        component.h = entry[1] >> 4;
        component.v = entry[1] & 15;
        component.quant_table = entry[2];
    }
    return frame_ok;
}

frame_fault check_frame_for_container(const jpeg_frame& frame, int32_t* component) {
    *component = 0;
    if (frame.component_count == 0) return frame_no_components;
    if (frame.height == 0) return frame_no_height;
    if (frame.width == 0) return frame_no_width;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        const jpeg_component& entry = frame.components[c];
        *component = c;
        if (entry.h < 1 || entry.h > 4 || entry.v < 1 || entry.v > 4) return frame_sampling;
        if (entry.quant_table > 3) return frame_quant_table_number;
        // Only earlier components are compared, so the later of two equal identifiers is reported.
        for (int32_t other = 0; other < c; ++other) {
            if (frame.components[other].id == entry.id) return frame_repeated_id;
        }
    }
    return frame_ok;
}

void set_block_geometry(jpeg_frame& frame) {
    frame.max_h = 0;
    frame.max_v = 0;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        if (frame.components[c].h > frame.max_h) frame.max_h = frame.components[c].h;
        if (frame.components[c].v > frame.max_v) frame.max_v = frame.components[c].v;
    }
    // The largest factors are divisors here, so neither may be 0. With 1920 × 1080 and largest
    // factors of 2, an MCU is 16 × 16 samples: 68 rows of 120 MCUs.
    frame.mcu_rows = int32_t(ceil_div(frame.height, 8 * frame.max_v));
    frame.mcus_per_row = int32_t(ceil_div(frame.width, 8 * frame.max_h));
    frame.mcu_count = int64_t(frame.mcu_rows) * frame.mcus_per_row;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        jpeg_component& component = frame.components[c];
        component.blocks_per_row = component.h * frame.mcus_per_row;
        component.block_rows = component.v * frame.mcu_rows;
        component.block_count = int64_t(component.blocks_per_row) * component.block_rows;
        component.used_blocks_per_row = int32_t(ceil_div(int64_t(component.h) * frame.width, 8 * frame.max_h));
        // Rounded up per component, without the MCU padding: in that example a component with v =
        // 2 has 136 block rows, of which 135 hold samples.
        component.used_block_rows = int32_t(ceil_div(int64_t(component.v) * frame.height, 8 * frame.max_v));
    }
}
