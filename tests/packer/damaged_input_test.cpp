// Truncated and corrupted JPEG files: the packer never crashes, never reads
// or writes out of bounds (run under a sanitizer to see), and a container is
// only ever made for a file that it rebuilds exactly.
#include <gtest/gtest.h>

#include "container_checks.h"
#include "converter/convert.h"
#include "jpeg_fixtures.h"
#include "packer/rebuild_proof.h"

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

// Packs with the proof; when a container is made, checks on its own that it
// converts back to exactly this file.
void pack_damaged(const bytes& jpeg, const std::string& what) {
    size_t size = 0;
    pack_report report;
    if (!pack_and_prove(jpeg.data(), jpeg.size(), size, report)) {
        EXPECT_NE(report.problem, problem_none) << what;
        EXPECT_NE(report.message[0], 0) << what;
        return;
    }
    bytes container(proven_container(), proven_container() + size);
    conversion_result rebuilt = convert_container_from(container.data(), container.size());
    ASSERT_EQ(size_t(rebuilt.jpeg_size), jpeg.size()) << what;
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), rebuilt.jpeg)) << what;
}

TEST(packer_damaged_input, every_truncation_is_refused) {
    for (const bytes& source : damage_sources()) {
        ASSERT_FALSE(source.empty());
        for (size_t length = 0; length < source.size(); ++length) {
            bytes cut(source.begin(), source.begin() + std::ptrdiff_t(length));
            size_t size = 0;
            pack_report report;
            EXPECT_FALSE(pack_and_prove(cut.data(), cut.size(), size, report)) << "cut to " << length;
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
