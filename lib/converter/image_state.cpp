/*
 * Holds the state of the conversion running on the current thread, and the ways to report on it
 * and clear it. Errors and warnings share one message buffer, so the latest message replaces the
 * one before, and error_level tells them apart: 2 for an error, 1 for a warning. Clearing comes in
 * two parts, because reset_image_state leaves the Huffman tables alone and forget_huffman_tables
 * zeroes them.
 */
#include "converter/image_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

thread_local image_state image;

bool set_conversion_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut short, still with its terminating zero.
    std::vsnprintf(image.error_message, sizeof image.error_message, format, args);
    va_end(args);
    image.error_level = 2;
    // The constant false lets a parser report and fail in one return statement.
    return false;
}

void set_conversion_warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(image.error_message, sizeof image.error_message, format, args);
    va_end(args);
    image.error_level = 1;
}

// The error message and level also survive this call.
void reset_image_state() {
    // Nothing is owned: the blocks point into the container.
    image.gap_data = nullptr;
    image.raw_scan_data = nullptr;
    image.cut_data = nullptr;
    image.whole_file = nullptr;
    image.gap_size = 0;
    image.raw_scan_size = 0;
    image.cut_size = 0;
    image.whole_file_size = 0;
    image.eob_rule = 0;
    image.has_cut = 0;
    image.cut = container_cut{};
    image.header_segment_count = 0;
    image.header_scan_count = 0;
    image.header_data = nullptr;
    image.trailing_data = nullptr;
    image.extra_rst_counts = nullptr;
    image.feed = nullptr;
    for (coefficient_arrays& arrays : image.coefficients) arrays = coefficient_arrays{nullptr, 0, -1};

    for (component_info& component : image.components) {
        // Null and -1 mark values that no frame or scan has supplied yet, since 0 is a valid table
        // number.
        component.quant_table = nullptr;
        component.dc_table = -1;
        component.ac_table = -1;
        component.h_sampling = -1;
        component.v_sampling = -1;
        component.blocks_per_mcu = -1;
        component.block_rows = -1;
        component.blocks_per_row = -1;
        component.block_count = -1;
        component.used_block_rows = -1;
        component.used_blocks_per_row = -1;
        component.component_id = -1;
    }

    image.frame = jpeg_frame{};
    image.component_count = 0;
    image.image_width = 0;
    image.image_height = 0;
    image.max_v_sampling = 0;
    image.max_h_sampling = 0;
    image.mcu_rows = 0;
    image.mcus_per_row = 0;
    image.mcu_count = 0;
    image.restart_interval = 0;
    std::memset(image.quant_tables, 0, sizeof image.quant_tables);
    image.coding_type = coding_none;
    image.header_size = 0;
    image.trailing_size = 0;
    image.extra_rst_length = 0;
    // 0xFF is neither 0 nor 1, so it cannot pass for a padding bit.
    image.padding_bit = 0xFF;
    image.arrays_ready = 0;
}

void forget_huffman_tables() { std::memset(image.huffman_tables, 0, sizeof image.huffman_tables); }
