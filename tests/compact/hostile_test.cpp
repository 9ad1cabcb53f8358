// Damaged and hostile compact files (support/hostile_files.h): every count
// and size a file states is checked against its bytes before room is made
// for it, and a damaged file is refused with a reason, decoded once, and
// stops at the first sign of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compact/band_codec.h"
#include "compact/compact_context.h"
#include "compact/compact_file.h"
#include "compact_fixtures.h"
#include "hostile_files.h"
#include "jpeg_segments.h"
#include "test_context.h"
#include "support/status_checks.h"

namespace {

// What the container's way says of a compact file: "" or the reason.
std::string container_verdict(const bytes& compact) {
    std::vector<uint8_t> container;
    compact_file_facts facts;
    const status outcome =
        container_of_compact_file(test_compact(), compact.data(), compact.size(), 1, container, facts);
    return failed(outcome) ? outcome.message : "";
}

// What the band-by-band way does, and its reason.
band_rebuild band_verdict(const bytes& compact, std::string& reason) {
    conversion_result result;
    compact_file_facts facts;
    status outcome = status_success;
    const band_rebuild done = jpeg_of_compact_file(test_conversion(), test_compact(), compact.data(), compact.size(), 1,
                                                   result, facts, outcome);
    EXPECT_EQ(done == rebuild_failed, failed(outcome));
    reason = outcome.message;
    return done;
}

struct hostile_case {
    const char* name;
    bytes (*make)();
    const char* reason;  // of the container's way, and of the band way where it takes the file
    bool banded;         // the band way takes the file (else it leaves it to the container's)
};

// A flat grey 2048x2048 baseline image (65,536 blocks: more than one band),
// at the default level, and at level 1 (the fast model).
const bytes& flat_grey() {
    static const bytes compact = compact_of_container(flat_container(2048, 2048, 1, 0, false));
    return compact;
}

const bytes& flat_grey_fast() {
    static const bytes compact = compact_of_container(flat_container(2048, 2048, 1, 0, false), 1);
    return compact;
}

// Bands of one byte each of a flat grey compact file.
bytes bands_of_a_byte(const bytes& compact) {
    std::vector<bytes> coded;
    for (int i = 0; i < 16; ++i) coded.push_back(noise(1, uint32_t(i)));
    return with_bands(compact, std::vector<uint32_t>(16, 16), coded);
}

const hostile_case hostile_cases[] = {
    {"whole_file_with_bytes_after_it", [] { return whole_file_compact() + noise(25, 1); },
     "the compact file has bytes after its skeleton", false},
    {"whole_file_one_byte_after_it", [] { return whole_file_compact() + bytes{0}; },
     "the compact file has bytes after its skeleton", false},
    {"banded_with_bytes_after_it", [] { return flat_grey() + bytes{0}; },
     "the bands do not cut the image into runs of MCU rows", true},
    {"one_band_of_every_row", [] { return with_bands(flat_grey(), {256}, {noise(64, 2)}); },
     "a band holds more blocks than a compact file's band may", true},
    {"bands_of_a_byte", [] { return bands_of_a_byte(flat_grey()); }, "a band's coded data ends before its last block",
     true},
    {"fast_bands_of_a_byte", [] { return bands_of_a_byte(flat_grey_fast()); },
     "a band's coded data ends before its last block", true},
    {"fast_one_band_of_every_row", [] { return with_bands(flat_grey_fast(), {256}, {noise(64, 2)}); },
     "a band holds more blocks than a compact file's band may", true},
    {"stated_skeleton_garbage_frame", [] { return stated_skeleton(500u << 20, noise(16, 5)); },
     "the compact file's header parts are not one zstd frame of their stated length", false},
    {"frame_shorter_than_stated", [] { return stated_skeleton(1u << 20, zeros_frame(1000)); },
     "the compact file's header parts do not state the skeleton's size", false},
    {"frame_with_bytes_after_it", [] {
         bytes frame = zeros_frame(1000);
         return stated_skeleton(1000, frame + bytes{0, 0, 0, 0});
     }, "the compact file's header parts are not one zstd frame of their stated length", false},
};

class CompactHostile : public testing::TestWithParam<hostile_case> {};

TEST_P(CompactHostile, RefusedWithTheReasonAndDecodedOnce) {
    const hostile_case& c = GetParam();
    const bytes compact = c.make();
    ASSERT_FALSE(compact.empty());
    EXPECT_EQ(container_verdict(compact), c.reason);
    std::string reason;
    const band_rebuild done = band_verdict(compact, reason);
    if (c.banded) {
        EXPECT_EQ(done, rebuild_failed);
        EXPECT_EQ(reason, c.reason);
    } else {
        EXPECT_TRUE(done == rebuild_needs_container || done == rebuild_failed) << done;
        if (done == rebuild_failed) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, CompactHostile, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<hostile_case>& info) { return info.param.name; });

TEST(CompactHostile, TheFlatImageItselfComesBack) {
    // The files above are damaged forms of a valid one.
    for (const bytes* compact : {&flat_grey(), &flat_grey_fast()}) {
        std::string reason;
        EXPECT_EQ(band_verdict(*compact, reason), rebuilt_by_bands) << reason;
        EXPECT_EQ(container_verdict(*compact), "");
        compact_file_facts facts;
        ASSERT_TRUE(succeeded(read_compact_facts(compact->data(), compact->size(), facts)));
        EXPECT_EQ(facts.model, compact == &flat_grey() ? compact_model_counting : compact_model_fast);
    }
}

TEST(CompactHostile, ABandWhoseDataRunOutStopsThere) {
    // A band of 8 block rows of 64 blocks with 2 bytes of data: the decoder
    // stops within the first row, which it never stores, so every block is
    // left as it was (it does not go on over zeros to the band's last block),
    // whatever the model.
    for (int32_t model : {compact_model_counting, compact_model_mixing, compact_model_fast}) {
        SCOPED_TRACE(model);
        test_image t = make_test_image({{1, 1}}, 64, 8, fill_photo_like, 3);
        t.image.model = model;
        output_arrays out = make_output(t.image, 0xAB);
        const compact_band band{0, 8};
        const bytes data = noise(2, 7);
        EXPECT_EQ(decode_band(t.image, out.outputs, band, data.data(), data.size(),
                              compact_worker_at(test_compact(), 0)->models),
                  compact_stream_short);
        EXPECT_TRUE(std::all_of(out.arrays[0].begin(), out.arrays[0].end(), [](uint8_t b) { return b == 0xAB; }));
    }
}

TEST(CompactHostile, AFastBandWhoseSymbolsRunOutStopsThere) {
    // The fast model's band with its symbols' part cut to a tenth (its length
    // stated to match, the plain bits after it): the decoder stops in the
    // row where that part runs out and stores none after it.
    test_image t = make_test_image({{1, 1}}, 64, 8, fill_photo_like, 3);
    t.image.model = compact_model_fast;
    const compact_band band{0, 8};
    std::vector<uint8_t> coded;
    encode_band(t.image, t.inputs, band, compact_worker_at(test_compact(), 0)->models, coded);
    const uint32_t length = uint32_t(coded[0] | coded[1] << 8 | coded[2] << 16 | uint32_t(coded[3]) << 24);
    ASSERT_LE(size_t(4) + length, coded.size());
    const uint32_t kept = 16 + (length - 16) / 10 / 4 * 4;
    bytes cut(coded.begin(), coded.begin() + 4 + kept);
    cut.insert(cut.end(), coded.begin() + 4 + length, coded.end());
    for (int i = 0; i < 4; ++i) cut[size_t(i)] = uint8_t(kept >> (8 * i));
    output_arrays out = make_output(t.image, 0xAB);
    EXPECT_EQ(decode_band(t.image, out.outputs, band, cut.data(), cut.size(),
                          compact_worker_at(test_compact(), 0)->models),
              compact_stream_short);
    // Array 0 holds the DC of every block, row after row: the last row's
    // are left as they were.
    const std::vector<uint8_t>& dc = out.arrays[0];
    EXPECT_TRUE(std::all_of(dc.begin() + 2 * 7 * 64, dc.begin() + 2 * 8 * 64, [](uint8_t b) { return b == 0xAB; }));
}

}  // namespace
