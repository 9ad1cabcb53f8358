// The converter's bound on work: containers whose headers declare far more
// work than their coefficient data are refused before anything is encoded
// (the reproducers of the hostile-input report, rebuilt here as small
// fixtures), while real containers, whole or cut off inside their arrays,
// keep converting.
#include <gtest/gtest.h>

#include <string>

#include "container/container_format.h"
#include "converter/convert.h"
#include "image/image_state.h"
#include "image/work_bound.h"
#include "fixture.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"
#include "test_context.h"

namespace {

// DC and AC tables with a code for every symbol, as a real encoder would
// send them.
bytes full_tables() {
    bytes dc_symbols;
    for (uint8_t s = 0; s < 12; ++s) dc_symbols.push_back(s);
    bytes ac_symbols;
    for (int symbol = 0; symbol < 256; ++symbol) {
        if ((symbol & 15) <= 10) ac_symbols.push_back(uint8_t(symbol));
    }
    std::vector<uint8_t> ac_counts(16, 0);
    ac_counts[7] = 128;
    ac_counts[8] = uint8_t(ac_symbols.size() - 128);
    return dht(dht_table(0, 0, {0, 0, 0, 12}, dc_symbols) + dht_table(1, 0, ac_counts, ac_symbols));
}

// A header-only container: a progressive 3-component frame and `scans` scans
// that cycle through DC, AC and refinement scans of every component, and no
// coefficient data at all.
bytes header_only(uint16_t width, uint16_t height, int scans) {
    container_recipe recipe;
    recipe.header = dqt(dqt_table(0)) + sof(0xC2, width, height, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}) +
                    full_tables() + sos({{1, 0}, {2, 0}, {3, 0}}, 0, 0, 0x01);
    for (int i = 1; i < scans; ++i) {
        uint8_t id = uint8_t(1 + i % 3);
        recipe.header = recipe.header + sos({{id, 0x00}}, 1, 63, uint8_t(i % 2 ? 0x00 : 0x10));
    }
    recipe.pad = false;
    return build_container(recipe);
}

// The three reproducers: about 1 KB with 89 scans, 4 KB with 400 and 20 KB
// with 2,000, all over a large frame. Each is refused at once with nothing
// written; before the bound they took seconds and wrote up to 128 MiB.
TEST(WorkBound, HeaderOnlyContainersWithManyScansAreRefused) {
    struct reproducer {
        int scans;
        size_t size_at_most;
        const char* words;
    };
    const reproducer cases[] = {
        {89, 1300, "more than the"},
        {400, 4400, "more than the"},
        {2000, 21000, "scans, more than the 500"},
    };
    for (const reproducer& c : cases) {
        bytes container = header_only(8192, 8192, c.scans);
        EXPECT_LE(container.size(), c.size_at_most);
        conversion_result result = convert_container_from(test_conversion(), container.data(), container.size());
        EXPECT_EQ(result.jpeg_size, 0) << c.scans;
        EXPECT_TRUE(failed(result.verdict)) << c.scans;
        EXPECT_NE(std::string(result.verdict.message).find(c.words), std::string::npos) << result.verdict.message;
    }
}

// A small image is within the allowance however little it holds: its
// header alone gives the image of zeros, in proportion to its size.
TEST(WorkBound, SmallImagesConvertFromTheirHeaderAlone) {
    bytes container = header_only(256, 256, 89);
    conversion_result result = convert_container_from(test_conversion(), container.data(), container.size());
    EXPECT_STREQ(result.verdict.message, "CMP0 marker not found");
    EXPECT_GT(result.jpeg_size, 0);
    EXPECT_LE(size_t(result.jpeg_size), output_bound(container.size()));
}

// Blocks coded against blocks held, at the edge of the bound: a greyscale
// frame whose one scan codes `blocks` blocks, with `held` blocks of data.
TEST(WorkBound, CodedBlocksAreMeasuredAgainstHeldBlocks) {
    // 2,048 x 2,048 greyscale: 65,536 blocks per scan.
    const int64_t per_scan = 65536;
    auto container_with = [](int scans, int64_t held_blocks) {
        container_recipe recipe;
        recipe.header = dqt(dqt_table(0)) + sof(0xC0, 2048, 2048, {{1, 1, 1, 0}}) + full_tables();
        for (int i = 0; i < scans; ++i) recipe.header = recipe.header + sos({{1, 0x00}});
        recipe.block_counts = {65536};
        bytes whole = build_container(recipe);
        size_t arrays = whole.size() - 4 - 65536 * 128;  // start of the arrays ("PAD" + byte at the end)
        whole.resize(arrays + size_t(held_blocks) * 128);
        return whole;
    };
    // Four scans with nothing held: 262,144 blocks, the allowance exactly.
    ASSERT_EQ(4 * per_scan, coded_blocks_allowance);
    bytes at_allowance = container_with(4, 0);
    EXPECT_GT(convert_container_from(test_conversion(), at_allowance.data(), at_allowance.size()).jpeg_size, 0) << verdict.message;
    bytes past_allowance = container_with(5, 0);
    EXPECT_EQ(convert_container_from(test_conversion(), past_allowance.data(), past_allowance.size()).jpeg_size, 0);
    EXPECT_NE(std::string(verdict.message).find("blocks, more than"), std::string::npos) << verdict.message;
    // Each block held buys 64 coded blocks: 1,024 blocks held pay for one
    // more scan.
    bytes paid = container_with(5, 1024);
    EXPECT_GT(convert_container_from(test_conversion(), paid.data(), paid.size()).jpeg_size, 0) << verdict.message;
}

// A real progressive container (libjpeg's script: 10 scans) cut inside its
// arrays still gives the image made of what it holds, down to a tenth. (Cut
// late, the zeros that stand for the last values may need a symbol that the
// file's optimised tables lack: that refusal is the tables', not the
// bound's.)
TEST(WorkBound, RealContainersCutInsideTheirArraysKeepConverting) {
    fixture_settings settings;
    settings.width = 1600;
    settings.height = 1200;
    settings.progressive = true;
    container_result made = jpeg_to_container(make_jpeg(settings));
    ASSERT_TRUE(made.ok) << made.message;
    conversion_result whole = convert_container_from(test_conversion(), made.container.data(), made.container.size());
    EXPECT_EQ(whole.verdict.code, status_ok) << whole.verdict.message;
    for (double kept : {0.75, 0.5, 0.25, 0.1}) {
        bytes cut(made.container.begin(), made.container.begin() + std::ptrdiff_t(made.container.size() * kept));
        conversion_result result = convert_container_from(test_conversion(), cut.data(), cut.size());
        EXPECT_GT(result.jpeg_size, 0) << kept << ": " << result.verdict.message;
        EXPECT_STREQ(result.verdict.message, "unexpected end of file") << kept;
    }
}

}  // namespace
