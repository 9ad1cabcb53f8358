// Truncated and corrupted JPEG files: the packer never crashes, never reads
// or writes out of bounds (run under a sanitizer to see), and every one that
// starts with a start-of-image marker packs into a container that rebuilds
// it exactly.
#include <gtest/gtest.h>

#include "container_checks.h"
#include "converter/convert.h"
#include "jpeg_fixtures.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

using bytes = std::vector<uint8_t>;

std::vector<bytes> damage_sources() {
    std::vector<bytes> sources;
    fixture_settings baseline;
    baseline.width = 40;
    baseline.height = 24;
    baseline.restart_interval = 2;
    sources.push_back(make_jpeg(baseline));
    fixture_settings progressive;
    progressive.width = 40;
    progressive.height = 24;
    progressive.progressive = true;
    sources.push_back(make_jpeg(progressive));
    fixture_settings grey;
    grey.components = 1;
    grey.h[0] = grey.v[0] = 1;
    grey.width = 30;
    grey.height = 17;
    grey.progressive = true;
    grey.restart_interval = 1;
    sources.push_back(make_jpeg(grey));
    return sources;
}

// Packs with the proof, which must succeed for a file with a start-of-image
// marker; checks on its own that the container converts back to exactly this
// file. Returns whether the container keeps the file whole.
bool pack_damaged(const bytes& jpeg, const std::string& what) {
    size_t size = 0;
    pack_report report;
    bool packed = pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), size, report);
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        EXPECT_FALSE(packed) << what;
        EXPECT_EQ(report.problem, problem_not_jpeg) << what;
        return false;
    }
    EXPECT_TRUE(packed) << what << ": " << report.message;
    if (!packed) return false;
    bytes container(test_packing_storage().data, test_packing_storage().data + size);
    conversion_result rebuilt = convert_container_from(test_conversion(), container.data(), container.size());
    EXPECT_EQ(size_t(rebuilt.jpeg_size), jpeg.size()) << what;
    EXPECT_TRUE(size_t(rebuilt.jpeg_size) == jpeg.size() && std::equal(jpeg.begin(), jpeg.end(), rebuilt.jpeg))
        << what;
    return container[3] == 'J';
}

// Every prefix of a file: those that hold the first scan's header pack with a
// cut and keep their coefficients (none is kept whole); those that end after
// the frame header but before any scan have no coefficients to keep and are
// kept whole.
TEST(packer_damaged_input, every_truncation_packs_and_comes_back) {
    for (const bytes& source : damage_sources()) {
        ASSERT_FALSE(source.empty());
        size_t frame_end = 0;
        size_t first_scan = 0;
        size_t first_scan_end = 0;
        for (const marker_place& place : find_markers(source)) {
            const bool has_length = place.marker == 0xC0 || place.marker == 0xC2 || place.marker == 0xDA;
            const size_t end =
                has_length ? place.offset + 2 + source[place.offset + 2] * 256 + source[place.offset + 3] : 0;
            if (place.marker == 0xC0 || place.marker == 0xC2) frame_end = end;
            if (place.marker == 0xDA && first_scan == 0) {
                first_scan = place.offset;
                first_scan_end = end;
            }
        }
        ASSERT_GT(frame_end, 0u);
        ASSERT_GT(first_scan, frame_end);
        for (size_t length = 0; length < source.size(); ++length) {
            bytes cut(source.begin(), source.begin() + std::ptrdiff_t(length));
            bool whole = pack_damaged(cut, "cut to " + std::to_string(length));
            if (length >= first_scan_end) {
                EXPECT_FALSE(whole) << "cut to " << length;
            } else if (length >= frame_end && length < first_scan) {
                EXPECT_TRUE(whole) << "cut to " << length;
            }
        }
    }
}

TEST(packer_damaged_input, random_byte_changes_never_crash_and_never_give_a_wrong_container) {
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (const bytes& source : damage_sources()) {
        for (int round = 0; round < 400; ++round) {
            bytes damaged = source;
            unsigned changes = 1 + next(4);
            for (unsigned i = 0; i < changes; ++i) {
                size_t at = next(unsigned(damaged.size()));
                switch (next(3)) {
                    case 0: damaged[at] = uint8_t(damaged[at] ^ (1u << next(8))); break;
                    case 1: damaged[at] = uint8_t(next(256)); break;
                    case 2: damaged[at] = next(2) ? 0xFF : 0x00; break;
                }
            }
            pack_damaged(damaged, "round " + std::to_string(round));
        }
    }
}

}  // namespace
