// The scan encoding driver on images set up by hand: block orders, restart
// intervals, padding, point transforms, tables changing between scans, and
// the refusals of damaged input.
#include <gtest/gtest.h>

#include <bit>

#include "image/jpeg_output.h"
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"
#include "encoder_fixtures.h"
#include "jpeg_segments.h"
#include "test_context.h"

namespace {

using block_ref = std::pair<int, int>;  // component index, block position

// DC values that differ from block to block, so that any other order gives
// other differences.
int dc_value(int component, int pos) { return 100 * component + (pos * 37) % 61 + 1; }

// Needs set_up_image to have run, since it takes the block counts from the image. Blocks that
// merely pad the component to whole MCUs get values too, so coding one by mistake changes the
// differences that follow.
void fill_dc_values() {
    for (int c = 0; c < image.component_count; ++c) {
        for (int p = 0; p < image.components[c].block_count; ++p) set_coefficient(c, 0, p, dc_value(c, p));
    }
}

// DC category symbol, extra bits and EOB of a block whose AC values are 0.
std::string dc_block_bits(int difference) {
    // The size is the bit width of the magnitude, and a negative difference is sent as difference
    // + 2^size - 1. For -5 the size is 3 and the extra bits are -5 + 8 - 1 = 2, written 010; for 5
    // they are 101. A difference of 0 has size 0 and no extra bits, leaving the symbol 0x00
    // followed by the end-of-block symbol 0x00.
    int size = std::bit_width(unsigned(difference < 0 ? -difference : difference));
    uint32_t extra = uint32_t(difference > 0 ? difference : difference + (1 << size) - 1);
    return bits({{uint32_t(size), 8}, {extra, size}, {0x00, 8}});
}

// Only the lowest bit of the padding byte counts: 0xFF pads with ones, 0xFE and 0x00 with zeros.
// Data that already ends on a byte boundary is returned unchanged.
std::string padded(std::string data, uint8_t padding_bit) {
    while (data.size() % 8) data += char('0' + (padding_bit & 1));
    return data;
}

// The data of the image's only scan, all intervals together, and the
// restart markers in it.
std::string scan_bits(std::vector<int>* markers = nullptr) {
    std::vector<coded_scan> scans;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. The size check below then keeps scans[0] from being read
    // when there is no scan.
    EXPECT_TRUE(write_and_read_scans(scans)) << verdict.message;
    EXPECT_EQ(scans.size(), 1u);
    if (scans.size() != 1) return "";
    std::string all;
    for (const std::string& interval : scans[0].intervals) all += interval;
    if (markers) *markers = scans[0].markers;
    return all;
}

// One image and scan layout with the block order it must produce. A restart_interval of 0 means
// that no DRI segment is written; otherwise it counts MCUs, which in a scan of a single component
// are single blocks.
struct order_case {
    const char* name;
    int width, height;
    std::vector<sampling> components;
    std::vector<int> scan_ids;
    int restart_interval;
    uint8_t padding_bit;
    // The blocks of each restart interval in the order they must be coded.
    std::vector<std::vector<block_ref>> intervals;
};

// Lets GoogleTest print the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

class block_order : public testing::TestWithParam<order_case> {};

// Works out the expected bits from the listed block order and compares them with what the writer
// produced. Since each block is coded as the difference from the one before it in its component, a
// swapped, skipped or extra block shows up in the bits.
TEST_P(block_order, codes_blocks_and_intervals_in_order) {
    const order_case& c = GetParam();
    std::vector<uint8_t> header = sos_segment(c.scan_ids);
    // The DRI segment goes before the scan header because it applies to the scans that come after
    // it.
    if (c.restart_interval) header = join({dri(uint16_t(c.restart_interval)), header});
    set_up_image(c.width, c.height, c.components, coding_sequential, header);
    ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
    fill_dc_values();
    // Set after set_up_image, which starts by resetting the records.
    image.padding_bit = c.padding_bit;

    coded_scan expected;
    for (const auto& interval : c.intervals) {
        // DC prediction starts again from 0 in each restart interval, separately for each
        // component. In the greyscale case the first three values are 1, 38 and 14, so the coded
        // differences are 1, 37 and -24.
        int predictors[4] = {};
        std::string data;
        for (auto [component, pos] : interval) {
            int value = dc_value(component, pos);
            data += dc_block_bits(value - predictors[component]);
            predictors[component] = value;
        }
        // Each interval is padded on its own, because a restart marker has to start on a byte
        // boundary.
        expected.intervals.push_back(padded(data, c.padding_bit));
        // A restart marker after every interval but the last, numbered from 0.
        if (expected.intervals.size() < c.intervals.size()) expected.markers.push_back(int(expected.markers.size() % 8));
    }

    std::vector<coded_scan> scans;
    ASSERT_TRUE(write_and_read_scans(scans)) << verdict.message;
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].intervals, expected.intervals);
    EXPECT_EQ(scans[0].markers, expected.markers);
    EXPECT_EQ(coding.scan_number, 0);  // the number of the scan coded last
}

// Positions count row by row through a component's block grid, which is padded to whole MCUs. In
// the 32x16 case luma is 4 blocks wide, so the first MCU takes luma blocks 0, 1, 4 and 5, then one
// block of each chroma component. A scan of one component leaves the padding out: at width 20 luma
// has 3 real columns in a grid of 4, so positions 3 and 7 are not coded. Restart intervals may end
// short: 6 MCUs at interval 4 give 4 and 2, and 5 blocks at interval 2 give 2, 2 and 1.
INSTANTIATE_TEST_SUITE_P(
    cases, block_order,
    testing::Values(
        order_case{"greyscale_16x16", 16, 16, {{1, 1}}, {1}, 0, 0xFF,
                   {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}}},
        order_case{"interleaved_420_32x16", 32, 16, {{2, 2}, {1, 1}, {1, 1}}, {1, 2, 3}, 0, 0xFF,
                   {{{0, 0}, {0, 1}, {0, 4}, {0, 5}, {1, 0}, {2, 0},
                     {0, 2}, {0, 3}, {0, 6}, {0, 7}, {1, 1}, {2, 1}}}},
        order_case{"luma_only_of_420_20x16_skips_padding_column", 20, 16,
                   {{2, 2}, {1, 1}, {1, 1}}, {1}, 0, 0xFF,
                   {{{0, 0}, {0, 1}, {0, 2}, {0, 4}, {0, 5}, {0, 6}}}},
        order_case{"luma_only_of_420_16x12_skips_padding_row", 16, 12,
                   {{2, 2}, {1, 1}, {1, 1}}, {1}, 0, 0xFF,
                   {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}}},
        order_case{"odd_sampling_mix_1x2_2x1_1x1", 32, 32, {{1, 2}, {2, 1}, {1, 1}}, {1, 2, 3}, 0,
                   0xFF,
                   {{{0, 0}, {0, 2}, {1, 0}, {1, 1}, {2, 0},
                     {0, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 1},
                     {0, 4}, {0, 6}, {1, 4}, {1, 5}, {2, 2},
                     {0, 5}, {0, 7}, {1, 6}, {1, 7}, {2, 3}}}},
        order_case{"odd_sampling_mix_2x1_1x2_1x1", 32, 32, {{2, 1}, {1, 2}, {1, 1}}, {1, 2, 3}, 0,
                   0xFF,
                   {{{0, 0}, {0, 1}, {1, 0}, {1, 2}, {2, 0},
                     {0, 2}, {0, 3}, {1, 1}, {1, 3}, {2, 1},
                     {0, 4}, {0, 5}, {1, 4}, {1, 6}, {2, 2},
                     {0, 6}, {0, 7}, {1, 5}, {1, 7}, {2, 3}}}},
        order_case{"six_mcus_interval_four", 48, 8, {{1, 1}, {1, 1}}, {1, 2}, 4, 0xFF,
                   {{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}},
                    {{0, 4}, {1, 4}, {0, 5}, {1, 5}}}},
        order_case{"five_blocks_interval_two", 40, 8, {{1, 1}}, {1}, 2, 0xFF,
                   {{{0, 0}, {0, 1}}, {{0, 2}, {0, 3}}, {{0, 4}}}},
        order_case{"padding_uses_lowest_bit_of_padding_byte", 40, 8, {{1, 1}}, {1}, 2, 0xFE,
                   {{{0, 0}, {0, 1}}, {{0, 2}, {0, 3}}, {{0, 4}}}},
        order_case{"padding_with_zero_bits", 16, 8, {{1, 1}}, {1}, 1, 0x00,
                   {{{0, 0}}, {{0, 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The coefficients stay 0, so the block is two 8-bit symbols, size 0 and end of block. These 16
// bits fill whole bytes, and a padding byte added by mistake would make the string longer.
TEST(block_order, interval_ending_on_byte_boundary_gets_no_padding) {
    set_up_image(8, 8, {{1, 1}}, coding_sequential, sos_segment({1}));
    EXPECT_EQ(scan_bits(), bits({{0x00, 8}, {0x00, 8}}));
}

// Progressive scans of small images, and their exact bits.
struct progressive_case {
    const char* name;
    int width, height;
    std::vector<sampling> components;
    // The complete start-of-scan segment, which carries the band (ss, se) and the bit positions
    // (ah, al) under test.
    std::vector<uint8_t> scan;
    // (component, zigzag position, block position, value)
    std::vector<std::array<int, 4>> values;
    std::string expected;  // before padding with 1-bits
};

void PrintTo(const progressive_case& c, std::ostream* os) { *os << c.name; }

class progressive_scan : public testing::TestWithParam<progressive_case> {};

// Codes one progressive scan of an image that is zero except for the listed values. The expected
// strings are written out by hand, so they check the encoder without sharing code with it.
TEST_P(progressive_scan, writes_expected_bits) {
    const progressive_case& c = GetParam();
    set_up_image(c.width, c.height, c.components, coding_progressive, c.scan);
    ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
    for (auto [component, k, pos, value] : c.values) set_coefficient(component, k, pos, value);
    EXPECT_EQ(scan_bits(), padded(c.expected, 1));
}

// DC values are shifted arithmetically: with al 1, 5 becomes 2 and -5 becomes -3, so the second
// difference is -5, size 3, bits 010. AC magnitudes are shifted instead, so -5 becomes -2, size 2,
// bits 01. In the AC refinement case, the first block's value 1 is new and is sent as symbol 0x01
// and sign bit 1, followed by correction bit 1 for the 3. The second block has nothing new, so its
// correction bit 0 waits until the scan ends and follows the end-of-band symbol 0x00.
INSTANTIATE_TEST_SUITE_P(
    cases, progressive_scan,
    testing::Values(
        progressive_case{"dc_first_al1_rounds_toward_minus_infinity", 16, 8, {{1, 1}},
                         sos_segment({1}, 0, 0, 0, 1), {{0, 0, 0, 5}, {0, 0, 1, -5}},
                         bits({{0x02, 8}, {0b10, 2}, {0x03, 8}, {0b010, 3}})},
        progressive_case{"dc_refine_sends_bit_al", 16, 8, {{1, 1}}, sos_segment({1}, 0, 0, 2, 1),
                         {{0, 0, 0, 5}, {0, 0, 1, -5}}, bits({{0, 1}, {1, 1}})},
        progressive_case{"interleaved_progressive_scan_is_dc_whatever_its_band", 8, 8,
                         {{1, 1}, {1, 1}}, sos_segment({1, 2}, 0, 5, 0, 0),
                         {{0, 0, 0, 4}, {1, 0, 0, -4}, {0, 1, 0, 9}},
                         bits({{0x03, 8}, {0b100, 3}, {0x03, 8}, {0b011, 3}})},
        progressive_case{"ac_first_al1_rounds_toward_zero", 8, 8, {{1, 1}},
                         sos_segment({1}, 1, 63, 0, 1), {{0, 1, 0, 5}, {0, 2, 0, -5}},
                         bits({{0x02, 8}, {0b10, 2}, {0x02, 8}, {0b01, 2}, {0x00, 8}})},
        progressive_case{"ac_refine_releases_run_and_bits_at_scan_end", 16, 8, {{1, 1}},
                         sos_segment({1}, 1, 2, 1, 0),
                         {{0, 1, 0, 3}, {0, 2, 0, 1}, {0, 1, 1, -2}},
                         bits({{0x01, 8}, {1, 1}, {1, 1}, {0x00, 8}, {0, 1}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's gather and point transform against the block encoders fed
// by hand, over enough blocks to fill whole groups of eight and a remainder.
TEST(scan_gather, blocks_reach_the_encoders_as_gathered_by_hand) {
    // The cases cover each AC path of the loop below: sequential, first pass over a full and an
    // inner band, and refinement, which is selected by a nonzero ah.
    struct {
        const char* name;
        int coding, ss, se, ah, al;
    } cases[] = {
        {"sequential", coding_sequential, 0, 63, 0, 0},
        {"ac_first_full_band_al2", coding_progressive, 1, 63, 0, 2},
        {"ac_first_inner_band_al1", coding_progressive, 6, 20, 0, 1},
        {"ac_refine_full_band", coding_progressive, 1, 63, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 x 16: more blocks per row than a strip holds, and a remainder
        // that is no whole group of eight.
        set_up_image(300 * 8, 16, {{1, 1}}, c.coding, sos_segment({1}, c.ss, c.se, c.ah, c.al));
        ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
        // 300 blocks in each of 2 rows, 600 in total.
        const int blocks = image.components[0].block_count;
        std::vector<std::vector<int>> values(64, std::vector<int>(size_t(blocks)));
        uint32_t seed = 99;
        for (int k = 0; k < 64; ++k) {
            for (int p = 0; p < blocks; ++p) {
                // A fixed seed makes the values the same on each run, and unsigned arithmetic lets
                // the product wrap without undefined behaviour. The top byte is used because the
                // low bits of such a generator repeat with short periods.
                seed = seed * 1103515245u + 12345u;
                int r = int(seed >> 24);
                // About 70 percent of the values are 0, which leaves runs of zeros to code. Most
                // of the others lie between -4 and 4, and r from 250 up gives 700 or -701 for long
                // codes.
                values[k][p] = r < 180 ? 0 : r < 250 ? (r % 9) - 4 : (r % 2 ? 700 : -701);
            }
        }
        // Largest magnitudes: -32768 keeps its magnitude through the shift.
        values[8][3] = c.al > 0 ? -32768 : -32767;
        // The driver reads the fixture's arrays, while the loop below reads values directly, so a
        // mistake in the driver's gathering cannot cancel out.
        for (int k = 0; k < 64; ++k)
            for (int p = 0; p < blocks; ++p) set_coefficient(0, k, p, values[k][p]);

        // The same table that set_up_image installed for the image, so both sides use the same
        // codes.
        huffman_encode_table table = identity_table();
        coding_table dc_coding;
        coding_table ac_coding;
        make_coding_table(table, true, dc_coding);
        make_coding_table(table, false, ac_coding);
        test_sink expected;
        block_coder_state coder{};
        correction_bits correction{};
        const int ss = c.ss, se = c.se, al = c.al;
        const bool refine = c.ah != 0;
        // The end-of-band run is carried from block to block and is written out after the loop if
        // still open.
        int32_t run = 0;
        int previous_dc = 0;
        for (int p = 0; p < blocks; ++p) {
            std::vector<int16_t> block(64, 0);
            for (int k = ss; k <= se; ++k) {
                int x = values[k][p];
                // Shifts the magnitude, so negative values round toward zero: -701 with al 2 gives
                // -175, where a plain right shift would give -176. The work is done in int, so
                // negating -32768 does not overflow. Positions outside the band stay 0.
                block[k] = int16_t(x >= 0 ? x >> al : -((-x) >> al));
            }
            if (c.coding == coding_sequential) {
                int dc = block[0];
                // Sequential coding sends DC as the difference from the previous block. There are
                // no restart intervals here, so the prediction runs through the whole scan, and
                // differences of at most 1401 fit in 16 bits.
                block[0] = int16_t(dc - previous_dc);
                previous_dc = dc;
                encode_block_sequential(expected.sink, coder, dc_coding, ac_coding, block[0], block.data(),
                                        nonzero_mask(block.data()));
            } else if (refine) {
                encode_ac_refine(expected.sink, expected.output, coder, correction, table, block.data(), run, ss, se, false);
            } else {
                // position_range takes an exclusive end, hence se + 1 to keep position se in the
                // mask.
                encode_ac_first(expected.sink, coder, table, ac_coding, block.data(),
                                nonzero_mask(block.data()) & position_range(ss, se + 1), run, ss, se);
            }
        }
        // The pending run has to go out before the pending correction bits, which follow their
        // end-of-band symbol in the stream. Flushing comes last and pads with ones, as the driver
        // is expected to do.
        emit_eob_run(expected.sink, coder, table, run);
        emit_correction_bits(expected.sink, expected.output, coder, correction);
        flush_bit_sink(expected.sink, 1);
        free_block_coder_state(coder);

        EXPECT_EQ(scan_bits(), expected.put());
    }
}

// Each scan has to use the tables and restart interval in force at its place in the header.
// Applying the later segments too early would change the first scan's bits as well.
TEST(scan_sequence, dht_and_dri_between_scans_apply_to_the_later_scan) {
    // DC table 0 becomes: symbols 0, 1, 2 with the 2-bit codes 00, 01, 10.
    std::vector<uint8_t> header = join({sos_segment({1}), dht(dht_table(0, 0, {0, 3}, {0, 1, 2})),
                                        dri(1), sos_segment({2})});
    set_up_image(16, 8, {{1, 1}, {1, 1}}, coding_sequential, header);
    std::vector<coded_scan> scans;
    ASSERT_TRUE(write_and_read_scans(scans)) << verdict.message;
    // Two zero blocks, each with an 8-bit size symbol and an 8-bit end of block from the identity
    // table.
    std::string first = bits({{0x00, 8}, {0x00, 8}, {0x00, 8}, {0x00, 8}});
    // The new DC table codes size 0 in 2 bits, so a block takes 2 + 8 = 10 bits and six padding
    // ones. With a restart interval of 1, each of the two blocks is an interval of its own, hence
    // the same string twice with marker 0 between.
    std::string second = padded(bits({{0b00, 2}, {0x00, 8}}), 1);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].intervals, std::vector<std::string>{first});
    EXPECT_EQ(scans[1].intervals, (std::vector<std::string>{second, second}));
    EXPECT_EQ(scans[1].markers, std::vector<int>{0});
    EXPECT_EQ(coding.scan_number, 1);  // the number of the scan coded last
}

// Damaged input fails the conversion without reading outside arrays or tables.
TEST(scan_refusal, damaged_input_fails_with_message) {
    struct {
        const char* name;
        int coding;
        std::vector<uint8_t> scan;
        // Spoils the image or the coding tables after set-up has succeeded, so that it is the
        // writer that meets the bad input. The case without components needs no damage, because
        // its scan header is already the fault.
        std::function<void()> damage;
        const char* message;
    } cases[] = {
        {"ac_value_minus_32768", coding_sequential, sos_segment({1}),
         [] { set_coefficient(0, 63, 0, -32768); }, "coefficient out of range"},
        {"end_of_band_run_without_eob_symbols", coding_progressive, sos_segment({1}, 1, 63, 0, 0),
         [] { coding.huffman_tables[1][0].max_eob_run = 0; }, "end-of-band run cannot be coded"},
        {"scan_header_cut_off", coding_sequential, sos_segment({1}), [] { --image.header_size; },
         "header segment exceeds header size"},
        {"header_ending_inside_segment_start", coding_sequential, sos_segment({1}),
         [] { image.header_size -= 8; }, "header segment exceeds header size"},
        {"scan_without_components", coding_sequential, sos_segment({}), [] {},
         "no components in scan"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_up_image(8, 8, {{1, 1}}, c.coding, c.scan);
        // Set-up has to accept the image even in these cases; otherwise the refusal below would
        // not come from the writer.
        ASSERT_EQ(image.arrays_ready, 1) << verdict.message;
        c.damage();
        std::vector<coded_scan> scans;
        EXPECT_FALSE(write_and_read_scans(scans));
        EXPECT_STREQ(verdict.message, c.message);
        EXPECT_EQ(error_level(), 2);
    }
}

}  // namespace
