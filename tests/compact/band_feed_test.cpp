// The rebuild of a compact file band by band (jpeg_of_compact_file): real
// JPEG files made by libjpeg-turbo, packed into compact files of many small
// bands, come back byte for byte on one thread and on several, with both
// builds of the scan loops, through the feed for a file with one sequential
// scan of every component and through the container for any other; a
// damaged or cut file never gives a JPEG file through the feed that the
// container's way would not give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "compact/image_codec.h"
#include "converter/convert.h"
#include "base/instruction_set.h"
#include "compact_fixtures.h"
#include "jpeg_fixtures.h"
#include "test_context.h"
#include "support/status_checks.h"

namespace {

// The compact file of a JPEG file, its bands about `band_blocks` blocks
// each (one MCU row each for 1).
std::vector<uint8_t> compact_of(const std::vector<uint8_t>& jpeg, int64_t band_blocks) {
    std::vector<uint8_t> container = proven_container_of(jpeg);
    test_compact().band_target = band_blocks;
    std::vector<uint8_t> compact;
    EXPECT_TRUE(succeeded(make_compact_file(test_compact(), container.data(), container.size(), jpeg.data(),
                                            jpeg.size(), 2, compact)));
    test_compact().band_target = 0;
    return compact;
}

// The feed's way: true and the JPEG file when it takes the file.
bool rebuild_through_feed(const std::vector<uint8_t>& compact, int32_t threads, std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    conversion_result result;
    compact_file_facts facts;
    status outcome = status_success;
    if (jpeg_of_compact_file(test_conversion(), test_compact(), compact.data(), compact.size(), threads, result, facts,
                             outcome) != rebuilt_by_bands) {
        return false;
    }
    jpeg.assign(result.jpeg, result.jpeg + result.jpeg_size);
    return true;
}

jpeg_scan_info whole_scan_of(int component) {
    jpeg_scan_info info{};
    info.comps_in_scan = 1;
    info.component_index[0] = component;
    info.Se = 63;
    return info;
}

struct feed_case {
    const char* name;
    fixture_settings settings;
    int64_t band_blocks;
    bool fed;  // the header has one sequential scan of every component
};

fixture_settings settings_of(int width, int height, int components, int h0, int v0, bool progressive,
                             int restart_interval, bool optimize) {
    fixture_settings s = fixture_of(width, height, components, h0, v0, progressive, restart_interval);
    s.optimize = optimize;
    return s;
}

fixture_settings separate_scans() {
    fixture_settings s = settings_of(64, 48, 3, 2, 2, false, 0, false);
    s.scans = {whole_scan_of(0), whole_scan_of(1), whole_scan_of(2)};
    return s;
}

const feed_case feed_cases[] = {
    {"baseline_420_odd_size", settings_of(301, 203, 3, 2, 2, false, 0, false), 1, true},
    {"baseline_422_optimised", settings_of(250, 77, 3, 2, 1, false, 0, true), 1, true},
    {"baseline_444", settings_of(120, 88, 3, 1, 1, false, 0, false), 40, true},
    {"restart_every_mcu", settings_of(131, 70, 3, 2, 2, false, 1, false), 1, true},
    {"restart_every_three", settings_of(131, 70, 3, 2, 2, false, 3, true), 1, true},
    {"restart_intervals_across_bands", settings_of(200, 136, 3, 2, 1, false, 7, false), 100, true},
    {"grey_odd_size", settings_of(97, 61, 1, 1, 1, false, 0, false), 1, true},
    {"grey_restarts", settings_of(97, 61, 1, 1, 1, false, 3, false), 5, true},
    {"grey_sampled_2x2", settings_of(45, 37, 1, 2, 2, false, 2, false), 1, true},
    {"cmyk", settings_of(64, 40, 4, 1, 1, false, 0, false), 1, true},
    {"one_mcu_row", settings_of(200, 16, 3, 2, 2, false, 0, false), 0, true},
    {"one_block", settings_of(8, 8, 1, 1, 1, false, 0, false), 0, true},
    {"one_band", settings_of(160, 120, 3, 2, 2, false, 2, false), 0, true},
    {"progressive", settings_of(256, 160, 3, 2, 2, true, 0, false), 1, false},
    {"separate_scans", separate_scans(), 1, false},
};

class BandFeed : public testing::TestWithParam<feed_case> {};

TEST_P(BandFeed, ComesBackByteForByteOnAnyThreads) {
    const feed_case& c = GetParam();
    std::vector<uint8_t> jpeg = make_jpeg(c.settings);
    std::vector<uint8_t> compact = compact_of(jpeg, c.band_blocks);
    compact_file_facts facts;
    ASSERT_TRUE(succeeded(read_compact_facts(compact.data(), compact.size(), facts)));
    if (c.band_blocks == 1) {
        EXPECT_GT(facts.band_count, 1u);
    }
    // Every build of the scan loops codes the bands.
    const instruction_set chosen = chosen_instruction_set();
    for (instruction_set path : {instructions_plain, instructions_avx2, instructions_avx512}) {
        choose_instruction_set(path);
        for (int32_t threads : {1, 2, 3}) {
            std::vector<uint8_t> rebuilt;
            EXPECT_EQ(rebuild_through_feed(compact, threads, rebuilt), c.fed) << threads << " threads, path " << path;
            if (c.fed) {
                EXPECT_TRUE(rebuilt == jpeg) << threads << " threads, path " << path;
            }
        }
    }
    choose_instruction_set(chosen);
    std::vector<uint8_t> rebuilt;
    ASSERT_EQ(rebuild_through_container(compact, rebuilt), "");
    EXPECT_TRUE(rebuilt == jpeg);
}

INSTANTIATE_TEST_SUITE_P(Files, BandFeed, testing::ValuesIn(feed_cases),
                         [](const testing::TestParamInfo<feed_case>& info) { return info.param.name; });

// A file the feed takes gives, whatever the damage, no JPEG file that the
// container's way does not give too: a flipped bit either still gives the
// same file both ways or leaves the verdict to the container's way.
TEST(BandFeedDamage, FlippedBitsNeverGiveAnotherFile) {
    std::vector<uint8_t> jpeg = make_jpeg(settings_of(40, 40, 3, 2, 1, false, 2, false));
    std::vector<uint8_t> compact = compact_of(jpeg, 1);
    for (int32_t threads : {1, 2}) {
        for (size_t bit = 0; bit < compact.size() * 8; ++bit) {
            std::vector<uint8_t> damaged = compact;
            damaged[bit / 8] ^= uint8_t(1 << (bit % 8));
            std::vector<uint8_t> fed;
            if (!rebuild_through_feed(damaged, threads, fed)) continue;
            std::vector<uint8_t> through_container;
            ASSERT_EQ(rebuild_through_container(damaged, through_container), "") << "bit " << bit;
            ASSERT_TRUE(fed == jpeg) << "bit " << bit;
        }
    }
}

TEST(BandFeedDamage, CutFilesAreLeftToTheContainersWay) {
    std::vector<uint8_t> jpeg = make_jpeg(settings_of(40, 40, 3, 2, 1, false, 2, false));
    std::vector<uint8_t> compact = compact_of(jpeg, 1);
    for (int32_t threads : {1, 2}) {
        for (size_t size = 0; size < compact.size(); ++size) {
            std::vector<uint8_t> cut(compact.begin(), compact.begin() + ptrdiff_t(size));
            std::vector<uint8_t> fed;
            EXPECT_FALSE(rebuild_through_feed(cut, threads, fed)) << size;
        }
    }
}

}  // namespace
