// Frame and scan headers: the faults in the order met, the stricter rules of
// a container beside the converter's, the block geometry and the scan kinds.
#include <gtest/gtest.h>

#include "jpeg/frame_header.h"
#include "jpeg/scan_header.h"
#include "jpeg_segments.h"

namespace {

struct frame_case {
    const char* name;
    bytes segment;
    frame_fault read;    // from read_frame_header
    frame_fault strict;  // then from check_frame_for_container
};

TEST(frame_header, faults_of_reading_and_of_the_container_rules) {
    // In the sof calls width comes before height, and a component is its identifier, horizontal
    // and vertical sampling and quantisation table number.
    const bytes good = sof(0xC0, 16, 8, {{1, 2, 1, 0}, {2, 1, 1, 1}});
    bytes short_entries = good;
    // Twelve bytes are the marker (2), the fixed header (8) and 2 bytes of component entries,
    // though two components need 6. The length byte is set to 10 to match the cut, so the fault
    // lies in the component count and not in the length.
    short_entries.resize(12);
    short_entries[3] = 10;
    const frame_case cases[] = {
        {"good", good, frame_ok, frame_ok},
        {"too_short", segment(0xC0, {8, 0, 8, 0}), frame_too_short, frame_ok},
        {"entries_cut_off", short_entries, frame_too_short, frame_ok},
        {"precision_12", sof(0xC1, 16, 8, {{1, 1, 1, 0}}, 12), frame_precision, frame_ok},
        {"five_components", sof(0xC0, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}),
         frame_too_many_components, frame_ok},
        {"no_components", sof(0xC0, 8, 8, {}), frame_ok, frame_no_components},
        {"height_0", sof(0xC0, 8, 0, {{1, 1, 1, 0}}), frame_ok, frame_no_height},
        {"width_0", sof(0xC0, 0, 8, {{1, 1, 1, 0}}), frame_ok, frame_no_width},
        {"sampling_5_taken_by_the_converter", sof(0xC0, 8, 8, {{1, 5, 1, 0}}), frame_ok, frame_sampling},
        {"sampling_0", sof(0xC0, 8, 8, {{1, 1, 0, 0}}), frame_ok, frame_sampling},
        {"table_4", sof(0xC0, 8, 8, {{1, 1, 1, 4}}), frame_ok, frame_quant_table_number},
        {"repeated_id_taken_by_the_converter", sof(0xC0, 8, 8, {{7, 1, 1, 0}, {7, 1, 1, 0}}), frame_ok,
         frame_repeated_id},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        jpeg_frame frame;
        EXPECT_EQ(read_frame_header(c.segment.data(), c.segment.size(), frame), c.read);
        // The container check needs a frame that was read, so after a failed read the strict
        // column, frame_ok in those rows, is not looked at.
        if (c.read != frame_ok) continue;
        int32_t component = -1;
        EXPECT_EQ(check_frame_for_container(frame, &component), c.strict);
    }
}

TEST(frame_header, block_geometry_pads_to_whole_mcus) {
    // 4:2:0 at 20 x 12: MCUs of 16 x 16, two per row, one row.
    bytes segment = sof(0xC2, 20, 12, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}});
    jpeg_frame frame;
    ASSERT_EQ(read_frame_header(segment.data(), segment.size(), frame), frame_ok);
    EXPECT_TRUE(is_progressive(frame));
    set_block_geometry(frame);
    EXPECT_EQ(frame.mcus_per_row, 2);
    EXPECT_EQ(frame.mcu_rows, 1);
    EXPECT_EQ(frame.mcu_count, 2);
    const jpeg_component& luma = frame.components[0];
    // Luma has 2 x 2 blocks in an MCU, so 2 MCUs give 4 blocks per row and 2 rows, 8 in all. The
    // image itself covers 20 / 8, rounded up to 3, blocks per row; the fourth is padding.
    EXPECT_EQ(luma.blocks_per_row, 4);
    EXPECT_EQ(luma.block_rows, 2);
    EXPECT_EQ(luma.block_count, 8);
    EXPECT_EQ(luma.used_blocks_per_row, 3);
    EXPECT_EQ(luma.used_block_rows, 2);
    const jpeg_component& chroma = frame.components[1];
    // Chroma is half the size, 10 x 6 samples, which takes 2 x 1 blocks; with one block per MCU
    // that is also the padded size.
    EXPECT_EQ(chroma.block_count, 2);
    EXPECT_EQ(chroma.used_blocks_per_row, 2);
    EXPECT_EQ(chroma.used_block_rows, 1);
}

struct scan_case {
    const char* name;
    bytes segment;
    scan_fault converter;
    scan_fault container;
    int32_t slot;  // of a fault in a component entry
};

TEST(scan_header, faults_under_both_rules) {
    // Two components share identifier 2, so the check after the loop can tell the first match from
    // a later one. Three components set the limit that the scan of four entries exceeds.
    const bytes frame_segment = sof(0xC2, 16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}});
    jpeg_frame frame;
    ASSERT_EQ(read_frame_header(frame_segment.data(), frame_segment.size(), frame), frame_ok);
    bytes cut = sos({{1, 0}, {2, 0}});
    cut.resize(cut.size() - 1);
    // In a scan entry the high half of the second byte is the DC table and the low half the AC
    // table, so 0x40 asks for DC table 4. In the last argument of sos, 0xC0 is a high
    // approximation of 12.
    const scan_case cases[] = {
        {"good", sos({{1, 0x01}, {2, 0x10}}, 0, 0, 0x01), scan_ok, scan_ok, 1},
        {"too_short", segment(0xDA, {}), scan_too_short, scan_too_short, 0},
        {"entries_cut_off", cut, scan_too_short, scan_too_short, 0},
        {"five_components", sos({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}), scan_too_many_components,
         scan_too_many_components, 0},
        {"no_components", sos({}), scan_no_components, scan_no_components, 0},
        {"more_than_the_frame", sos({{1, 0}, {2, 0}, {1, 0}, {2, 0}}), scan_more_components_than_frame,
         scan_more_components_than_frame, 0},
        {"unknown_id", sos({{1, 0}, {9, 0}}), scan_unknown_component, scan_unknown_component, 1},
        {"id_twice", sos({{2, 0}, {2, 0}}), scan_ok, scan_repeated_component, 1},
        {"table_4", sos({{1, 0x40}}), scan_table_number, scan_table_number, 0},
        {"band_backwards", sos({{1, 0}}, 5, 4), scan_spectral_selection, scan_spectral_selection, 0},
        {"band_past_63", sos({{1, 0}}, 1, 64), scan_spectral_selection, scan_spectral_selection, 0},
        {"approximation_12", sos({{1, 0}}, 1, 5, 0xC0), scan_successive_approximation,
         scan_successive_approximation, 0},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.name);
        jpeg_scan_header scan;
        int32_t slot = -1;
        EXPECT_EQ(read_scan_header(c.segment.data(), c.segment.size(), frame, scan_rules_converter, scan, &slot),
                  c.converter);
        EXPECT_EQ(read_scan_header(c.segment.data(), c.segment.size(), frame, scan_rules_container, scan, &slot),
                  c.container);
        // Checked after the container call: for id_twice the converter's rules accept the scan,
        // and the container's name entry 1, the repeat.
        EXPECT_EQ(slot, c.slot);
    }
    // An identifier names the first frame component that has it.
    bytes segment = sos({{2, 0x23}});
    jpeg_scan_header scan;
    int32_t slot = 0;
    ASSERT_EQ(read_scan_header(segment.data(), segment.size(), frame, scan_rules_converter, scan, &slot), scan_ok);
    // Index 1 is the first of the two components with this identifier. The table byte 0x23 splits
    // into DC table 2 and AC table 3.
    EXPECT_EQ(scan.components[0], 1);
    EXPECT_EQ(scan.component_ids[0], 2);
    EXPECT_EQ(scan.dc_table[0], 2);
    EXPECT_EQ(scan.ac_table[0], 3);
}

TEST(scan_header, kinds) {
    // In the progressive cases a scan is a DC scan when spectral_end is 0 or it has more than one
    // component: {true, 2, 5, 1} is DC refinement although its band ends at 5. A high
    // approximation of 0 means a first pass, and 1 or 2 a refinement.
    struct {
        bool progressive;
        int32_t components, spectral_end, approx_high;
        scan_kind kind;
    } cases[] = {
        {false, 3, 63, 0, scan_sequential}, {true, 3, 0, 0, scan_dc_first},  {true, 1, 0, 1, scan_dc_refine},
        {true, 2, 5, 1, scan_dc_refine},    {true, 1, 5, 0, scan_ac_first},  {true, 1, 63, 2, scan_ac_refine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kind_of_scan(c.progressive, c.components, c.spectral_end, c.approx_high), c.kind);
    }
}

}  // namespace
