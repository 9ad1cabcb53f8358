// The resets a conversion starts with: the image record is cleared
// entirely; the scan coding is cleared too, its Huffman tables kept only
// where the conversion keeps them (the batch stream's seed behaviour).
#include <gtest/gtest.h>

#include <cstring>

#include "image/image_state.h"

namespace {

TEST(ImageState, ResetClearsEverythingOfTheLastImage) {
    image_state image{};
    // The first reset sets the fields whose cleared value is not zero, so those that the test
    // leaves alone are already at -1.
    reset_image_state(image);
    const uint8_t container[16] = {};
    // The values from here on differ from the cleared ones, so a field the reset forgets is caught
    // below. The pointers serve only as non-null addresses.
    image.header_data = container;
    image.header_size = 8;
    image.trailing_data = container + 8;
    image.trailing_size = 3;
    image.extra_rst_counts = container + 11;
    image.extra_rst_length = 2;
    image.coefficients[3] = coefficient_arrays{container, 8, 7};
    image.quant_tables[2][5] = 9;
    // Points into the record's own tables, so the reset must drop this link as well as the table
    // contents.
    image.components[1].quant_table = image.quant_tables[2];
    image.components[1].block_count = 12;
    image.component_count = 2;
    image.image_width = image.image_height = 16;
    image.mcu_count = image.mcus_per_row = image.mcu_rows = 1;
    image.max_h_sampling = image.max_v_sampling = 1;
    image.coding_type = coding_progressive;
    image.padding_bit = 0;
    image.eob_rule = 1;
    image.has_cut = 1;
    image.arrays_ready = 1;

    reset_image_state(image);

    EXPECT_EQ(image.header_data, nullptr);
    EXPECT_EQ(image.trailing_data, nullptr);
    EXPECT_EQ(image.extra_rst_counts, nullptr);
    // None of the sizes is set below zero, so a sum of 0 covers all three at once.
    EXPECT_EQ(image.header_size + image.trailing_size + image.extra_rst_length, 0);
    for (const coefficient_arrays& arrays : image.coefficients) {
        EXPECT_EQ(arrays.base, nullptr);
        EXPECT_EQ(arrays.present, 0);
        EXPECT_EQ(arrays.partial_byte, -1);
    }
    for (const component_info& c : image.components) {
        EXPECT_EQ(c.quant_table, nullptr);
        for (int32_t field : {c.h_sampling, c.v_sampling, c.blocks_per_mcu, c.block_rows, c.blocks_per_row,
                              c.block_count, c.used_block_rows, c.used_blocks_per_row, c.component_id}) {
            // -1 means not set; the segment parser tests rely on it to recognise components that
            // the frame does not have.
            EXPECT_EQ(field, -1);
        }
    }
    EXPECT_EQ(image.quant_tables[2][5], 0);
    for (int32_t field : {image.component_count, image.image_width, image.image_height, image.max_v_sampling,
                          image.max_h_sampling, image.mcu_rows, image.mcus_per_row, image.mcu_count,
                          image.coding_type, int32_t(image.eob_rule), int32_t(image.has_cut)}) {
        EXPECT_EQ(field, 0);
    }
    // The value that remains when a container ends without a padding byte, so it must differ from
    // the 0x00 and 0x01 a file can supply.
    EXPECT_EQ(image.padding_bit, 0xFF);
    EXPECT_EQ(image.arrays_ready, 0);
}

// A scan coding as the segments of a file leave it.
void fill(scan_coding& coding) {
    // Entries in both table classes are filled, with lengths, codes and the run limit, so that
    // clearing only some of them would be noticed.
    coding.huffman_tables[1][2].code_length[0x10] = 5;
    coding.huffman_tables[1][2].max_eob_run = 3;
    coding.huffman_tables[0][0].code[3] = 7;
    coding.restart_interval = 4;
    coding.scan_number = 3;
    coding.scan_component_count = 1;
    coding.scan_components[0] = 2;
    // Neither 0 nor -1, so a reset that skips these arrays fails the check.
    coding.dc_table[2] = 1;
    coding.ac_table[2] = 3;
    coding.spectral_start = 1;
    coding.spectral_end = 5;
    coding.approx_high = 2;
    coding.approx_low = 1;
}

TEST(ImageState, ScanCodingResetDefinesNoTableUnlessTheyAreKept) {
    // Both runs start from the same filled coding, so the flag alone accounts for any difference
    // in the tables.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        scan_coding coding{};
        fill(coding);
        reset_scan_coding(coding, keep);
        EXPECT_EQ(coding.huffman_tables[1][2].code_length[0x10], keep ? 5 : 0);
        EXPECT_EQ(coding.huffman_tables[1][2].max_eob_run, keep ? 3 : 0);
        EXPECT_EQ(coding.huffman_tables[0][0].code[3], keep ? 7 : 0);
        if (!keep) {
            scan_coding empty{};
            // Compares the whole table storage with an empty one, which also covers the entries
            // that fill never touched.
            EXPECT_EQ(std::memcmp(coding.huffman_tables, empty.huffman_tables, sizeof empty.huffman_tables), 0);
        }
        // These belong to a single scan and are cleared whether or not the tables are kept.
        for (int32_t field : {coding.restart_interval, coding.scan_number, coding.scan_component_count,
                              coding.spectral_start, coding.spectral_end, coding.approx_high, coding.approx_low}) {
            EXPECT_EQ(field, 0);
        }
        for (int32_t c = 0; c < 4; ++c) {
            // 0 is a valid table number, so -1 has to stand for no table chosen.
            EXPECT_EQ(coding.dc_table[c], -1);
            EXPECT_EQ(coding.ac_table[c], -1);
        }
    }
}

}  // namespace
