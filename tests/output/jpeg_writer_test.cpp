// The JPEG file writer on small images set up by hand, whose blocks code to
// known bytes: header segments around the scans, stuffing, restart markers
// and their numbering, extra markers, end of image, trailing bytes, and the
// output limit.
#include <gtest/gtest.h>

#include "image/jpeg_output.h"
#include "image/image_state.h"
#include "encoder/encoder_fixtures.h"
#include "jpeg_segments.h"
#include "output/jpeg_writer.h"
#include "test_context.h"

namespace {

const bytes soi = {0xFF, 0xD8};
const bytes eoi = {0xFF, 0xD9};
bytes rst(int n) { return {0xFF, uint8_t(0xD0 + n)}; }

// A marker segment with `body_size` bytes of contents.
bytes filler_segment(uint8_t marker, int body_size) {
    return segment(marker, bytes(size_t(body_size), uint8_t(0x40 + body_size)));
}
const bytes app = filler_segment(0xE0, 5);
const bytes com = filler_segment(0xFE, 3);

struct writer_case {
    const char* name;
    int blocks;        // of a greyscale image one block high
    bytes segments;    // after the frame: scans, restart intervals, others
    bytes extra_rst;   // per scan; empty: none
    bytes trailing;
    bytes expected_after_frame;  // the file from after the frame header on
    int dc_value = 0;  // of block 0
};

void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

// A block of zeros codes as DC symbol 0 and end of block: 00 00.
const bytes zero_block = {0x00, 0x00};
const bytes scan = sos_segment({1});

// Ten blocks, one per restart interval, the markers numbered from D0 and
// on after D7 from D0 again.
const bytes ten_intervals = join({zero_block, rst(0), zero_block, rst(1), zero_block, rst(2), zero_block, rst(3),
                                  zero_block, rst(4), zero_block, rst(5), zero_block, rst(6), zero_block, rst(7),
                                  zero_block, rst(0), zero_block});

class jpeg_writer : public testing::TestWithParam<writer_case> {};

TEST_P(jpeg_writer, writes_expected_file) {
    const writer_case& c = GetParam();
    set_up_image(8 * c.blocks, 8, {{1, 1}}, coding_sequential, c.segments);
    ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
    if (c.dc_value) set_coefficient(0, 0, 0, c.dc_value);
    image.extra_rst_counts = c.extra_rst.empty() ? nullptr : c.extra_rst.data();
    image.extra_rst_length = int32_t(c.extra_rst.size());
    image.trailing_data = c.trailing.data();
    image.trailing_size = int32_t(c.trailing.size());
    jpeg_output& output = start_test_output(0, size_t(1) << 20, nullptr);
    ASSERT_TRUE(write_test_jpeg(output)) << verdict.message;
    bytes file(output.data, output.data + output_length(output));
    bytes front(image.header_data, image.header_data + image.header_size - c.segments.size());
    EXPECT_EQ(file, soi + front + c.expected_after_frame);
}

INSTANTIATE_TEST_SUITE_P(
    cases, jpeg_writer,
    testing::Values(
        writer_case{"header_without_scans", 1, join({app, com}), {}, {0xAB, 0xCD},
                    join({app, com, eoi, {0xAB, 0xCD}})},
        // DC 32767: symbol 0x0F and fifteen 1-bits, then EOB and a 1-bit of
        // padding: 0F FF FE 01, the 0xFF stuffed.
        writer_case{"stuffing_after_ff", 1, join({app, scan}), {}, {},
                    join({app, scan, {0x0F, 0xFF, 0x00, 0xFE, 0x01}, eoi}), 32767},
        writer_case{"ten_intervals_then_next_scan_numbers_from_d0", 10, join({dri(1), scan, scan}), {}, {},
                    join({dri(1), scan, ten_intervals, scan, ten_intervals, eoi})},
        writer_case{"extra_markers_numbered_on_from_last_restart", 3, join({dri(1), scan}), {1}, {},
                    join({dri(1), scan, zero_block, rst(0), zero_block, rst(1), zero_block, rst(2), eoi})},
        writer_case{"extra_list_shorter_than_scans", 1, join({scan, scan}), {2}, {},
                    join({scan, zero_block, rst(0), rst(1), scan, zero_block, eoi})},
        writer_case{"segments_after_last_scan_precede_eoi", 1, join({app, scan, com}), {}, {},
                    join({app, scan, zero_block, com, eoi})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(jpeg_writer_failure, cut_off_header_segment_fails) {
    set_up_image(8, 8, {{1, 1}}, coding_sequential, join({app, scan}));
    ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
    --image.header_size;
    EXPECT_FALSE(write_test_jpeg(start_test_output(0, size_t(1) << 20, nullptr)));
    EXPECT_STREQ(verdict.message, "header segment exceeds header size");
}

// A file larger than the output's limit fails with the reason.
TEST(jpeg_writer_failure, file_past_the_output_limit_fails) {
    bytes big_trailing(100000, 0x11);
    set_up_image(8, 8, {{1, 1}}, coding_sequential, scan);
    ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
    image.trailing_data = big_trailing.data();
    image.trailing_size = int32_t(big_trailing.size());
    jpeg_output& output = start_test_output(0, 50000, nullptr);
    EXPECT_FALSE(write_test_jpeg(output));
    EXPECT_STREQ(verdict.message, "the JPEG file would be larger than 50000 bytes");
    EXPECT_EQ(error_level(), 2);
}

}  // namespace
