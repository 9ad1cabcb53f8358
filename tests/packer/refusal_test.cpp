// Every reason for refusing a JPEG file, each shown by a small fixture made
// with libjpeg and then edited; no refused file yields a container.
#include <functional>

#include <gtest/gtest.h>

#include "container_checks.h"
#include "jpeg_fixtures.h"
#include "jpeg_segments.h"
#include "container/pack_report.h"
#include "packer/rebuild_proof.h"

namespace {

using bytes = std::vector<uint8_t>;

fixture_settings small_colour() {
    fixture_settings s;
    s.width = 48;
    s.height = 32;
    return s;
}

fixture_settings with_restarts() {
    fixture_settings s;
    s.width = 64;
    s.height = 48;
    s.restart_interval = 1;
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
// the packer sees padding that differs between intervals.
bytes padding_mixed() {
    bytes jpeg = make_jpeg(with_restarts());
    for (const marker_place& place : find_markers(jpeg)) {
        if (place.marker < 0xD0 || place.marker > 0xD7) continue;
        uint8_t last = jpeg[place.offset - 1];
        if (last == 0x00 || (last & 1) == 0) continue;
        bytes patched = with_byte(jpeg, place.offset - 1, uint8_t(last & ~1));
        size_t size = 0;
        pack_report report;
        if (!pack_and_prove(patched.data(), patched.size(), size, report) && report.problem == problem_padding_differs) {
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

struct refusal_case {
    const char* name;
    std::function<bytes()> make;
    pack_problem problem;
    const char* words;  // the message names the reason with these words
};

std::vector<refusal_case> refusal_cases() {
    return {
        {"not a JPEG file", [] { return bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }, problem_not_jpeg,
         "not a JPEG file"},
        {"arithmetic coding",
         [] {
             fixture_settings s = small_colour();
             s.arithmetic = true;
             return make_jpeg(s);
         },
         problem_arithmetic_coding, "arithmetic coding"},
        {"lossless coding", [] { return sof_marker_changed(0xC3); }, problem_lossless_or_hierarchical, "lossless"},
        {"hierarchical coding", [] { return sof_marker_changed(0xC5); }, problem_lossless_or_hierarchical,
         "hierarchical"},
        {"12-bit samples",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return with_byte(jpeg, marker_offset(jpeg, 0xC0) + 4, 12);
         },
         problem_sample_precision, "12-bit samples"},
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
         problem_too_many_components, "5 components"},
        {"truncated inside the scan data",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             jpeg.resize(jpeg.size() - 40);
             return jpeg;
         },
         problem_truncated, "truncated"},
        {"missing EOI",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             jpeg.resize(jpeg.size() - 2);
             return jpeg;
         },
         problem_truncated, "truncated"},
        {"padding bits that differ between intervals", padding_mixed, problem_padding_differs, "padding bits"},
        {"bytes between segments",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, segment_end(jpeg, marker_offset(jpeg, 0xDB)), {0x00, 0x11, 0x22});
         },
         problem_bytes_between_segments, "bytes between segments"},
        {"fill bytes before a marker",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xC0), {0xFF, 0xFF});
         },
         problem_fill_bytes, "fill bytes"},
        {"fill bytes before the end of a scan",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xD9), {0xFF});
         },
         problem_fill_bytes, "fill bytes"},
        {"bytes after the scan data",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xD9), {0x5A});
         },
         problem_extra_scan_data, "bytes follow the compressed data"},
        {"restart marker missing",
         [] {
             bytes jpeg = make_jpeg(with_restarts());
             return erase(jpeg, marker_offset(jpeg, 0xD2), 2);
         },
         problem_restart_markers, "restart markers are missing"},
        {"restart markers out of order",
         [] {
             bytes jpeg = make_jpeg(with_restarts());
             return with_byte(jpeg, marker_offset(jpeg, 0xD1) + 1, 0xD5);
         },
         problem_restart_markers, "out of order"},
        {"restart marker outside a scan",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xC0), {0xFF, 0xD0});
         },
         problem_restart_markers, "outside"},
        {"end-of-band runs written early", early_eob_runs, problem_early_eob_runs, "end-of-band runs"},
        {"two images in one file",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             return insert(jpeg, marker_offset(jpeg, 0xDB), {0xFF, 0xD8});
         },
         problem_unsupported_layout, "more than one image"},
        {"height given by a DNL marker",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             size_t sof = marker_offset(jpeg, 0xC0);
             return with_byte(with_byte(jpeg, sof + 5, 0), sof + 6, 0);
         },
         problem_unsupported_layout, "DNL"},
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
         problem_unsupported_layout, "far more often than any encoder"},
        // The reproducers of the hostile-input report: before the bounds,
        // 253 bytes made a 134 MB container, and 78 KB with 693 scans took
        // 16 s.
        {"an AC scan before any DC scan over a large frame (the report's 253-byte file)",
         [] { return hand_made(0xC2, 8192, 8176, {sos({{1, 0x00}}, 1, 63, 0x00)}, 200); },
         problem_damaged, "before its DC coefficients"},
        {"a DC scan of more blocks than its data has bits",
         [] { return hand_made(0xC2, 8192, 8176, {sos({{1, 0x00}}, 0, 0, 0x00)}, 200); }, problem_damaged,
         "larger than its data"},
        {"a sequential scan of more blocks than its data has bits",
         [] { return hand_made(0xC0, 1024, 1024, {sos({{1, 0x00}})}, 2000); }, problem_damaged,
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
         problem_damaged, "no scan codes component 2"},
        {"693 scans",
         [] { return hand_made(0xC2, 8, 8, std::vector<bytes>(693, sos({{1, 0x00}}, 0, 0, 0x00)), 1); },
         problem_unsupported_layout, "693 scans, more than the 500"},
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
         problem_damaged, "more codes than its code lengths allow"},
        {"a header the converter refuses: no quantisation table",
         [] {
             bytes jpeg = make_jpeg(small_colour());
             size_t dqt = marker_offset(jpeg, 0xDB);
             return erase(jpeg, dqt, segment_end(jpeg, dqt) - dqt);
         },
         problem_rebuild_failed, "the rebuild failed"},
    };
}

TEST(packer_refusals, every_reason_is_named_and_no_container_is_made) {
    for (const refusal_case& c : refusal_cases()) {
        bytes jpeg = c.make();
        ASSERT_FALSE(jpeg.empty()) << c.name;
        size_t size = 12345;
        pack_report report;
        EXPECT_FALSE(pack_and_prove(jpeg.data(), jpeg.size(), size, report)) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
        EXPECT_EQ(report.problem, c.problem) << c.name << ": " << report.message;
        EXPECT_NE(std::string(report.message).find(c.words), std::string::npos)
            << c.name << ": the message \"" << report.message << "\" does not say \"" << c.words << "\"";
    }
}

// The early end-of-band runs are found by the comparison: the packer reads
// the file and only the rebuild shows that it differs.
TEST(packer_refusals, early_end_of_band_runs_are_explained_by_the_rebuild) {
    bytes jpeg = early_eob_runs();
    std::string why;
    int problem = 0;
    EXPECT_TRUE(pack_proven(jpeg, &why, &problem).empty());
    EXPECT_EQ(problem, problem_early_eob_runs) << why;
    EXPECT_NE(why.find("scan 3"), std::string::npos) << why;
    EXPECT_NE(why.find("differs"), std::string::npos) << why;
}

}  // namespace
