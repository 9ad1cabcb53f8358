/*
 * Puts the converter's two state records back to their starting values, so that a record used
 * again carries nothing over from the image before. The image is cleared as a whole, while the
 * scan coding may keep its Huffman tables and nothing else.
 */
#include "image/image_state.h"

#include <cstring>

void reset_image_state(image_state& image) {
    // Nothing is owned: the blocks point into the container.
    image.gap_data = nullptr;
    // The null pointers also mean "not read yet": read_fact_block takes a pointer already set for
    // a block that stands twice.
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
    // The setup's walk counts up from here, and check_facts uses the totals as limits.
    image.header_segment_count = 0;
    image.header_scan_count = 0;
    image.header_data = nullptr;
    image.trailing_data = nullptr;
    image.extra_rst_counts = nullptr;
    image.feed = nullptr;
    for (coefficient_arrays& arrays : image.coefficients) arrays = coefficient_arrays{nullptr, 0, -1};

    for (component_info& component : image.components) {
        component.quant_table = nullptr;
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
    std::memset(image.quant_tables, 0, sizeof image.quant_tables);
    image.coding_type = coding_none;
    image.header_size = 0;
    image.trailing_size = 0;
    image.extra_rst_length = 0;
    // Stays in force when the container has no padding byte, since read_walk stores only a value
    // it has found.
    image.padding_bit = 0xFF;
    image.arrays_ready = 0;
}

void reset_scan_coding(scan_coding& coding, bool keep_tables) {
    if (!keep_tables) std::memset(coding.huffman_tables, 0, sizeof coding.huffman_tables);
    coding.restart_interval = 0;
    coding.scan_number = 0;
    coding.scan_component_count = 0;
    for (int32_t c = 0; c < 4; ++c) {
        coding.scan_components[c] = 0;
        // No scan header has chosen a table for this component yet; 0 would be a real table
        // number.
        coding.dc_table[c] = -1;
        coding.ac_table[c] = -1;
    }
    coding.spectral_start = 0;
    coding.spectral_end = 0;
    coding.approx_high = 0;
    coding.approx_low = 0;
}
