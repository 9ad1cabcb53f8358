#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "converter/convert.h"
#include "image/image_state.h"
#include "image/fixture.h"
#include "jpeg_fixtures.h"
#include "jpeg_to_container.h"
#include "two_threads.h"
#include "test_context.h"

namespace {

// The JPEG file the container gives (empty when none).
bytes convert(const bytes& container) {
    conversion_result result = convert_container_from(test_conversion(), container.data(), container.size());
    EXPECT_GE(result.jpeg_size, 0);
    if (result.jpeg_size <= 0) return {};
    EXPECT_EQ(result.jpeg, converted_jpeg(test_conversion()));
    return bytes(result.jpeg, result.jpeg + result.jpeg_size);
}

container_recipe grey() {
    container_recipe recipe;
    recipe.header = dht(dht_table(0, 0, {1}, {0}) + dht_table(1, 0, {1}, {0})) + grey_header(16, 8);
    recipe.block_counts = {2};
    return recipe;
}

TEST(ConvertContainer, FailureBeforeTheArraysGivesNoOutput) {
    container_recipe wrong_version = grey();
    wrong_version.version = 23;
    container_recipe no_frame = grey();
    no_frame.header = dqt(dqt_table(0));
    container_recipe bad_scan = grey();  // refused only when the scans are encoded
    bad_scan.header = bad_scan.header + sos({{9, 0}});
    const bytes cases[] = {{}, {'Q'}, build_container(wrong_version), build_container(bad_scan),
                           build_container(no_frame)};
    for (const bytes& container : cases) {
        EXPECT_EQ(convert(container), bytes{});
        EXPECT_EQ(error_level(), 2);
    }
    EXPECT_STREQ(verdict.message, "header contains incomplete information");
}

TEST(ConvertContainer, FailureAfterTheArraysStillGivesTheJpeg) {
    // The data end right after the last component block: the reader fails,
    // the JPEG is still made, with padding bits 1 (padding_bit stays 0xFF).
    container_recipe recipe = grey();
    recipe.pad = false;
    bytes jpeg = convert(build_container(recipe));
    EXPECT_STREQ(verdict.message, "PAD marker not found");
    EXPECT_EQ(error_level(), 2);
    // Two all-zero blocks: DC code 0 and EOB code 0 each, then four 1-bits.
    bytes expected = bytes{0xFF, 0xD8} + recipe.header + bytes{0x0F, 0xFF, 0xD9};
    EXPECT_EQ(jpeg, expected);
}

TEST(ConvertContainer, SignatureBytesAreNotExamined) {
    bytes a = build_container(grey());
    bytes b = a;
    b[0] = 0x00;
    b[1] = 0xFF;
    bytes out_a = convert(a);
    EXPECT_FALSE(out_a.empty());
    std::string message_a = verdict.message;
    EXPECT_EQ(convert(b), out_a);
    EXPECT_EQ(message_a, verdict.message);
}

// A container whose scan names tables it never defines: it fails whatever
// was converted before, unless the context keeps the tables (the batch
// stream's seed behaviour), which codes it with the tables the container
// before defined. Trailing data are never kept.
TEST(ConvertContainer, TablesAreKeptOnlyWhereTheContextKeepsThem) {
    container_recipe first = grey();
    first.trailing = trailing_block("GRB", {'x', 'y'});
    container_recipe second = grey();
    second.header = grey_header(16, 8);
    second.padding = 0x01;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        test_conversion().keep_tables = keep;
        bytes jpeg = convert(build_container(first));
        ASSERT_GT(jpeg.size(), 2u);
        EXPECT_EQ(bytes(jpeg.end() - 2, jpeg.end()), (bytes{'x', 'y'}));
        bytes expected = bytes{0xFF, 0xD8} + second.header + bytes{0x0F, 0xFF, 0xD9};
        bytes rebuilt = convert(build_container(second));
        if (keep) {
            EXPECT_EQ(rebuilt, expected);
            EXPECT_EQ(error_level(), 0);
        } else {
            EXPECT_EQ(rebuilt, bytes{});
            EXPECT_EQ(error_level(), 2);
            EXPECT_STREQ(verdict.message, "symbol without a Huffman code");
        }
    }
    test_conversion().keep_tables = false;
    // Alone, with or without keeping: nothing was defined before.
    conversion_context fresh{};
    fresh.keep_tables = true;
    bytes container = build_container(second);
    conversion_result alone = convert_container_from(fresh, container.data(), container.size());
    EXPECT_TRUE(failed(alone.verdict));
    EXPECT_STREQ(alone.verdict.message, "symbol without a Huffman code");
    free_conversion_context(fresh);
}

bytes cut_block(uint32_t units, uint32_t kept, const bytes& tail) {
    return trailing_block("CUT", le32(units) + le32(kept) + tail);
}

// The recorded facts shape the file: the grey container's header is DHT,
// DQT, SOF0, SOS (segments 0 to 3) and its scan codes two all-zero blocks in
// four 0-bits, padded with 1-bits.
TEST(ConvertContainer, RecordedFactsShapeTheFile) {
    container_recipe base = grey();
    base.padding = 1;
    const bytes plain = bytes{0xFF, 0xD8} + base.header + bytes{0x0F, 0xFF, 0xD9};
    const size_t scan_data = 2 + base.header.size();
    const bytes scan_header = sos({{1, 0x00}});
    const bytes before_scan(base.header.begin(), base.header.end() - long(scan_header.size()));
    struct fact_case {
        const char* name;
        bytes trailing;
        bytes expected;
    } cases[] = {
        {"gaps before the first segment, the scan header and the end of the image",
         trailing_block("GAP", piece(0, {0xAB}) + piece(3, {0xFF, 0xFF}) + piece(4, {0x00, 0xFF})),
         bytes{0xFF, 0xD8, 0xAB} + before_scan + bytes{0xFF, 0xFF} + scan_header + bytes{0x0F, 0x00, 0xFF, 0xFF, 0xD9}},
        {"a raw scan", trailing_block("RSD", piece(0, {0x12, 0xFF, 0x00})),
         bytes{0xFF, 0xD8} + base.header + bytes{0x12, 0xFF, 0x00, 0xFF, 0xD9}},
        {"a cut with a tail", cut_block(0xFFFFFFFF, uint32_t(scan_data), {0x77}),
         bytes(plain.begin(), plain.begin() + long(scan_data)) + bytes{0x77}},
        {"a cut keeping everything", cut_block(0xFFFFFFFF, 0xFFFFFFFF, {0x77}), plain + bytes{0x77}},
        {"the last scan cut after one block", cut_block(1, 0xFFFFFFFF, {}),
         bytes{0xFF, 0xD8} + base.header + bytes{0x3F, 0xFF, 0xD9}},
        {"the end-of-band rule, which no refinement scan uses here", trailing_block("EOB", {1}), plain},
    };
    for (const fact_case& c : cases) {
        SCOPED_TRACE(c.name);
        container_recipe recipe = base;
        recipe.trailing = c.trailing;
        bytes jpeg = convert(build_container(recipe));
        EXPECT_EQ(error_level(), 0) << verdict.message;
        EXPECT_EQ(jpeg, c.expected);
    }
    // A whole-file container gives its file as it is.
    const bytes file = {0xFF, 0xD8, 0x01, 0x02, 0x03};
    bytes jpeg = convert(bytes{'Q', 'X', 24} + trailing_block("JPG", file));
    EXPECT_EQ(error_level(), 0) << verdict.message;
    EXPECT_EQ(jpeg, file);
}

// A fault in the recorded facts gives no file at all, where a fault in the
// plain blocks after the arrays still gives the salvaged image.
TEST(ConvertContainer, DamagedFactsGiveNoFile) {
    struct damage_case {
        const char* name;
        bytes trailing;
        const char* message;
    } cases[] = {
        {"rule block of two bytes", trailing_block("EOB", {1, 0}), "unknown end-of-band rule"},
        {"unknown rule", trailing_block("EOB", {2}), "unknown end-of-band rule"},
        {"rule twice", trailing_block("EOB", {1}) + trailing_block("EOB", {1}), "stands twice"},
        {"gap past the end of the image", trailing_block("GAP", piece(5, {1})), "between segments are damaged"},
        {"gaps out of order", trailing_block("GAP", piece(2, {1}) + piece(1, {1})), "between segments are damaged"},
        {"empty gap", trailing_block("GAP", piece(1, {})), "between segments are damaged"},
        {"gap longer than its block", trailing_block("GAP", le32(1) + le32(9) + bytes{1}), "between segments are damaged"},
        {"raw scan of a scan that is not there", trailing_block("RSD", piece(1, {1})), "raw scans are damaged"},
        {"raw scans twice", trailing_block("RSD", piece(0, {1})) + trailing_block("RSD", piece(0, {1})), "stands twice"},
        {"cut without its numbers", trailing_block("CUT", le32(1)), "the cut is damaged"},
        {"cut past the end", cut_block(0xFFFFFFFF, 1000, {}), "past the end"},
        {"cut of more units than the scan has", cut_block(3, 0xFFFFFFFF, {}), "more units"},
        {"a fact, then unknown data", trailing_block("EOB", {1}) + trailing_block("XYZ", {}), "unknown data"},
        {"a fact, then a cut-off block", trailing_block("GAP", piece(0, {1})) + tag("GRB") + le32(5), "unexpected end"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        container_recipe recipe = grey();
        recipe.trailing = c.trailing;
        EXPECT_TRUE(convert(build_container(recipe)).empty());
        EXPECT_EQ(error_level(), 2);
        EXPECT_NE(std::string(verdict.message).find(c.message), std::string::npos) << verdict.message;
    }
    const bytes file = {0xFF, 0xD8};
    for (const bytes& whole : {bytes{'Q', 'X', 24} + trailing_block("JPG", file) + bytes{0},
                               bytes{'Q', 'X', 24} + tag("JPG") + le32(3) + file}) {
        EXPECT_TRUE(convert(whole).empty());
        EXPECT_EQ(error_level(), 2);
    }
}

TEST(ConvertContainer, DamagedContainersAreRefusedSafely) {
    // A progressive two-component container with restart intervals and
    // trailing blocks, damaged at random places (fixed seed). Whatever the
    // damage, the conversion ends and stays inside its buffers; run under
    // AddressSanitizer or valgrind to check the latter.
    container_recipe recipe;
    // Tables with a code for every symbol the values need: DC categories 0
    // to 11, AC runs 0 to 15 with sizes 0 to 2.
    bytes dc_symbols;
    for (uint8_t s = 0; s < 12; ++s) dc_symbols.push_back(s);
    bytes ac_symbols;
    for (int run = 0; run < 16; ++run) {
        for (int size = 0; size < 3; ++size) ac_symbols.push_back(uint8_t(run * 16 + size));
    }
    bytes huffman = dht(dht_table(0, 0, {0, 0, 0, 12}, dc_symbols) + dht_table(1, 0, {0, 0, 0, 0, 0, 48}, ac_symbols));
    recipe.header = dqt(dqt_table(0)) + sof(0xC2, 24, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}}) + huffman +
                  dri(1) + sos({{1, 0}, {2, 0}}, 0, 0, 0x01) + sos({{1, 0}}, 1, 5, 0x00) +
                  sos({{2, 0}}, 1, 63, 0x00) + sos({{1, 0}}, 1, 5, 0x10);
    recipe.block_counts = {8, 2};
    recipe.value = [](int32_t c, int32_t k, int32_t b) { return int16_t((c + k * 7 + b * 3) % 5 - 2); };
    recipe.trailing = trailing_block("FRS", {1, 0, 2}) + trailing_block("GRB", {0xFF, 0xD9}) +
                      trailing_block("EOB", {1}) + trailing_block("GAP", piece(2, {0x55}) + piece(8, {0xFF})) +
                      trailing_block("RSD", piece(2, {0x01, 0x02})) + cut_block(0xFFFFFFFF, 0xFFFFFFFF, {0xFF, 0xD9});
    const bytes original = build_container(recipe);
    ASSERT_FALSE(convert(original).empty()) << verdict.message;

    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        bytes damaged = original;
        int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            size_t at = random() % damaged.size();
            damaged[at] = random() % 3 == 0 ? uint8_t(damaged[at] ^ (1u << (random() % 8)))
                                            : uint8_t(random());
        }
        if (random() % 4 == 0) damaged.resize(random() % damaged.size());
        bytes jpeg = convert(damaged);
        ASSERT_LE(jpeg.size(), 4 * damaged.size() + (1 << 20));
        ASSERT_LE(error_level(), 2);
    }
}

// Each thread converts with its own state and buffers: two threads
// converting different containers at once give the bytes one thread gives.
TEST(ConvertContainer, ThreadsConvertDifferentContainersAtOnce) {
    fixture_settings first;
    first.width = 320;
    first.height = 240;
    fixture_settings second = first;
    second.progressive = true;
    second.restart_interval = 2;
    second.seed = 7;
    std::vector<bytes> containers;
    std::vector<bytes> expected;
    for (const fixture_settings& settings : {first, second}) {
        bytes jpeg = make_jpeg(settings);
        container_result made = jpeg_to_container(jpeg);
        ASSERT_TRUE(made.ok) << made.message;
        containers.push_back(made.container);
        expected.push_back(jpeg);
    }
    EXPECT_TRUE(every_round_right_on_two_threads(40, [&](int which) {
        conversion_result result = convert_container_from(test_conversion(), containers[which].data(), containers[which].size());
        return result.verdict.code == status_ok && bytes(result.jpeg, result.jpeg + result.jpeg_size) == expected[which];
    }));
}

// A context's own memory limit bounds its conversions alone: one whose
// limit is below twice the container refuses it, another context converts it.
TEST(ConvertContainer, TheMemoryLimitIsTheContexts) {
    bytes container = build_container(grey());
    conversion_context small{};
    small.memory_limit = container.size();  // half of it is less than the container
    conversion_result refused = convert_container_from(small, container.data(), container.size());
    EXPECT_TRUE(failed(refused.verdict));
    EXPECT_EQ(refused.verdict.code, status_too_large);
    EXPECT_EQ(refused.jpeg_size, 0);
    conversion_context roomy{};
    roomy.memory_limit = 4 * container.size() + (size_t(4) << 20);
    conversion_result converted = convert_container_from(roomy, container.data(), container.size());
    EXPECT_EQ(converted.verdict.code, status_ok) << converted.verdict.message;
    EXPECT_GT(converted.jpeg_size, 0);
    free_conversion_context(small);
    free_conversion_context(roomy);
}

}  // namespace
