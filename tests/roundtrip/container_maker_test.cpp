// The test-only container maker: the layout of the containers it makes from a
// few generated fixtures (block grids padded to whole MCUs, extra restart
// markers, trailing bytes), and the batch stream helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch_stream.h"
#include "jpeg_to_container.h"

namespace {

const std::string fixture_folder = QEX_BINARY_DIR "/roundtrip_fixtures";

uint32_t read_u32(const std::vector<uint8_t>& d, size_t pos) {
    return d[pos] | d[pos + 1] << 8 | d[pos + 2] << 16 | static_cast<uint32_t>(d[pos + 3]) << 24;
}

// The parts of a container, cut with known block counts.
struct container_parts {
    bool ok;
    std::vector<uint8_t> header;
    uint8_t padding_bit;
    std::vector<uint8_t> extra_restarts;
    bool has_extra_restarts;
    std::vector<uint8_t> trailing;
    bool has_trailing;
};

container_parts cut_container(const std::vector<uint8_t>& c, const std::vector<size_t>& block_counts) {
    container_parts parts{};
    size_t pos = 2;
    if (c.size() < 10 || c[pos] != 24 || std::memcmp(&c[pos + 1], "HDR", 3) != 0) return parts;
    size_t h = read_u32(c, pos + 4);
    pos += 8;
    parts.header.assign(c.begin() + static_cast<std::ptrdiff_t>(pos), c.begin() + static_cast<std::ptrdiff_t>(pos + h));
    pos += h;
    for (size_t n : block_counts) {
        if (pos + 4 > c.size() || std::memcmp(&c[pos], "CMP", 3) != 0) return parts;
        pos += 4 + 64 * n * 2;
    }
    if (pos + 4 > c.size() || std::memcmp(&c[pos], "PAD", 3) != 0) return parts;
    parts.padding_bit = c[pos + 3];
    pos += 4;
    while (pos + 7 <= c.size()) {
        size_t length = read_u32(c, pos + 3);
        std::vector<uint8_t> data(c.begin() + static_cast<std::ptrdiff_t>(pos + 7),
                                  c.begin() + static_cast<std::ptrdiff_t>(pos + 7 + length));
        if (std::memcmp(&c[pos], "FRS", 3) == 0) {
            parts.extra_restarts = data;
            parts.has_extra_restarts = true;
        } else if (std::memcmp(&c[pos], "GRB", 3) == 0) {
            parts.trailing = data;
            parts.has_trailing = true;
        } else {
            return parts;
        }
        pos += 7 + length;
    }
    parts.ok = pos == c.size();
    return parts;
}

struct container_case {
    const char* file;
    std::vector<size_t> block_counts;     // per component, over the padded grid
    std::vector<uint8_t> extra_restarts;  // per scan; empty: no FRS block
    size_t trailing_size;                 // 0: no GRB block
};

TEST(roundtrip_container_maker, containers_of_fixtures_have_the_expected_layout) {
    const container_case cases[] = {
        // 61 x 35, 4:2:0: 4 x 3 MCUs; luma 8 x 6 blocks although only 5 rows hold samples.
        {"cjpeg_odd_420.jpg", {48, 12, 12}, {}, 0},
        // 17 x 9 greyscale: 3 x 2 blocks.
        {"cjpeg_small_grey.jpg", {6}, {}, 0},
        // 227 x 149 with (1,2), (2,1), (1,1): 15 x 10 MCUs of 16 x 16 samples.
        {"cjpeg_mix_12_21_11.jpg", {300, 300, 150}, {}, 0},
        // Greyscale sampled 2 x 2: one component, but its grid is padded to MCUs of 2 x 2 blocks.
        {"cjpeg_grey_22.jpg", {600}, {}, 0},
        {"edit_extra_rst.jpg", {600, 150, 150}, {1}, 0},
        {"edit_extra_rst_progressive.jpg", {600, 150, 150}, {1, 0, 2, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"edit_extra_rst_no_interval.jpg", {600, 150, 150}, {1}, 0},
        {"edit_trailing_bytes.jpg", {600, 150, 150}, {}, 13},
    };
    for (const container_case& test : cases) {
        SCOPED_TRACE(test.file);
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(read_whole_file(fixture_folder + "/" + test.file, jpeg));
        container_result made = jpeg_to_container(jpeg, container_options{0});
        ASSERT_TRUE(made.ok) << made.message;
        EXPECT_TRUE(made.layout.problems.empty());
        container_parts parts = cut_container(made.container, test.block_counts);
        ASSERT_TRUE(parts.ok);
        EXPECT_EQ(parts.padding_bit, 0);
        EXPECT_EQ(parts.has_extra_restarts, !test.extra_restarts.empty());
        EXPECT_EQ(parts.extra_restarts, test.extra_restarts);
        EXPECT_EQ(parts.trailing.size(), test.trailing_size);
        EXPECT_EQ(parts.has_trailing, test.trailing_size > 0);
        // The header starts with the file's own segments after SOI, byte for byte.
        size_t first_scan_end = made.layout.scans.at(0).data_begin;
        ASSERT_GE(parts.header.size(), first_scan_end - 2);
        EXPECT_TRUE(std::equal(jpeg.begin() + 2, jpeg.begin() + static_cast<std::ptrdiff_t>(first_scan_end),
                               parts.header.begin()));
        if (test.trailing_size > 0) {
            EXPECT_TRUE(std::equal(parts.trailing.begin(), parts.trailing.end(),
                                   jpeg.end() - static_cast<std::ptrdiff_t>(test.trailing_size)));
        }
    }
}

TEST(roundtrip_container_maker, batch_streams_escape_and_split_separator_patterns) {
    struct codec_case {
        std::vector<byte_string> segments;
        byte_string stream;
    };
    const codec_case cases[] = {
        {{{}}, {0x99, 0x19, 0xD3, 0xFF}},
        {{{0x99, 0x19, 0xD3, 0xFF}}, {0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF}},
        {{{0x99, 0x19, 0xD3, 0xFE}}, {0x99, 0x19, 0xD3, 0xFE, 0xFE, 0x99, 0x19, 0xD3, 0xFF}},
        {{{0x99, 0x19, 0xD3}}, {0x99, 0x19, 0xD3, 0x99, 0x19, 0xD3, 0xFF}},
        {{{0x99, 0x99, 0x19, 0xD3, 0xFF}}, {0x99, 0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF}},
        {{{0x99}, {0x19, 0xD3, 0xFF}}, {0x99, 0x99, 0x19, 0xD3, 0xFF, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF}},
    };
    for (const codec_case& test : cases) {
        EXPECT_EQ(build_batch_stream(test.segments), test.stream);
        EXPECT_EQ(split_batch_stream(test.stream), test.segments);
    }
    // A stream whose last segment lacks its separator.
    EXPECT_EQ(split_batch_stream({0x41, 0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19}),
              (std::vector<byte_string>{{0x41}, {0x99, 0x19}}));
}

}  // namespace
