// The container format: what the writer writes, the view reads back, and the
// view's reasons for a container it cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container/container_format.h"
#include "container/container_view.h"
#include "container/container_writer.h"
#include "container/image_summary.h"
#include "container/pack_report.h"
#include "jpeg/marker_segments.h"
#include "jpeg_segments.h"

namespace {

// A progressive frame of 24 x 16 samples. Component 1 has 2 x 2 sampling, so an MCU covers 16 x 16
// samples and the image takes 2 MCUs in one row: 2 * 4 = 8 blocks for component 1 and 2 * 1 = 2
// for component 2.
const bytes frame_segment = sof(0xC2, 24, 16, {{1, 2, 2, 0}, {2, 1, 1, 1}});
// Both quantization tables share one DQT segment, so the header counts three segments (DQT, SOF,
// SOS) and one scan; the recorded facts are checked against these counts further down. The entry
// 300 does not fit a byte, so table 1 needs 16-bit entries.
const bytes example_header =
    dqt(dqt_table(0, 0, 3) + dqt_table(1, 1, 300)) + frame_segment + sos({{1, 0}, {2, 0}}, 0, 0, 0);

// Different for every coefficient of the example, so a mixed-up component, position or block shows
// up as a wrong value. Blocks stay below 8, less than the step of 10 between positions; component
// 1 of the two spans 370 to 1001 and component 0 spans -630 to 7, so the ranges do not meet and
// both signs occur.
int16_t value_of(int32_t c, int32_t k, int64_t b) { return int16_t(c * 1000 - k * 10 + int32_t(b)); }

// A container of the example header with numbered coefficients.
bytes write_example(int32_t padding_bit, const std::vector<int32_t>& extra_markers, const bytes& trailing) {
    // The frame is read from the same segment the header embeds, so the sizes worked out here
    // agree with those the view derives from the header. The block geometry has to be set before
    // the container's size is asked for and block_count is used.
    jpeg_frame frame;
    EXPECT_EQ(read_frame_header(frame_segment.data(), frame_segment.size(), frame), frame_ok);
    set_block_geometry(frame);
    // The front's size is exact but the tail's is only an upper bound, so the buffer may start out
    // too long and is cut to the written end below.
    bytes out(container_front_size(example_header.size(), frame) +
              container_tail_bound(extra_markers.size(), trailing.size()));
    // Receives pointers into `out` for the header, the coefficient arrays and the tail. `out` must
    // not be resized until all of them have been written through, or they would dangle.
    container_places places;
    write_container_front(out.data(), example_header.size(), frame, places);
    std::memcpy(places.header, example_header.data(), example_header.size());
    for (int32_t c = 0; c < frame.component_count; ++c) {
        int64_t count = frame.components[c].block_count;
        // array_bytes is the size of one position's array, two bytes for each block; a component
        // has 64 such arrays, one after another.
        EXPECT_EQ(places.array_bytes[c], size_t(2 * count));
        for (int32_t k = 0; k < 64; ++k) {
            for (int64_t b = 0; b < count; ++b) {
                uint16_t v = uint16_t(value_of(c, k, b));
                // Low byte first. For component 0 with 16 bytes per position, position 1 of block
                // 3 lies at 16 + 6 = 22; its value -10 + 3 = -7 is 0xFFF9, stored as F9 FF.
                places.arrays[c][size_t(k) * places.array_bytes[c] + 2 * size_t(b)] = uint8_t(v);
                places.arrays[c][size_t(k) * places.array_bytes[c] + 2 * size_t(b) + 1] = uint8_t(v >> 8);
            }
        }
    }
    // The tail's length depends on its content: markers that are all zero and empty trailing bytes
    // get no block. The returned end is therefore the only exact measure of the container.
    uint8_t* end = write_container_tail(places.tail, padding_bit, extra_markers.data(), extra_markers.size(),
                                        trailing.data(), trailing.size());
    out.resize(size_t(end - out.data()));
    return out;
}

TEST(container, the_view_reads_what_the_writer_wrote) {
    const bytes trailing = {0xAA, 0xBB};
    const bytes data = write_example(0, {0, 2}, trailing);
    ASSERT_TRUE(looks_like_container(data.data(), data.size()));
    EXPECT_EQ(data[0], container_signature[0]);
    EXPECT_EQ(data[2], container_version);

    container_view view;
    pack_report report;
    ASSERT_TRUE(read_container_view(data.data(), data.size(), view, report)) << report.message;
    EXPECT_EQ(view.version, 24);
    EXPECT_EQ(bytes(view.header, view.header + view.header_size), example_header);
    ASSERT_EQ(view.frame.component_count, 2);
    EXPECT_EQ(view.frame.components[0].block_count, 8);   // 2 x 2 MCUs of 2 x 2 blocks... of 24 x 16: 2 MCUs
    // 24 samples fill 3 blocks of a row, while the row is padded to 4 by its two MCUs.
    EXPECT_EQ(view.frame.components[0].used_blocks_per_row, 3);
    EXPECT_EQ(view.frame.components[1].block_count, 2);
    EXPECT_EQ(view.quant_tables[view.frame.components[0].quant_table][5], 3);
    EXPECT_EQ(view.quant_tables[view.frame.components[1].quant_table][63], 300);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t k : {0, 1, 63}) {
            for (int64_t b = 0; b < view.frame.components[c].block_count; ++b) {
                EXPECT_EQ(container_coefficient(view, c, k, b), value_of(c, k, b));
            }
        }
    }
    EXPECT_EQ(view.padding_bit, 0);
    ASSERT_EQ(view.extra_restart_length, 2u);
    EXPECT_EQ(view.extra_restart_markers[1], 2);
    EXPECT_EQ(bytes(view.trailing, view.trailing + view.trailing_size), trailing);

    // No extra markers and no trailing bytes: no blocks for them; no
    // padding bit seen: 1.
    const bytes plain = write_example(-1, {0, 0}, {});
    // The same view is filled a second time, so the checks below also show that the markers and
    // trailing bytes of the first container do not linger in it.
    ASSERT_TRUE(read_container_view(plain.data(), plain.size(), view, report)) << report.message;
    EXPECT_EQ(view.padding_bit, 1);
    EXPECT_EQ(view.extra_restart_markers, nullptr);
    EXPECT_EQ(view.trailing_size, 0u);
    // Each dropped block had a 3-byte tag, a 4-byte length and 2 bytes of data: the markers {0, 2}
    // at one byte each, and the two trailing bytes.
    EXPECT_EQ(plain.size(), data.size() - (3 + 4 + 2) - (3 + 4 + 2));
}

TEST(container, the_view_says_why_it_cannot_read_a_container) {
    const bytes good = write_example(1, {1, 0}, {0xFF});
    const size_t after_header = container_prefix_size + example_header.size();
    // Counted back from the end: the trailing block (tag, length, 1 byte), the restart marker
    // block (tag, length, 2 bytes), then "PAD" with its one value byte. Changing the markers or
    // trailing bytes of `good` means changing these figures too.
    const size_t padding_tag = good.size() - (3 + 4 + 2) - (3 + 4 + 1) - 4;
    auto cut = [&](size_t n) { return bytes(good.begin(), good.begin() + long(n)); };
    // Works on a copy, so each case carries its own single change and `good` stays intact for the
    // checks after the loop.
    auto with = [&](size_t at, uint8_t value) {
        bytes changed = good;
        changed[at] = value;
        return changed;
    };
    // Offsets past the padding tag: +4 is the first letter of the restart marker block, and +4 + 5
    // leaves its tag and two of the four length bytes. Fact blocks are appended after the trailing
    // block. With three header segments a gap at index 4 is refused, while index 3 is accepted in
    // the next test; with one scan, raw scan 1 is already out of range. The two GAP blocks use
    // different indices, so it is not a repeated index that gets them refused.
    struct {
        const char* name;
        bytes data;
        std::string reason;
    } cases[] = {
        {"two_bytes", cut(2), "the container is too short"},
        {"version_23", with(2, 23), "the container has version 23, not 24"},
        {"no_header_tag", with(3, 'X'), "the container has no header"},
        {"ends_inside_the_length", cut(8), "the container has no header"},
        {"ends_inside_the_header", cut(20), "the container ends inside its header"},
        {"header_segment_damaged", with(container_prefix_size, 0x00), "the container's header is damaged"},
        {"no_component_tag", with(after_header, 'X'), "the container has no coefficients for component 1"},
        {"ends_inside_coefficients", cut(after_header + 100), "the container ends inside the coefficients of component 1"},
        {"no_padding_tag", with(padding_tag, 'X'), "the container has no padding bit"},
        {"ends_inside_a_length", cut(padding_tag + 4 + 5), "the container ends inside a length"},
        {"ends_inside_a_block", cut(good.size() - 1), "the container ends inside a block"},
        {"unknown_block", with(padding_tag + 4, 'X'), "the container holds unknown data"},
        // Recorded facts.
        {"unknown_rule", good + trailing_block("EOB", {7}), "the container names an unknown end-of-band rule"},
        {"rule_twice", good + trailing_block("EOB", {1}) + trailing_block("EOB", {1}), "the container holds two end-of-band rules"},
        {"gap_past_the_end", good + trailing_block("GAP", piece(4, {1})), "the container's bytes between segments are damaged"},
        {"gaps_twice", good + trailing_block("GAP", piece(0, {1})) + trailing_block("GAP", piece(1, {1})),
         "the container's bytes between segments are damaged"},
        {"raw_scan_past_the_scans", good + trailing_block("RSD", piece(1, {})), "the container's raw scans are damaged"},
        {"short_cut", good + trailing_block("CUT", {1, 2, 3}), "the container's cut is damaged"},
        {"whole_file_and_more", bytes{'T', 'C', 24} + trailing_block("JPG", {0xFF, 0xD8}) + bytes{0},
         "the container holds data after the kept file"},
        {"whole_file_cut", bytes{'T', 'C', 24} + tag("JPG") + le32(3) + bytes{0xFF, 0xD8},
         "the container ends inside the kept file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container_view view;
        pack_report report;
        EXPECT_FALSE(read_container_view(c.data.data(), c.data.size(), view, report));
        // The exact reason is compared, since a container refused at some other check would
        // otherwise pass as well.
        EXPECT_EQ(report.message, c.reason);
    }
    // The undamaged container has to be readable, or the refusals above would say nothing about
    // the damage.
    container_view view;
    pack_report report;
    EXPECT_TRUE(read_container_view(good.data(), good.size(), view, report)) << report.message;
    // The container may end right after "PAD".
    bytes ends_after_pad = cut(padding_tag + 3);
    EXPECT_TRUE(read_container_view(ends_after_pad.data(), ends_after_pad.size(), view, report)) << report.message;
    // -1 stands for a container that states no bit at all, unlike one written with -1 above, which
    // reads back as 1.
    EXPECT_EQ(view.padding_bit, -1);
}

// The recorded facts: written only when there are any, read back as they
// were written, and put into words by the summary.
TEST(container, the_view_reads_the_recorded_facts_the_writer_wrote) {
    const bytes plain = write_example(1, {0, 0}, {});
    const bytes gap_a = {0xFF, 0xFF};
    const bytes gap_b = {'x'};
    const bytes raw = {0x12, 0x34, 0x56};
    const bytes tail = {0xFF};
    // The facts hold pointers to the byte vectors above, which must therefore live until the facts
    // are written.
    recorded_facts facts{};
    facts.eob_rule = eob_rule_correction_bit_limit;
    // Index 3 equals the number of header segments and is the last place a gap may have. The sizes
    // 2 and 1 give the "3 bytes between segments in 2 places" of the summary.
    facts.gaps = {{0, gap_a.data(), gap_a.size()}, {3, gap_b.data(), gap_b.size()}};
    facts.raw_scans = {{0, raw.data(), raw.size()}};
    facts.has_cut = true;
    facts.cut = container_cut{7, 1234, tail.data(), tail.size()};
    // Without facts nothing is added, so a container of an ordinary file is no longer for them.
    EXPECT_EQ(recorded_facts_size(recorded_facts{}), 0u);

    bytes data = plain;
    data.resize(plain.size() + recorded_facts_size(facts));
    uint8_t* end = write_recorded_facts(data.data() + plain.size(), facts);
    // recorded_facts_size is exact, unlike container_tail_bound: the writer must end on the
    // buffer's last byte.
    EXPECT_EQ(size_t(end - data.data()), data.size());
    container_view view;
    pack_report report;
    ASSERT_TRUE(read_container_view(data.data(), data.size(), view, report)) << report.message;
    EXPECT_EQ(view.header_segments, 3);
    EXPECT_EQ(view.header_scans, 1);
    EXPECT_EQ(view.facts.eob_rule, eob_rule_correction_bit_limit);
    ASSERT_EQ(view.facts.gaps.size(), 2u);
    EXPECT_EQ(view.facts.gaps[1].index, 3u);
    EXPECT_EQ(bytes(view.facts.gaps[1].bytes, view.facts.gaps[1].bytes + view.facts.gaps[1].size), gap_b);
    ASSERT_EQ(view.facts.raw_scans.size(), 1u);
    EXPECT_EQ(bytes(view.facts.raw_scans[0].bytes, view.facts.raw_scans[0].bytes + view.facts.raw_scans[0].size), raw);
    ASSERT_TRUE(view.facts.has_cut);
    EXPECT_EQ(view.facts.cut.units, 7u);
    EXPECT_EQ(view.facts.cut.kept, 1234u);
    EXPECT_EQ(view.facts.cut.tail_size, 1u);
    // Counts the bytes of the fact blocks, here everything appended to the plain container.
    EXPECT_EQ(view.tags_size, data.size() - plain.size());
    // Scans are counted from 1 in the text, so index 0 becomes "scan 1". The file's length is the
    // kept bytes plus the tail: 1234 + 1 = 1235.
    EXPECT_EQ(recorded_facts_line(view),
              "end-of-band runs end where more than 937 correction bits are pending (libjpeg's rule); 3 bytes "
              "between segments in 2 places; scan 1 kept as raw bytes (3 bytes); cut short: the last scan codes 7 "
              "units, the file ends after 1235 bytes (the last 1 byte kept as they are)");

    // Read into the view that still holds the facts from before, which must be gone afterwards.
    ASSERT_TRUE(read_container_view(plain.data(), plain.size(), view, report)) << report.message;
    EXPECT_TRUE(no_facts(view.facts));
    EXPECT_EQ(recorded_facts_line(view), "");

    // A file kept whole.
    const bytes file = {0xFF, 0xD8, 0xFF, 0xC9, 0x00};
    // These five bytes hold no complete frame; a file kept whole need not be readable as a JPEG
    // and comes back byte for byte.
    bytes whole(whole_file_container_size(file.size()));
    EXPECT_EQ(write_whole_file_container(whole.data(), file.data(), file.size()), whole.data() + whole.size());
    ASSERT_TRUE(looks_like_container(whole.data(), whole.size()));
    ASSERT_TRUE(read_container_view(whole.data(), whole.size(), view, report)) << report.message;
    EXPECT_TRUE(view.whole_file);
    EXPECT_EQ(bytes(view.file, view.file + view.file_size), file);
    EXPECT_EQ(recorded_facts_line(view), "the whole file kept as it is (5 bytes)");
}

// A refusal report in the status type: every problem is a failure, of the
// kind its cause is; a success that kept data raw tells so as a warning.
TEST(PackReport, StatusFollowsTheProblem) {
    const struct {
        pack_problem problem;
        status_code code;
    } cases[] = {
        {problem_not_jpeg, status_damaged},           {problem_truncated, status_damaged},
        {problem_arithmetic_coding, status_unsupported}, {problem_restart_markers, status_unsupported},
        {problem_too_large, status_too_large},        {problem_rebuild_differs, status_damaged},
    };
    // One report serves all cases, so each refusal must replace the problem and message of the one
    // before.
    pack_report report;
    for (const auto& c : cases) {
        SCOPED_TRACE(problem_name(c.problem));
        refuse(report, c.problem, "because %d", 7);
        EXPECT_EQ(status_of(report).code, c.code);
        EXPECT_STREQ(status_of(report).message, "because 7");
    }
    // Walks the enumeration by number, so it covers the problems declared between these two names;
    // one added after the last would need the bound moved.
    for (int problem = problem_not_jpeg; problem <= problem_rebuild_differs; ++problem) {
        EXPECT_TRUE(failed(status_code_of(pack_problem(problem)))) << problem_name(pack_problem(problem));
    }
    clear_report(report);
    EXPECT_EQ(status_of(report).code, status_ok);
    // With no problem set, a message alone turns the status from ok to a warning, which is why the
    // cleared report is checked first.
    std::snprintf(report.message, sizeof report.message, "scan 2 kept as raw bytes");
    EXPECT_EQ(status_of(report).code, status_warning);
}

}  // namespace
