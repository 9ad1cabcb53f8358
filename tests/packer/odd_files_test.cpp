// Every kind of odd JPEG file, each shown by a small fixture made with
// libjpeg and then edited: each packs into a container that rebuilds it
// exactly and records what it needs (libjpeg's end-of-band rule, gaps, raw
// scans, a cut, or the whole file). Only a file that is no JPEG file at all
// is refused, and then no container is made.
#include <functional>

#include <gtest/gtest.h>

#include "container/container_view.h"
#include "jpeg_segments.h"
#include "container/pack_report.h"
#include "container_checks.h"
#include "converter/convert.h"
#include "jpeg_fixtures.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

using bytes = std::vector<uint8_t>;

fixture_settings small_colour() {
    fixture_settings s;
    s.width = 48;
    s.height = 32;
    return s;
}

// Progressive, so that one scan holds a small share of the file's scan
// data: a file whose raw scans would hold most of it is kept whole.
fixture_settings with_restarts() {
    fixture_settings s;
    s.width = 64;
    s.height = 48;
    s.restart_interval = 1;
    s.progressive = true;
    return s;
}

// The offset of the first marker `code` in a file made by libjpeg.
size_t marker_offset(const bytes& jpeg, uint8_t code, int nth = 0) {
    for (const marker_place& place : find_markers(jpeg)) {
        if (place.marker == code && nth-- == 0) return place.offset;
    }
    ADD_FAILURE() << "no marker " << int(code);
    return 0;
}

size_t segment_end(const bytes& jpeg, size_t offset) { return offset + 2 + jpeg[offset + 2] * 256 + jpeg[offset + 3]; }

bytes insert(bytes jpeg, size_t at, const bytes& what) {
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), what.begin(), what.end());
    return jpeg;
}

bytes erase(bytes jpeg, size_t at, size_t count) {
    jpeg.erase(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + count));
    return jpeg;
}

bytes with_byte(bytes jpeg, size_t at, uint8_t value) {
    jpeg[at] = value;
    return jpeg;
}

// A JPEG file written by hand: a greyscale frame, Huffman tables with every
// symbol, and the given scans, each followed by `data_bytes` bytes of
// entropy-coded data.
bytes hand_made(uint8_t frame_marker, uint16_t width, uint16_t height, const std::vector<bytes>& scans,
                size_t data_bytes) {
    bytes symbols;
    for (int symbol = 0; symbol < 256; ++symbol) symbols.push_back(uint8_t(symbol));
    std::vector<uint8_t> counts(16, 0);
    counts[7] = 255;  // 255 codes of 8 bits and one of 9
    counts[8] = 1;
    bytes jpeg = bytes{0xFF, 0xD8} + dqt(dqt_table(0)) + sof(frame_marker, width, height, {{1, 1, 1, 0}}) +
                 dht(dht_table(0, 0, counts, symbols) + dht_table(1, 0, counts, symbols));
    for (const bytes& scan : scans) jpeg = jpeg + scan + bytes(data_bytes, 0x00);
    return jpeg + bytes{0xFF, 0xD9};
}

bytes sof_marker_changed(uint8_t marker) {
    bytes jpeg = make_jpeg(small_colour());
    return with_byte(jpeg, marker_offset(jpeg, 0xC0) + 1, marker);
}

// Clears the last padding bit of one restart interval after another until
// the packer keeps a scan raw for padding that differs between intervals.
bytes padding_mixed() {
    bytes jpeg = make_jpeg(with_restarts());
    for (const marker_place& place : find_markers(jpeg)) {
        if (place.marker < 0xD0 || place.marker > 0xD7) continue;
        uint8_t last = jpeg[place.offset - 1];
        if (last == 0x00 || (last & 1) == 0) continue;
        bytes patched = with_byte(jpeg, place.offset - 1, uint8_t(last & ~1));
        size_t size = 0;
        pack_report report;
        if (pack_and_prove(test_conversion(), test_packing_storage(), patched.data(), patched.size(), size, report) &&
            std::string(report.message).find("padding bits") != std::string::npos) {
            return patched;
        }
    }
    ADD_FAILURE() << "no interval ends with a padding bit that can be changed";
    return jpeg;
}

// A progressive greyscale picture whose last AC refinement scan holds blocks
// with only already non-zero coefficients (62 correction bits each) in its
// right half and all-zero blocks in its left half: libjpeg ends the runs of
// the right half after 15 blocks because of the pending correction bits,
// while the left half's long runs give the table a longer limit.
bytes early_eob_runs() {
    fixture_settings base;
    base.components = 1;
    base.h[0] = base.v[0] = 1;
    base.width = 512;
    base.height = 64;
    fixture_settings coding;
    jpeg_scan_info dc{}, first{}, refine{};
    dc.comps_in_scan = first.comps_in_scan = refine.comps_in_scan = 1;
    first.Ss = refine.Ss = 1;
    first.Se = refine.Se = 63;
    first.Al = 1;
    refine.Ah = 1;
    coding.scans = {dc, first, refine};
    return make_jpeg_with_coefficients(base, coding, [](int, int, int column, JCOEF* block) {
        for (int k = 1; k < 64; ++k) block[k] = JCOEF(column < 32 ? 0 : (k % 2 ? 2 : -3));
    });
}

// What a container records for a file.
enum recorded : int32_t { record_nothing, record_whole_file, record_raw_scans, record_gaps, record_cut, record_eob_rule };

bool records(const container_view& view, recorded fact) {
    switch (fact) {
        case record_nothing: return !view.whole_file && no_facts(view.facts);
        case record_whole_file: return view.whole_file;
        case record_raw_scans: return !view.facts.raw_scans.empty();
        case record_gaps: return !view.facts.gaps.empty();
        case record_cut: return view.facts.has_cut;
        case record_eob_rule: return view.facts.eob_rule != 0;
    }
    return false;
}

struct odd_case {
    const char* name;
    std::function<bytes()> make;
    recorded fact;
    const char* words;  // the packer's reason names it with these words ("" when it gives none)
};

std::vector<odd_case> odd_cases() {
    return {
        {"arithmetic coding",
         [] {
             fixture_settings s = small_colour();
             s.arithmetic = true;
             return make_jpeg(s);
         },
         record_whole_file, "arithmetic coding"},
        {"lossless coding", [] { return sof_marker_changed(0xC3); }, record_whole_file, "lossless"},
        {"hierarchical coding", [] { return sof_marker_changed(0xC5); }, record_whole_file, "hierarchical"},
        {"a hierarchical file of one baseline frame",
         [] {
             // DHP has the frame header's layout, with 0 for every
             // quantisation table.
             bytes jpeg = make_jpeg(small_colour());
             size_t sof = marker_offset(jpeg, 0xC0);
             bytes dhp(jpeg.begin() + std::ptrdiff_t(sof), jpeg.begin() + std::ptrdiff_t(segment_end(jpeg, sof)));
             dhp[1] = 0xDE;
             for (size_t c = 0; c < dhp[9]; ++c) dhp[12 + 3 * c] = 0;
             return insert(jpeg, sof, dhp);
         },
         record_nothing, ""},
        {"12-bit samples",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return with_byte(jpeg, marker_offset(jpeg, 0xC0) + 4, 12);
         },
         record_whole_file, "12-bit samples"},
        {"more than 4 components",
         [] {
             // libjpeg writes at most 4 components: add a fifth to the frame
             // header of a four-component file.
             fixture_settings s = small_colour();
             s.components = 4;
             for (int c = 0; c < 4; ++c) s.h[c] = s.v[c] = 1;
             bytes jpeg = make_jpeg(s);
             size_t sof = marker_offset(jpeg, 0xC0);
             jpeg = insert(jpeg, segment_end(jpeg, sof), {5, 0x11, 0});
             jpeg[sof + 3] = uint8_t(jpeg[sof + 3] + 3);
             return with_byte(jpeg, sof + 9, 5);
         },
         record_whole_file, "5 components"},
        {"cut inside the scan data",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             jpeg.resize(jpeg.size() - 40);
             return jpeg;
         },
         record_cut, ""},
        {"missing EOI",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             jpeg.resize(jpeg.size() - 2);
             return jpeg;
         },
         record_cut, ""},
        {"cut inside a marker segment after the first scan",
         [] {
             bytes jpeg = make_jpeg(with_restarts());
             const size_t first_scan = marker_offset(jpeg, 0xDA);
             size_t table = 0;
             for (const marker_place& place : find_markers(jpeg)) {
                 if (place.marker == 0xC4 && place.offset > first_scan && table == 0) table = place.offset;
             }
             jpeg.resize(table + 9);
             return jpeg;
         },
         record_cut, ""},
        {"cut after the frame, before any scan: no coefficients to keep",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             jpeg.resize(marker_offset(jpeg, 0xC4) + 9);
             return jpeg;
         },
         record_whole_file, "no scan codes the frame"},
        {"padding bits that differ between intervals", padding_mixed, record_raw_scans, "padding bits"},
        {"bytes between segments",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, segment_end(jpeg, marker_offset(jpeg, 0xDB)), {0x00, 0x11, 0x22});
         },
         record_gaps, ""},
        {"fill bytes before a marker",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xC0), {0xFF, 0xFF});
         },
         record_gaps, ""},
        {"fill bytes before the end of a scan",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xD9), {0xFF});
         },
         record_gaps, ""},
        {"bytes after the scan data",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xD9), {0x5A, 0xFF, 0x00});
         },
         record_gaps, ""},
        {"restart marker missing",
         [] {
             bytes jpeg = make_jpeg(with_restarts());
             return erase(jpeg, marker_offset(jpeg, 0xD2), 2);
         },
         record_raw_scans, "restart markers are missing"},
        {"restart markers out of order",
         [] {
             bytes jpeg = make_jpeg(with_restarts());
             return with_byte(jpeg, marker_offset(jpeg, 0xD1) + 1, 0xD5);
         },
         record_raw_scans, "out of order"},
        {"restart marker outside a scan",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xC0), {0xFF, 0xD0});
         },
         record_gaps, ""},
        {"end-of-band runs written early by libjpeg", early_eob_runs, record_eob_rule, ""},
        {"damaged scan data",
         [] {
             // A run of 1-bits in a refinement scan: no code of its table
             // reads as 24 of them.
             fixture_settings s = small_colour();
             s.progressive = true;
             bytes jpeg = make_jpeg(s);
             size_t data = segment_end(jpeg, marker_offset(jpeg, 0xDA, 7));
             for (size_t i = 0; i < 3; ++i) jpeg[data + 2 + 2 * i] = 0xFF, jpeg[data + 3 + 2 * i] = 0x00;
             return jpeg;
         },
         record_raw_scans, "damaged"},
        {"damaged data in the only scan",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             size_t data = segment_end(jpeg, marker_offset(jpeg, 0xDA));
             for (size_t i = 0; i < 4; ++i) jpeg[data + 20 + 2 * i] = 0xFF, jpeg[data + 21 + 2 * i] = 0x00;
             return jpeg;
         },
         record_whole_file, "most of the file's scan data"},
        {"two images in one file",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xDB), {0xFF, 0xD8});
         },
         record_whole_file, "more than one image"},
        {"height given by a DNL marker",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             size_t sof = marker_offset(jpeg, 0xC0);
             return with_byte(with_byte(jpeg, sof + 5, 0), sof + 6, 0);
         },
         record_whole_file, "DNL"},
        {"scans that code the coefficients over and over",
         [] {
             // libjpeg's third scan of a greyscale picture is a first AC
             // scan of positions 6 to 63: repeated right after itself, it
             // decodes the same way every time.
             fixture_settings s = small_colour();
             s.components = 1;
             s.h[0] = s.v[0] = 1;
             s.width = s.height = 64;
             s.progressive = true;
             bytes jpeg = make_jpeg(s);
             size_t third = marker_offset(jpeg, 0xDA, 2);
             size_t after = 0;
             for (const marker_place& place : find_markers(jpeg)) {
                 if (place.offset > third && after == 0) after = place.offset;
             }
             bytes scan(jpeg.begin() + std::ptrdiff_t(third), jpeg.begin() + std::ptrdiff_t(after));
             for (int i = 0; i < 100; ++i) jpeg = insert(jpeg, after, scan);
             return jpeg;
         },
         record_whole_file, "far more often than any encoder"},
        // Hostile files: before the bounds, 253 bytes made a 134 MB
        // container, and 78 KB with 693 scans took 16 s; now each is kept
        // whole.
        {"an AC scan before any DC scan over a large frame (the report's 253-byte file)",
         [] { return hand_made(0xC2, 8192, 8176, {sos({{1, 0x00}}, 1, 63, 0x00)}, 200); },
         record_whole_file, "before its DC coefficients"},
        {"a DC scan of more blocks than its data has bits",
         [] { return hand_made(0xC2, 8192, 8176, {sos({{1, 0x00}}, 0, 0, 0x00)}, 200); }, record_whole_file,
         "larger than its data"},
        {"a sequential scan of more blocks than its data has bits",
         [] { return hand_made(0xC0, 1024, 1024, {sos({{1, 0x00}})}, 2000); }, record_whole_file,
         "larger than its data"},
        {"a component that no scan codes",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             // The only scan names component 1 alone.
             size_t scan = marker_offset(jpeg, 0xDA);
             bytes one = sos({{1, 0x00}});
             jpeg.erase(jpeg.begin() + std::ptrdiff_t(scan), jpeg.begin() + std::ptrdiff_t(segment_end(jpeg, scan)));
             return insert(jpeg, scan, one);
         },
         record_whole_file, "no scan codes component 2"},
        {"AC scans that revisit the frame more often than the rebuild allows",
         [] {
             // One DC scan paid with a bit per block, then 498 one-band AC
             // scans over the 1,024 blocks: end-of-band runs would let each
             // cost a few bits. Before the bound a 98 KB file of this shape
             // over 524,288 blocks took 4 s to pack and 10 s to describe.
             std::vector<bytes> scans = {sos({{1, 0x00}}, 0, 0, 0x00)};
             for (int i = 0; i < 498; ++i) {
                 uint8_t band = uint8_t(1 + i % 63);
                 scans.push_back(sos({{1, 0x00}}, band, band, 0x00));
             }
             return hand_made(0xC2, 256, 256, scans, 128);
         },
         record_whole_file, "more than the 327680 the rebuild allows"},
        {"693 scans",
         [] { return hand_made(0xC2, 8, 8, std::vector<bytes>(693, sos({{1, 0x00}}, 0, 0, 0x00)), 1); },
         record_whole_file, "693 scans, more than the 500"},
        {"Huffman code counts past the code space",
         [] {
             // Three codes of length 1 where two fit; the total count stays
             // the same, so the segment is still well formed.
             bytes jpeg = make_jpeg(small_colour());
             size_t counts = marker_offset(jpeg, 0xC4) + 5;
             jpeg[counts] = uint8_t(jpeg[counts] + 3);
             for (size_t i = 1, taken = 0; taken < 3; ++i) {
                 while (jpeg[counts + i] > 0 && taken < 3) --jpeg[counts + i], ++taken;
             }
             return jpeg;
         },
         record_whole_file, "more codes than its code lengths allow"},
        {"a DC table whose symbols name runs",
         [] {
             // The luma DC table's symbols 1 to 11 become 0x21 to 0x2B: the
             // short codes and their extra bits fit the decoder's combined
             // look-up, which must refuse them as the slow way does.
             bytes jpeg = make_jpeg(small_colour());
             size_t symbols = marker_offset(jpeg, 0xC4) + 21;
             EXPECT_EQ(jpeg[symbols - 17], 0x00);  // class DC, table 0
             for (size_t i = 1; i < 12; ++i) jpeg[symbols + i] = uint8_t(0x20 | jpeg[symbols + i]);
             return jpeg;
         },
         record_whole_file, "more than 15 bits"},
        {"a header the converter refuses: no quantisation table",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             size_t dqt = marker_offset(jpeg, 0xDB);
             return erase(jpeg, dqt, segment_end(jpeg, dqt) - dqt);
         },
         record_whole_file, "the rebuild failed"},
    };
}

TEST(packer_odd_files, every_file_packs_with_what_it_needs) {
    for (const odd_case& c : odd_cases()) {
        SCOPED_TRACE(c.name);
        bytes jpeg = c.make();
        ASSERT_FALSE(jpeg.empty());
        size_t size = 0;
        pack_report report;
        ASSERT_TRUE(pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), size, report)) << report.message;
        EXPECT_EQ(report.problem, problem_none);
        EXPECT_NE(std::string(report.message).find(c.words), std::string::npos)
            << "the reason \"" << report.message << "\" does not say \"" << c.words << "\"";
        bytes container(test_packing_storage().data, test_packing_storage().data + size);
        container_view view;
        pack_report ignored;
        ASSERT_TRUE(read_container_view(container.data(), container.size(), view, ignored)) << ignored.message;
        EXPECT_TRUE(records(view, c.fact)) << "the container does not record the expected fact";
        // Once more without the packer.
        conversion_result rebuilt = convert_container_from(test_conversion(), container.data(), container.size());
        ASSERT_EQ(size_t(rebuilt.jpeg_size), jpeg.size()) << rebuilt.verdict.message;
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), rebuilt.jpeg));
    }
}

TEST(packer_odd_files, a_file_that_is_no_jpeg_file_is_refused) {
    for (const bytes& data : {bytes{}, bytes{0xFF}, bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, bytes{0xFF, 0xD9}}) {
        size_t size = 12345;
        pack_report report;
        EXPECT_FALSE(pack_and_prove(test_conversion(), test_packing_storage(), data.data(), data.size(), size, report));
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(report.problem, problem_not_jpeg);
        EXPECT_NE(std::string(report.message).find("not a JPEG file"), std::string::npos) << report.message;
    }
}

}  // namespace
