/*
 * Checks the block grid that setup_image derives from the header segments, and the headers it
 * refuses. setup stores the header, resets the records and points image at the stored bytes, so
 * the checks that follow see the result of the latest call. expect_grid then compares the derived
 * figures of one component with numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include "image/image_geometry.h"
#include "image/image_state.h"
#include "fixture.h"
#include "test_context.h"

namespace {

// Puts `header` into the state as the container reader would and runs the setup.
bool setup(const bytes& header) {
    // Static because image keeps pointing into these bytes after the return, while the argument is
    // often a temporary. Each call replaces the header of the one before.
    static bytes kept;
    kept = header;
    // Has to come before the two assignments below, since the reset clears the header pointer and
    // size.
    reset_records();
    image.header_data = kept.data();
    image.header_size = int32_t(kept.size());
    return setup_image(image, verdict);
}

// The first four figures include the blocks that fill up whole MCUs; the used ones count only
// blocks that the image itself reaches.
struct grid {
    int32_t blocks_per_mcu, block_rows, blocks_per_row, block_count, used_block_rows,
        used_blocks_per_row;
};

void expect_grid(int32_t c, const grid& g) {
    const component_info& component = image.components[c];
    EXPECT_EQ(component.blocks_per_mcu, g.blocks_per_mcu) << c;
    EXPECT_EQ(component.block_rows, g.block_rows) << c;
    EXPECT_EQ(component.blocks_per_row, g.blocks_per_row) << c;
    EXPECT_EQ(component.block_count, g.block_count) << c;
    EXPECT_EQ(component.used_block_rows, g.used_block_rows) << c;
    EXPECT_EQ(component.used_blocks_per_row, g.used_blocks_per_row) << c;
}

TEST(ImageGeometry, Subsampled420) {
    ASSERT_TRUE(setup(dqt(dqt_table(0) + dqt_table(1)) +
                      sof(0xC0, 100, 60, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}})));
    EXPECT_EQ(image.max_h_sampling, 2);
    EXPECT_EQ(image.max_v_sampling, 2);
    // An MCU is 16 x 16 pixels here, so 100 x 60 needs 7 across and 4 down, rounded up.
    EXPECT_EQ(image.mcu_rows, 4);
    EXPECT_EQ(image.mcus_per_row, 7);
    EXPECT_EQ(image.mcu_count, 28);
    // Luma has 7 * 2 = 14 blocks per row and 4 * 2 = 8 rows, 112 in all, but 100 pixels reach only
    // 13 of the 14 columns.
    expect_grid(0, {4, 8, 14, 112, 8, 13});
    expect_grid(1, {1, 4, 7, 28, 4, 7});
    expect_grid(2, {1, 4, 7, 28, 4, 7});
}

TEST(ImageGeometry, OddSizeGreyscale) {
    ASSERT_TRUE(setup(dqt(dqt_table(0)) + sof(0xC1, 17, 9, {{1, 1, 1, 0}})));
    EXPECT_EQ(image.mcu_rows, 2);
    EXPECT_EQ(image.mcus_per_row, 3);
    // 17 x 9 pixels spill one pixel into a third column and a second row, and at 1 x 1 sampling
    // there are no filler blocks.
    expect_grid(0, {1, 2, 3, 6, 2, 3});
}

TEST(ImageGeometry, MixedSamplingAndTableAfterFrame) {
    // The DQT follows the SOF; the table pointer is stored first, the contents later.
    ASSERT_TRUE(setup(sof(0xC2, 32, 32, {{1, 2, 1, 0}, {2, 1, 2, 0}}) + dqt(dqt_table(0))));
    EXPECT_EQ(image.max_h_sampling, 2);
    EXPECT_EQ(image.max_v_sampling, 2);
    EXPECT_EQ(image.mcu_rows, 2);
    EXPECT_EQ(image.mcus_per_row, 2);
    // The MCU takes the larger factor in each direction, 2 x 2, though neither component has both.
    // This one gets 2 * 2 blocks across and 2 * 1 down; the other has the two swapped.
    expect_grid(0, {2, 2, 4, 8, 2, 4});
    expect_grid(1, {2, 4, 2, 8, 4, 2});
}

TEST(ImageGeometry, ScanTablesAndRestartsAreLeftForTheEncoder) {
    // A scan header naming an unknown component passes the setup.
    bytes header = dqt(dqt_table(0)) + sof(0xC0, 8, 8, {{1, 1, 1, 0}}) +
                   dht(dht_table(5, 0, {1}, {0})) + dri(1) + sos({{9, 0x77}});
    ASSERT_TRUE(setup(header));
    // The header sets an interval of 1, so the 0 shows that the setup does not apply it.
    EXPECT_EQ(coding.restart_interval, 0);
    EXPECT_EQ(error_level(), 0);
}

TEST(ImageGeometry, RefusedHeaders) {
    bytes q = dqt(dqt_table(0));
    struct refusal {
        bytes header;
        const char* message;
    };
    // Complete and valid by itself; the length cases below cut it short or append a broken
    // segment.
    bytes frame = q + sof(0xC0, 8, 8, {{1, 1, 1, 0}});
    // A quantisation table counts as missing if it was never defined, if its number is above 3 or
    // if it holds zeros. The last case has 8192 x 8192 blocks of 128 bytes, 8 GiB, even without
    // subsampling.
    const refusal cases[] = {
        {{}, "header contains incomplete information"},
        {q, "header contains incomplete information"},
        {q + sof(0xC0, 8, 8, {}), "header contains incomplete information"},
        {q + sof(0xC3, 8, 8, {{1, 1, 1, 0}}), "sof3 marker found, image is coded lossless"},
        {q + sof(0xC0, 8, 8, {{1, 0, 1, 0}}), "header information is incomplete"},
        {q + sof(0xC0, 8, 8, {{1, 1, 0, 0}}), "header information is incomplete"},
        {q + sof(0xC0, 8, 8, {{1, 1, 1, 1}}), "header information is incomplete"},  // undefined table
        {q + sof(0xC0, 8, 8, {{1, 1, 1, 4}}), "header information is incomplete"},  // no table
        {dqt(dqt_table(0, 0, 0)) + sof(0xC0, 8, 8, {{1, 1, 1, 0}}), "header information is incomplete"},
        {q + sof(0xC0, 0, 8, {{1, 1, 1, 0}}), "header information is incomplete"},
        {q + sof(0xC0, 8, 0, {{1, 1, 1, 0}}), "header information is incomplete"},
        // Lengths that leave the header, or a header ending inside a segment's
        // first four bytes.
        {bytes(frame.begin(), frame.end() - 1), "header segment exceeds header size"},
        {frame + bytes{0xFF, 0xE0, 0x00}, "header segment exceeds header size"},
        {frame + bytes{0xFF}, "header segment exceeds header size"},
        {frame + segment(0xE1, {}) + bytes{0xFF, 0xFE, 0xFF, 0xFF}, "header segment exceeds header size"},
        // 65,535 x 65,535 with sampling 15 x 15 cannot fit in any container.
        {q + sof(0xC0, 65535, 65535, {{1, 15, 15, 0}, {2, 15, 15, 0}, {3, 15, 15, 0}, {4, 15, 15, 0}}),
         "the frame needs more coefficient data than a container can hold"},
        {q + sof(0xC0, 65535, 65535, {{1, 1, 1, 0}}), "the frame needs more coefficient data than a container can hold"},
    };
    for (const refusal& c : cases) {
        EXPECT_FALSE(setup(c.header)) << c.message;
        EXPECT_STREQ(verdict.message, c.message);
        EXPECT_EQ(error_level(), 2);
    }
}

TEST(ImageGeometry, UnknownMarkerOnlyWarns) {
    ASSERT_TRUE(setup(segment(0xC8, {1, 2}) + dqt(dqt_table(0)) + sof(0xC0, 8, 8, {{1, 1, 1, 0}})));
    // The unknown segment is skipped by its length, the tables and the frame behind it are still
    // read, and the warning outlasts the successful setup.
    EXPECT_EQ(error_level(), 1);
    EXPECT_STREQ(verdict.message, "unknown marker found: FF C8");
}

TEST(ImageGeometry, LargestAcceptedGrid) {
    // 65,535 x 16,376 greyscale: 8,192 x 2,047 blocks of 128 bytes, as much
    // coefficient data as the largest container (2 GiB - 1) could hold; one
    // more block row is refused.
    ASSERT_TRUE(setup(dqt(dqt_table(0)) + sof(0xC0, 65535, 16376, {{1, 1, 1, 0}})));
    EXPECT_EQ(image.components[0].block_count, 8192 * 2047);
    // The extra pixel row starts block row 2048, and 8192 * 2048 * 128 is 2,147,483,648 bytes, one
    // more than the limit.
    EXPECT_FALSE(setup(dqt(dqt_table(0)) + sof(0xC0, 65535, 16377, {{1, 1, 1, 0}})));
    EXPECT_STREQ(verdict.message, "the frame needs more coefficient data than a container can hold");
}

}  // namespace
