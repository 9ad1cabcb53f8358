/*
 * Feeds single marker segments to parse_segment and checks the verdict and the fields filled in
 * image and coding. parse_fresh resets the records first, while parse clears only the status, so a
 * test that builds on an earlier segment, such as a scan header on its frame, starts with
 * parse_fresh and continues with parse. expect_verdicts runs a table of segments, each on fresh
 * records, and compares result, message and error level.
 */
#include <gtest/gtest.h>

#include "image/header_segments.h"
#include "image/image_state.h"
#include "fixture.h"
#include "test_context.h"

namespace {

// Runs parse_segment on a built segment, starting from a clean state and
// error fields.
bool parse(const bytes& s) {
    clear_status(verdict);
    // The marker is the second byte, after 0xFF, and the size passed covers the whole segment,
    // including the marker and the length field.
    return parse_segment(image, coding, verdict, s[1], int32_t(s.size()), s.data());
}

// Use this for the first segment of a sequence only; it discards what earlier segments set.
bool parse_fresh(const bytes& s) {
    reset_records();
    return parse(s);
}

struct segment_case {
    bytes segment;
    bool ok;
    // Empty when the segment passes silently; text together with ok set stands for a warning.
    const char* message;
};

void expect_verdicts(const std::vector<segment_case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const segment_case& c = cases[i];
        EXPECT_EQ(parse_fresh(c.segment), c.ok) << "case " << i;
        EXPECT_STREQ(verdict.message, c.message) << "case " << i;
        // Level 0 is a silent pass, 1 a warning that still succeeds and 2 a failure.
        EXPECT_EQ(error_level(), c.ok ? (c.message[0] ? 1 : 0) : 2) << "case " << i;
    }
}

TEST(SegmentParser, QuantisationTableSizes) {
    bytes wide = dqt_table(0, 1);
    // A 16-bit table takes 1 + 64 * 2 = 129 bytes, so this one lacks half of its last entry.
    wide.pop_back();
    expect_verdicts({
        {dqt(dqt_table(0) + dqt_table(1)), true, ""},                // 134 bytes
        {dqt(dqt_table(0, 1) + dqt_table(1, 0)), true, ""},          // 198 bytes
        {segment(0xDB, {}), true, ""},                               // no table at all
        {dqt(dqt_table(0) + bytes{0}), false, "size mismatch in dqt marker"},
        {dqt(dqt_table(4)), false, "size mismatch in dqt marker"},
        {dqt(dqt_table(0, 2)), false, "size mismatch in dqt marker"},
        {dqt(wide), false, "size mismatch in dqt marker"},
    });
    // Both bytes differ, so reading an entry in the wrong byte order would give 0x3412.
    ASSERT_TRUE(parse_fresh(dqt(dqt_table(3, 1, 0x1234))));
    EXPECT_EQ(image.quant_tables[3][0], 0x1234);
    EXPECT_EQ(image.quant_tables[3][63], 0x1234);
}

TEST(SegmentParser, HuffmanTableSizes) {
    // No 1-bit code, one 2-bit code and five 3-bit codes, which matches the six symbols. The
    // refused cases below break this agreement or use a class above 1 or a table number above 3.
    bytes table = dht_table(1, 3, {0, 1, 5}, {0, 1, 2, 3, 4, 5});
    expect_verdicts({
        {dht(table), true, ""},
        {dht(table + dht_table(0, 0, {1}, {7})), true, ""},
        {segment(0xC4, {}), true, ""},
        {dht(table + bytes{0}), false, "size mismatch in dht marker"},
        {dht(dht_table(2, 0, {1}, {0})), false, "size mismatch in dht marker"},
        {dht(dht_table(0, 4, {1}, {0})), false, "size mismatch in dht marker"},
        {dht(dht_table(0, 0, {3}, {0, 1})), false, "size mismatch in dht marker"},  // symbols short
        {dht(bytes{0x00, 1, 0, 0}), false, "size mismatch in dht marker"},          // counts short
    });
}

TEST(SegmentParser, CanonicalCodesAndRepeatedSymbols) {
    ASSERT_TRUE(parse_fresh(dht(dht_table(1, 3, {0, 1, 5}, {0, 1, 2, 3, 4, 5}))));
    const huffman_encode_table& t = coding.huffman_tables[1][3];
    EXPECT_EQ(t.code_length[0], 2);
    EXPECT_EQ(t.code[0], 0b00);
    // Canonical order: the 2-bit code 00 is followed by (0 + 1) * 2 = 010 for the first 3-bit
    // code, and each further symbol adds one, up to 110.
    const uint16_t expected[] = {0b010, 0b011, 0b100, 0b101, 0b110};
    for (int s = 1; s <= 5; ++s) {
        EXPECT_EQ(t.code_length[s], 3);
        EXPECT_EQ(t.code[s], expected[s - 1]);
    }
    // Length 0 marks a symbol that has no code in the table.
    EXPECT_EQ(t.code_length[6], 0);

    // Redefining a table clears it first; a symbol listed twice keeps its last code.
    ASSERT_TRUE(parse(dht(dht_table(1, 3, {2}, {9, 9}))));
    // t refers to the table inside coding, so it shows the new definition without being fetched
    // again.
    EXPECT_EQ(t.code_length[0], 0);
    // The two 1-bit codes are 0 and 1, both given to symbol 9, and the second overwrites the
    // first.
    EXPECT_EQ(t.code[9], 1);
    EXPECT_EQ(t.code_length[9], 1);
}

TEST(SegmentParser, MaxEobRun) {
    struct eob_case {
        bytes symbols;
        uint16_t expected;
    };
    // A symbol with low half 0 and high half r up to 14 codes an end-of-band run of at most
    // 2^(r+1) - 1 blocks: 0x20 gives 7 and 0xE0 gives 32767. 0xF0 stands for sixteen zeros
    // instead, so it does not count, and a table without run symbols yields 0.
    const eob_case cases[] = {
        {{0x00, 0x10, 0x20, 0x01}, 7},
        {{0x00, 0x20}, 7},
        {{0xE0, 0x01}, 32767},
        {{0x00}, 1},
        {{0x01, 0x11, 0xF0}, 0},
    };
    for (const eob_case& c : cases) {
        // All symbols are given 5-bit codes, which leaves room for any of these lists.
        ASSERT_TRUE(parse_fresh(dht(dht_table(1, 0, {0, 0, 0, 0, uint8_t(c.symbols.size())}, c.symbols))));
        EXPECT_EQ(coding.huffman_tables[1][0].max_eob_run, c.expected);
    }
}

TEST(SegmentParser, FrameHeaderChecks) {
    std::vector<frame_component> five(5, frame_component{1, 1, 1, 0});
    bytes baseline = sof(0xC0, 100, 60, {{1, 2, 2, 0}, {2, 1, 1, 1}});
    // A frame with no components passes here; setup_image is where it is refused.
    expect_verdicts({
        {baseline, true, ""},
        {sof(0xC0, 8, 8, {{1, 1, 1, 0}}, 12), false, "12 bit data precision is not supported"},
        {sof(0xC2, 8, 8, five), false, "image has 5 components, max 4 are supported"},
        {sof(0xC1, 8, 8, {}), true, ""},
        {bytes(baseline.begin(), baseline.end() - 1), false, "size mismatch in sof marker"},
        {segment(0xC0, {8, 0, 8, 0}), false, "size mismatch in sof marker"},
    });

    // The result is not checked because 12-bit data is refused; only the side effect matters.
    parse_fresh(sof(0xC0, 8, 8, {{1, 1, 1, 0}}, 12));
    EXPECT_EQ(image.coding_type, coding_sequential);  // set before any check

    ASSERT_TRUE(parse_fresh(sof(0xC2, 100, 60, {{7, 2, 1, 3}, {8, 1, 2, 4}})));
    EXPECT_EQ(image.coding_type, coding_progressive);
    EXPECT_EQ(image.image_width, 100);
    EXPECT_EQ(image.image_height, 60);
    EXPECT_EQ(image.component_count, 2);
    EXPECT_EQ(image.components[0].component_id, 7);
    EXPECT_EQ(image.components[0].h_sampling, 2);
    EXPECT_EQ(image.components[0].v_sampling, 1);
    // No DQT has been parsed, so this is just the address of table 3, whose contents may arrive
    // later.
    EXPECT_EQ(image.components[0].quant_table, image.quant_tables[3]);
    EXPECT_EQ(image.components[1].quant_table, nullptr);  // table number 4
    // Entries beyond the frame's components keep their reset value.
    EXPECT_EQ(image.components[2].component_id, -1);
}

TEST(SegmentParser, ScanHeaderChecks) {
    const bytes frame = sof(0xC2, 16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}});
    struct scan_case {
        bytes scan;
        bool ok;
        const char* message;
    };
    // The scan lists component 2 before component 1. In 0x13 the high half picks DC table 1 and
    // the low half AC table 3; likewise 0x21 means approx_high 2 and approx_low 1.
    bytes good = sos({{2, 0x13}, {1, 0x20}}, 1, 5, 0x21);
    // The table limits are tried in both halves of the byte: 0x41 asks for DC table 4 and 0x14 for
    // AC table 4. The spectral cases have a start after the end and an end one past 63.
    const scan_case cases[] = {
        {good, true, ""},
        {sos({{1, 0}, {2, 0}, {1, 0}}), false, "3 components in scan, only 2 are allowed"},
        {sos({{3, 0}}), false, "component id mismatch in start-of-scan"},
        {sos({{1, 0x41}}), false, "huffman table number mismatch"},
        {sos({{1, 0x14}}), false, "huffman table number mismatch"},
        {sos({{1, 0}}, 1, 0), false, "spectral selection parameter out of range"},
        {sos({{1, 0}}, 0, 64), false, "spectral selection parameter out of range"},
        {sos({{1, 0}}, 1, 63, 0xC0), false, "successive approximation parameter out of range"},
        {sos({{1, 0}}, 1, 63, 0x0C), false, "successive approximation parameter out of range"},
        {sos({}), false, "no components in scan"},
        {bytes(good.begin(), good.end() - 1), false, "size mismatch in sos marker"},
        {segment(0xDA, {}), false, "size mismatch in sos marker"},
    };
    for (const scan_case& c : cases) {
        // Component ids and the allowed count come from the frame, so it has to be parsed anew
        // before every scan.
        ASSERT_TRUE(parse_fresh(frame));
        EXPECT_EQ(parse(c.scan), c.ok) << c.message;
        EXPECT_STREQ(verdict.message, c.message);
    }

    ASSERT_TRUE(parse_fresh(frame));
    ASSERT_TRUE(parse(good));
    EXPECT_EQ(coding.scan_component_count, 2);
    // Holds positions in the frame, not ids: id 2 is the second component, so index 1.
    EXPECT_EQ(coding.scan_components[0], 1);
    EXPECT_EQ(coding.scan_components[1], 0);
    // The table choices are stored by position in the frame, not by order in the scan.
    EXPECT_EQ(coding.dc_table[1], 1);
    EXPECT_EQ(coding.ac_table[1], 3);
    EXPECT_EQ(coding.dc_table[0], 2);
    EXPECT_EQ(coding.spectral_start, 1);
    EXPECT_EQ(coding.spectral_end, 5);
    EXPECT_EQ(coding.approx_high, 2);
    EXPECT_EQ(coding.approx_low, 1);
}

TEST(SegmentParser, RestartInterval) {
    ASSERT_TRUE(parse_fresh(dri(0x1234)));
    EXPECT_EQ(coding.restart_interval, 0x1234);
    // One byte instead of two; the refusal must leave the earlier interval in place.
    EXPECT_FALSE(parse(segment(0xDD, {1})));
    EXPECT_STREQ(verdict.message, "size mismatch in dri marker");
    EXPECT_EQ(coding.restart_interval, 0x1234);
}

TEST(SegmentParser, RefusedProcessesAndMisplacedMarkers) {
    struct refusal {
        uint8_t marker;
        const char* message;
    };
    // 0xC4 is absent because it defines Huffman tables; 0xC8 and 0xCC only cause a warning and are
    // covered by the next test.
    const refusal cases[] = {
        {0xC3, "sof3 marker found, image is coded lossless"},
        {0xC5, "sof5 marker found, image is coded diff. sequential"},
        {0xC6, "sof6 marker found, image is coded diff. progressive"},
        {0xC7, "sof7 marker found, image is coded diff. lossless"},
        {0xC9, "sof9 marker found, image is coded arithm. sequential"},
        {0xCA, "sof10 marker found, image is coded arithm. progressive"},
        {0xCB, "sof11 marker found, image is coded arithm. lossless"},
        {0xCD, "sof13 marker found, image is coded arithm. diff. sequential"},
        {0xCE, "sof14 marker found, image is coded arithm. diff. progressive"},
        {0xCF, "sof15 marker found, image is coded arithm. diff. lossless"},
        {0xD0, "rst marker found out of place"},
        {0xD7, "rst marker found out of place"},
        {0xD8, "soi marker found out of place"},
        {0xD9, "eoi marker found out of place"},
    };
    for (const refusal& c : cases) {
        EXPECT_FALSE(parse_fresh(segment(c.marker, {0, 0, 0})));
        EXPECT_STREQ(verdict.message, c.message);
        EXPECT_EQ(error_level(), 2);
    }
}

TEST(SegmentParser, UnknownMarkersWarnAndOthersPassOver) {
    struct warning_case {
        uint8_t marker;
        const char* message;
    };
    // The marker is printed in hex, padded with a space to two places, hence the double space
    // before 1.
    const warning_case cases[] = {
        {0xC8, "unknown marker found: FF C8"}, {0x01, "unknown marker found: FF  1"},
        {0xCC, "unknown marker found: FF CC"}, {0xDC, "unknown marker found: FF DC"},
        {0xF0, "unknown marker found: FF F0"}, {0xFF, "unknown marker found: FF FF"},
        {0xE0, ""}, {0xE1, ""}, {0xEF, ""}, {0xFE, ""},
    };
    for (const warning_case& c : cases) {
        reset_records();
        // The payload contains bytes that look like markers. It must be passed over whole, so no
        // frame may appear in the checks below.
        EXPECT_TRUE(parse(segment(c.marker, {0xC0, 0xFF, 0xDA})));
        EXPECT_STREQ(verdict.message, c.message);
        EXPECT_EQ(error_level(), c.message[0] ? 1 : 0);
        EXPECT_EQ(image.component_count, 0);
        EXPECT_EQ(image.coding_type, coding_none);
    }
}

}  // namespace
