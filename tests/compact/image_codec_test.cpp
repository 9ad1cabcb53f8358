// The coefficient codec through its own decoder, under every model: every
// block of the padded grid comes back exactly, for every grid shape, sampling
// and value; any band decodes alone; the thread count and the instruction set
// change nothing; damaged streams end cleanly with their damage reported.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/instruction_set.h"
#include "compact/compact_level.h"
#include "compact/image_codec.h"
#include "compact_fixtures.h"
#include "test_context.h"

namespace {

// The models the test thread decodes bands with.
band_models& band_model() { return compact_worker_at(test_compact(), 0)->models; }

// One image to run through the parameterised tests: the sampling factors of each component, the
// grid in MCUs and the kind of values. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct codec_case {
    const char* name;
    std::vector<component_shape> shapes;
    int32_t mcus_per_row;
    int32_t mcu_rows;
    fill_kind fill;
};

const codec_case codec_cases[] = {
    {"one_block", {{1, 1}}, 1, 1, fill_photo_like},
    {"one_block_extreme", {{1, 1}}, 1, 1, fill_extreme},
    {"gray_odd", {{1, 1}}, 7, 5, fill_photo_like},
    {"gray_one_row", {{1, 1}}, 33, 1, fill_photo_like},
    {"gray_one_column", {{1, 1}}, 1, 29, fill_photo_like},
    {"ycc420", {{2, 2}, {1, 1}, {1, 1}}, 13, 9, fill_photo_like},
    {"ycc422", {{2, 1}, {1, 1}, {1, 1}}, 11, 7, fill_photo_like},
    {"ycc444_extreme", {{1, 1}, {1, 1}, {1, 1}}, 6, 5, fill_extreme},
    {"odd_factors", {{3, 1}, {1, 2}, {2, 3}}, 5, 4, fill_photo_like},
    {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 9, 6, fill_photo_like},
    {"four_by_four", {{4, 4}, {1, 1}}, 3, 2, fill_photo_like},
    {"all_zero", {{2, 2}, {1, 1}, {1, 1}}, 10, 10, fill_zero},
    {"uniform_random", {{1, 2}, {1, 1}}, 8, 9, fill_uniform_random},
    {"many_bands", {{2, 2}, {1, 1}, {1, 1}}, 200, 100, fill_photo_like},  // the last: the mixing model leaves it out
};

// Every model a band can be coded with.
const int32_t every_model[] = {compact_model_counting, compact_model_mixing, compact_model_fast};
static_assert(sizeof every_model / sizeof *every_model == compact_model_count);

// A test image of the case, coded with `model`.
test_image case_image(const codec_case& c, int32_t model) {
    test_image t = make_test_image(c.shapes, c.mcus_per_row, c.mcu_rows, c.fill, 11);
    t.image.model = model;
    return t;
}

class ImageCodec : public testing::TestWithParam<std::tuple<codec_case, int32_t>> {};

TEST_P(ImageCodec, EveryValueComesBack) {
    const codec_case& c = std::get<0>(GetParam());
    test_image t = case_image(c, std::get<1>(GetParam()));
    ASSERT_TRUE(check_compact_image(t.image));
    compact_streams streams;
    ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, streams));
    output_arrays out = make_output(t.image, 0xA5);
    ASSERT_EQ(decode_image(test_compact(), t.image, streams.bands.data(), streams.sizes.data(), streams.bands.size(),
                           streams.bytes.data(), streams.bytes.size(), out.outputs, 1),
              compact_ok);
    for (int32_t k = 0; k < t.image.component_count; ++k) EXPECT_EQ(out.arrays[k], t.arrays[k]) << "component " << k;
}

// Each band decoded into room of its own and compared: the image's arrays
// pass on any thread count; one changed coefficient, in any band, does not.
TEST_P(ImageCodec, EveryBandChecksAgainstTheArrays) {
    const codec_case& c = std::get<0>(GetParam());
    test_image t = case_image(c, std::get<1>(GetParam()));
    compact_streams streams;
    ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, streams));
    for (int32_t threads : {1, 2, 3}) {
        EXPECT_EQ(check_image(test_compact(), t.image, streams.bands.data(), streams.sizes.data(), streams.bands.size(),
                              streams.bytes.data(), streams.bytes.size(), t.inputs, threads),
                  compact_ok)
            << threads;
    }
    const int32_t last = t.image.component_count - 1;
    for (size_t at : {size_t(0), t.arrays[0].size() / 2, t.arrays[last].size() - 1}) {
        test_image changed = case_image(c, std::get<1>(GetParam()));
        std::vector<uint8_t>& arrays = changed.arrays[at == t.arrays[last].size() - 1 ? last : 0];
        arrays[at] ^= 1;
        EXPECT_EQ(check_image(test_compact(), t.image, streams.bands.data(), streams.sizes.data(), streams.bands.size(),
                              streams.bytes.data(), streams.bytes.size(), changed.inputs, 2),
                  compact_differs)
            << at;
    }
}

std::string case_name(const testing::TestParamInfo<std::tuple<codec_case, int32_t>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + compact_model_name(std::get<1>(info.param));
}

// The mixing model, ten times slower than the counting model, on every
// case but the large one (the band tests below give it images of many
// bands).
INSTANTIATE_TEST_SUITE_P(Shapes, ImageCodec,
                         testing::Combine(testing::ValuesIn(codec_cases),
                                          testing::Values(compact_model_counting, compact_model_fast)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(MixingShapes, ImageCodec,
                         testing::Combine(testing::ValuesIn(codec_cases, codec_cases + std::size(codec_cases) - 1),
                                          testing::Values(compact_model_mixing)),
                         case_name);

// The fast model's decoder has a plain and an AVX2 build: both give the
// same coefficients (each where the processor runs it), for every case.
TEST(ImageCodecBuilds, EveryInstructionSetDecodesTheSame) {
    for (const codec_case& c : codec_cases) {
        for (int32_t model : {compact_model_fast}) {
            SCOPED_TRACE(std::string(c.name) + " " + compact_model_name(model));
            test_image t = case_image(c, model);
            compact_streams streams;
            ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, streams));
            const instruction_set was = chosen_instruction_set();
            for (instruction_set set : {instructions_plain, instructions_avx2, instructions_avx512}) {
                if (supported_up_to(set) != set) continue;
                choose_instruction_set(set);
                output_arrays out = make_output(t.image, 0x5A);
                EXPECT_EQ(decode_image(test_compact(), t.image, streams.bands.data(), streams.sizes.data(),
                                       streams.bands.size(), streams.bytes.data(), streams.bytes.size(), out.outputs,
                                       1),
                          compact_ok)
                    << instruction_set_name(set);
                for (int32_t k = 0; k < t.image.component_count; ++k) {
                    EXPECT_EQ(out.arrays[k], t.arrays[k]) << instruction_set_name(set) << " component " << k;
                }
            }
            choose_instruction_set(was);
        }
    }
}

// An image of several bands: the counting and the fast model's at the
// usual band size, the mixing model's a smaller image at a smaller one (set
// for the test).
test_image large_image(int32_t model) {
    const bool mixing = model == compact_model_mixing;
    test_image t = make_test_image({{2, 2}, {1, 1}, {1, 1}}, mixing ? 60 : 200, mixing ? 40 : 100, fill_photo_like, 5);
    t.image.model = model;
    return t;
}

class ImageCodecBands : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { test_compact().band_target = GetParam() == compact_model_mixing ? 3000 : 0; }
    void TearDown() override { test_compact().band_target = 0; }
};

INSTANTIATE_TEST_SUITE_P(Models, ImageCodecBands, testing::ValuesIn(every_model),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::string(compact_model_name(info.param)); });

TEST_P(ImageCodecBands, EachBandDecodesAlone) {
    test_image t = large_image(GetParam());
    compact_streams streams;
    ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, streams));
    ASSERT_GE(streams.bands.size(), 3u);
    size_t offset = 0;
    for (size_t i = 0; i < streams.bands.size(); ++i) {
        output_arrays out = make_output(t.image, 0);
        EXPECT_EQ(decode_band(t.image, out.outputs, streams.bands[i], streams.bytes.data() + offset, streams.sizes[i],
                              band_model()),
                  compact_ok);
        for (int32_t c = 0; c < t.image.component_count; ++c) {
            const compact_component& component = t.image.components[c];
            size_t blocks = size_t(component.blocks_per_row) * size_t(component.block_rows);
            size_t first = size_t(streams.bands[i].first_mcu_row * component.v) * size_t(component.blocks_per_row);
            size_t end =
                first + size_t(streams.bands[i].mcu_row_count * component.v) * size_t(component.blocks_per_row);
            for (int k = 0; k < 64; ++k) {
                for (size_t b = 0; b < blocks; ++b) {
                    size_t at = 2 * (size_t(k) * blocks + b);
                    bool inside = b >= first && b < end;
                    uint16_t expected = inside ? uint16_t(t.arrays[c][at] | t.arrays[c][at + 1] << 8) : 0;
                    ASSERT_EQ(uint16_t(out.arrays[c][at] | out.arrays[c][at + 1] << 8), expected)
                        << "band " << i << " component " << c << " block " << b << " position " << k;
                }
            }
        }
        offset += streams.sizes[i];
    }
}

TEST_P(ImageCodecBands, ThreadCountChangesNothing) {
    test_image t = large_image(GetParam());
    compact_streams one;
    ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, one));
    for (int32_t threads : {2, 3, 8}) {
        compact_streams many;
        ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, threads, many));
        EXPECT_EQ(many.bytes, one.bytes) << threads << " threads";
        EXPECT_EQ(many.sizes, one.sizes) << threads << " threads";
        output_arrays out = make_output(t.image, 0);
        ASSERT_EQ(decode_image(test_compact(), t.image, one.bands.data(), one.sizes.data(), one.bands.size(),
                               one.bytes.data(), one.bytes.size(), out.outputs, threads),
                  compact_ok);
        for (int32_t c = 0; c < t.image.component_count; ++c) EXPECT_EQ(out.arrays[c], t.arrays[c]);
    }
    // A context without a pool codes every band on the calling thread,
    // whatever the threads asked for.
    compact_context alone{};
    alone.band_target = test_compact().band_target;
    compact_streams unpooled;
    ASSERT_TRUE(encode_image(alone, t.image, t.inputs, 8, unpooled));
    EXPECT_EQ(unpooled.bytes, one.bytes);
    EXPECT_EQ(alone.workers[1], nullptr);
    free_compact_context(alone);
}

TEST(ImageCodecBands, BandTablesThatDoNotCutTheImageAreRefused) {
    test_image t = make_test_image({{1, 1}}, 4, 6, fill_photo_like, 2);
    output_arrays out = make_output(t.image, 0);
    const uint8_t bytes[8] = {};
    struct table {
        std::vector<compact_band> bands;
        std::vector<size_t> sizes;
    };
    const table tables[] = {
        {{{0, 3}, {3, 2}}, {4, 4}},          // misses the last row
        {{{0, 3}, {2, 4}}, {4, 4}},          // overlaps
        {{{0, 6}}, {9}},                     // more bytes than given
        {{{0, 6}}, {7}},                     // fewer
        {{{0, 0}, {0, 6}}, {4, 4}},          // an empty band
        {{{0, 3}, {3, 2147483647}}, {4, 4}}, // rows past the end
        {{}, {}},
    };
    for (const table& x : tables) {
        EXPECT_EQ(decode_image(test_compact(), t.image, x.bands.data(), x.sizes.data(), x.bands.size(), bytes, 8,
                               out.outputs, 1),
                  compact_bad_bands);
    }
}

// Truncated, extended and garbled streams: the decoder ends, touches only
// the output arrays (the sanitizer build checks the bounds) and reports what
// it can tell.
TEST_P(ImageCodecBands, DamagedStreamsEndCleanly) {
    test_image t = make_test_image({{2, 2}, {1, 1}, {1, 1}}, 12, 8, fill_photo_like, 9);
    t.image.model = GetParam();
    compact_streams streams;
    ASSERT_TRUE(encode_image(test_compact(), t.image, t.inputs, 1, streams));
    ASSERT_EQ(streams.bands.size(), 1u);
    const std::vector<uint8_t>& good = streams.bytes;
    std::mt19937 random(4);
    output_arrays out = make_output(t.image, 0);
    for (size_t cut : {size_t(0), size_t(1), size_t(4), good.size() / 2, good.size() - 2}) {
        EXPECT_EQ(decode_band(t.image, out.outputs, streams.bands[0], good.data(), cut, band_model()),
                  compact_stream_short)
            << "cut at " << cut;
    }
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_EQ(decode_band(t.image, out.outputs, streams.bands[0], longer.data(), longer.size(), band_model()),
              compact_stream_long);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint8_t> garbled = good;
        for (int flips = 0; flips < 1 + trial % 5; ++flips)
            garbled[random() % garbled.size()] ^= uint8_t(1 + random() % 255);
        if (trial % 10 == 0) {
            for (uint8_t& byte : garbled) byte = uint8_t(random());
        }
        std::vector<uint8_t> exact(garbled.begin(), garbled.end());  // no slack after the end
        compact_status status =
            decode_band(t.image, out.outputs, streams.bands[0], exact.data(), exact.size(), band_model());
        EXPECT_NE(status, compact_bad_image);
    }
}

TEST(ImageCodecDamage, InconsistentGeometryIsRefused) {
    test_image t = make_test_image({{2, 2}, {1, 1}}, 3, 3, fill_zero, 1);
    compact_streams streams;
    compact_image bad = t.image;
    bad.components[1].blocks_per_row = 4;
    EXPECT_FALSE(encode_image(test_compact(), bad, t.inputs, 1, streams));
    bad = t.image;
    bad.components[0].quant[5] = 0;
    EXPECT_FALSE(check_compact_image(bad));
    bad = t.image;
    bad.component_count = 5;
    EXPECT_FALSE(check_compact_image(bad));
}

}  // namespace
