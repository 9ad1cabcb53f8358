// The JPEG file writer on hand-made scan data: header segments around the
// scans, stuffing, restart markers and their numbering, extra markers, end
// of image and trailing bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "converter/byte_writer.h"
#include "converter/image_state.h"
#include "jpeg_segments.h"
#include "output/jpeg_writer.h"

namespace {

// A marker segment with `body_size` bytes of contents.
bytes filler_segment(uint8_t marker, int body_size) {
    return segment(marker, bytes(size_t(body_size), uint8_t(0x40 + body_size)));
}

const bytes soi = {0xFF, 0xD8};
const bytes eoi = {0xFF, 0xD9};
const bytes app = filler_segment(0xE0, 5);
const bytes sos = filler_segment(0xDA, 8);
const bytes com = filler_segment(0xFE, 3);
bytes rst(int n) { return {0xFF, uint8_t(0xD0 + n)}; }

template <typename T>
T* copy_to_heap(const std::vector<T>& values) {
    if (values.empty()) return nullptr;
    T* out = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    std::memcpy(out, values.data(), values.size() * sizeof(T));
    return out;
}

struct writer_case {
    const char* name;
    bytes header;
    bytes scan_data;
    std::vector<int32_t> scan_offsets;     // scan_count + 1 entries
    std::vector<int32_t> restart_offsets;  // empty: none
    bytes extra_rst;                       // empty: none
    bytes trailing;
    bytes expected;
};

void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

// Lays the case into the image and writes it into `buffer`.
bool write_case(const writer_case& c, bytes& buffer) {
    reset_image_state();
    image.header_data = copy_to_heap(c.header);
    image.header_size = int32_t(c.header.size());
    image.scan_data = copy_to_heap(c.scan_data);
    image.scan_data_size = int32_t(c.scan_data.size());
    if (!image.scan_data) image.scan_data = static_cast<uint8_t*>(std::malloc(1));
    image.scan_offsets = copy_to_heap(c.scan_offsets);
    image.scan_count = c.scan_offsets.empty() ? 0 : int32_t(c.scan_offsets.size()) - 1;
    image.restart_offsets = copy_to_heap(c.restart_offsets);
    image.extra_rst_counts = copy_to_heap(c.extra_rst);
    image.extra_rst_length = int32_t(c.extra_rst.size());
    image.trailing_data = copy_to_heap(c.trailing);
    image.trailing_size = int32_t(c.trailing.size());
    byte_writer* stream = byte_writer_create_over(buffer.data(), int32_t(buffer.size()));
    image.output = stream;
    bool ok = write_jpeg();
    buffer.resize(size_t(stream->length));
    image.output = nullptr;
    byte_writer_destroy(stream);
    return ok;
}

class jpeg_writer : public testing::TestWithParam<writer_case> {};

TEST_P(jpeg_writer, writes_expected_file) {
    bytes buffer(4096);
    ASSERT_TRUE(write_case(GetParam(), buffer)) << image.error_message;
    EXPECT_EQ(buffer, GetParam().expected);
}

const bytes ten_bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

INSTANTIATE_TEST_SUITE_P(
    cases, jpeg_writer,
    testing::Values(
        writer_case{"header_without_scans", join({app, com}), {}, {}, {}, {}, {0xAB, 0xCD},
                    join({soi, app, com, eoi, {0xAB, 0xCD}})},
        writer_case{"stuffing_after_ff", join({app, sos}), {0x12, 0xFF, 0x34}, {0, 3}, {}, {}, {},
                    join({soi, app, sos, {0x12, 0xFF, 0x00, 0x34}, eoi})},
        writer_case{"interval_ending_in_ff_before_restart", sos, {0x01, 0xFF, 0x02}, {0, 3},
                    {1, 3}, {}, {},
                    join({soi, sos, {0x01, 0xFF, 0x00}, rst(0), {0x02}, eoi})},
        writer_case{"ten_intervals_then_next_scan_numbers_from_d0",
                    join({sos, sos}), join({ten_bytes, {11, 12, 13}}), {0, 10, 13},
                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13}, {}, {},
                    join({soi, sos, {1}, rst(0), {2}, rst(1), {3}, rst(2), {4}, rst(3), {5},
                          rst(4), {6}, rst(5), {7}, rst(6), {8}, rst(7), {9}, rst(0), {10}, sos,
                          {11}, rst(0), {12}, rst(1), {13}, eoi})},
        writer_case{"extra_markers_numbered_on_from_last_restart", sos, {1, 2, 3}, {0, 3},
                    {0, 1, 3}, {1}, {},
                    join({soi, sos, {1}, rst(0), {2}, rst(1), {3}, rst(2), eoi})},
        writer_case{"empty_scan_gets_only_its_extra_markers", join({sos, sos}), {7}, {0, 0, 1}, {},
                    {2, 0}, {}, join({soi, sos, rst(0), rst(1), sos, {7}, eoi})},
        writer_case{"extra_list_shorter_than_scans", join({sos, sos}), {7, 8}, {0, 1, 2}, {}, {1},
                    {}, join({soi, sos, {7}, rst(0), sos, {8}, eoi})},
        writer_case{"segments_after_last_scan_precede_eoi", join({app, sos, com}), {5}, {0, 1},
                    {}, {}, {}, join({soi, app, sos, {5}, com, eoi})},
        writer_case{"segment_cut_off_by_header_end_is_copied_as_is",
                    join({app, {0xFF, 0xDA, 0x00, 0x09, 0x01}}), {}, {}, {}, {}, {},
                    join({soi, app, {0xFF, 0xDA, 0x00, 0x09, 0x01}, eoi})},
        writer_case{"header_ending_inside_segment_start", join({app, {0xFF, 0xDA}}), {}, {}, {},
                    {}, {}, join({soi, app, {0xFF, 0xDA}, eoi})}),
    [](const auto& info) { return std::string(info.param.name); });

// A full output keeps every byte that fitted and reports the failure.
TEST(jpeg_writer_failure, full_output_reports_write_error) {
    writer_case c{"", sos, bytes(100, 0x11), {0, 100}, {}, {}, {}, {}};
    bytes buffer(64);
    EXPECT_FALSE(write_case(c, buffer));
    EXPECT_STREQ(image.error_message, "write error, possibly drive is full");
    EXPECT_EQ(image.error_level, 2);
    ASSERT_EQ(buffer.size(), 61u);
    EXPECT_EQ(buffer.back(), 0x11);
}

}  // namespace
