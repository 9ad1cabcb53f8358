// The one rule for marker segments: complete when the four leading bytes and
// the whole length lie inside the buffer; a cut-off segment ends the walk.
#include <gtest/gtest.h>

#include "jpeg/marker_segments.h"
#include "jpeg_segments.h"

namespace {

struct walk_case {
    const char* name;
    bytes data;
    std::vector<size_t> sizes;  // of the segments found
    segment_step last;          // what ends the walk
};

TEST(marker_segments, walks_complete_segments_and_stops_at_a_cut_off_one) {
    const bytes app = segment(0xE0, {1, 2, 3});
    const bytes com = segment(0xFE, {});
    const walk_case cases[] = {
        {"empty", {}, {}, segment_end},
        {"two_segments", app + com, {7, 4}, segment_end},
        {"three_bytes_left", app + bytes{0xFF, 0xFE, 0x00}, {7}, segment_cut_off},
        {"length_past_the_end", app + bytes{0xFF, 0xFE, 0x00, 0x05, 1, 2}, {7}, segment_cut_off},
        // A length of 0 makes a 2-byte segment: the next one starts at its length field.
        {"length_0_is_a_2_byte_segment", bytes{0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02}, {2, 4}, segment_end},
        {"marker_byte_is_not_judged", bytes{0x12, 0x34, 0x00, 0x02}, {4}, segment_end},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        segment_walk walk = start_segment_walk(c.data.data(), c.data.size());
        marker_segment found;
        std::vector<size_t> sizes;
        segment_step step;
        while ((step = next_marker_segment(walk, found)) == segment_found) {
            EXPECT_EQ(found.bytes, c.data.data() + walk.position - found.size);
            EXPECT_EQ(found.marker, found.bytes[1]);
            sizes.push_back(found.size);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(step, c.last);
    }
}

}  // namespace
