/*
 * Pins down which parts of the shared `image` reset_image_state clears and which it carries over
 * to the next conversion. The test dirties the fields, resets once, then checks the cleared group
 * and the kept group. A field that moves from one group to the other changes what a later
 * conversion sees.
 */
#include <gtest/gtest.h>

#include "converter/image_state.h"

namespace {

TEST(ImageState, ResetClearsTheContainerPartsAndKeepsTablesScanFieldsAndError) {
    // Gives a known start, whatever an earlier test left in `image`.
    reset_image_state();
    const uint8_t container[16] = {};
    // The values set from here on differ from those the reset writes, since otherwise a field it
    // forgot would still pass.
    image.header_data = container;
    image.header_size = 8;
    image.trailing_data = container + 8;
    image.trailing_size = 3;
    image.extra_rst_counts = container + 11;
    image.extra_rst_length = 2;
    image.coefficients[3] = coefficient_arrays{container, 8, 7};
    image.quant_tables[2][5] = 9;
    image.components[1].quant_table = image.quant_tables[2];
    image.components[1].block_count = 12;
    image.component_count = 2;
    image.image_width = image.image_height = 16;
    image.mcu_count = image.mcus_per_row = image.mcu_rows = 1;
    image.max_h_sampling = image.max_v_sampling = 1;
    image.restart_interval = 4;
    image.coding_type = coding_progressive;
    image.padding_bit = 0;
    image.huffman_tables[1][2].code_length[0x10] = 5;
    image.huffman_tables[1][2].max_eob_run = 3;
    image.scan_count = 3;
    image.scan_component_count = 1;
    image.scan_components[0] = 2;
    image.spectral_start = 1;
    image.spectral_end = 5;
    image.approx_high = 2;
    image.approx_low = 1;
    // Fills in the number and raises the level to 2, which the end of the test looks for.
    set_conversion_error("CMP%i marker not found", 1);

    reset_image_state();

    EXPECT_EQ(image.header_data, nullptr);
    EXPECT_EQ(image.trailing_data, nullptr);
    EXPECT_EQ(image.extra_rst_counts, nullptr);
    EXPECT_EQ(image.header_size + image.trailing_size + image.extra_rst_length, 0);
    for (const coefficient_arrays& arrays : image.coefficients) {
        EXPECT_EQ(arrays.base, nullptr);
        EXPECT_EQ(arrays.present, 0);
        EXPECT_EQ(arrays.partial_byte, -1);
    }
    for (const component_info& c : image.components) {
        EXPECT_EQ(c.quant_table, nullptr);
        for (int32_t field : {c.dc_table, c.ac_table, c.h_sampling, c.v_sampling, c.blocks_per_mcu,
                              c.block_rows, c.blocks_per_row, c.block_count, c.used_block_rows,
                              c.used_blocks_per_row, c.component_id}) {
            // Unset is -1 here because 0 is a real value for some of these fields, such as a table
            // number.
            EXPECT_EQ(field, -1);
        }
    }
    EXPECT_EQ(image.quant_tables[2][5], 0);
    for (int32_t field : {image.component_count, image.image_width, image.image_height,
                          image.max_v_sampling, image.max_h_sampling, image.mcu_rows,
                          image.mcus_per_row, image.mcu_count, image.restart_interval,
                          image.coding_type}) {
        EXPECT_EQ(field, 0);
    }
    // The field was set to 0 above, so merely zeroing the state would fail here.
    EXPECT_EQ(image.padding_bit, 0xFF);
    EXPECT_EQ(image.arrays_ready, 0);

    // Carried over to the next conversion.
    EXPECT_EQ(image.huffman_tables[1][2].code_length[0x10], 5);
    EXPECT_EQ(image.huffman_tables[1][2].max_eob_run, 3);
    EXPECT_EQ(image.scan_count, 3);
    EXPECT_EQ(image.scan_component_count, 1);
    EXPECT_EQ(image.scan_components[0], 2);
    EXPECT_EQ(image.spectral_start, 1);
    EXPECT_EQ(image.spectral_end, 5);
    EXPECT_EQ(image.approx_high, 2);
    EXPECT_EQ(image.approx_low, 1);
    // The error outlives the reset, which is why helpers that check messages clear both fields
    // themselves.
    EXPECT_EQ(image.error_level, 2);
    EXPECT_STREQ(image.error_message, "CMP1 marker not found");
}

}  // namespace
