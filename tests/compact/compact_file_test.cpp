// The compact file: real JPEG files made by libjpeg-turbo (and the bundled
// samples) packed, made compact and back give the same container and the
// same JPEG file byte for byte; whole-file containers too; a damaged, cut or
// foreign-version file is refused with a reason or, where the damage still
// decodes, caught by the checksum; never a wrong JPEG file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "compact/skeleton_coding.h"
#include "compact/compact_level.h"
#include "container/container_view.h"
#include "container/container_writer.h"
#include "converter/convert.h"
#include "compact_fixtures.h"
#include "jpeg_fixtures.h"
#include "packer/rebuild_proof.h"
#include "support/status_checks.h"
#include "test_context.h"

namespace {

// Takes JPEG files through the library's own calls, with no qex process: proven_container_of gives
// a container, compact_of makes it compact, and the tests then go back or alter bytes first.
// container_of_compact_file stops at the container and reports facts and a reason, while
// rebuild_through_container goes on to the JPEG file and returns a verdict that is empty on
// success. The damage and header tests each build a new small_fixture, so bytes changed in one
// test do not reach another.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened gives an empty vector here, not an error, so the caller has to
    // check for that before it uses the bytes.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> compact_of(const std::vector<uint8_t>& container, const std::vector<uint8_t>& jpeg,
                                int32_t level = compact_level_default) {
    std::vector<uint8_t> compact;
    EXPECT_TRUE(succeeded(make_compact_file(test_compact(), container.data(), container.size(), jpeg.data(),
                                            jpeg.size(), 2, level, compact)));
    return compact;
}

// A level of each model: 1 the fast model's, the default the counting
// model's, the largest the mixing model's.
const int32_t model_levels[] = {1, compact_level_default, compact_level_max};

struct jpeg_case {
    const char* name;
    fixture_settings settings;
    // Only the counting model's level: the case's point is many bands, and
    // the mixing model's bands are four times as large (its image one band
    // there; image_codec_test gives it images of many bands) and its time
    // ten times as long.
    bool counting_only = false;
};

// The levels a case is coded at.
std::vector<int32_t> levels_of(const jpeg_case& c) {
    if (c.counting_only) return {compact_level_default};
    return std::vector<int32_t>(std::begin(model_levels), std::end(model_levels));
}

fixture_settings settings_of(int width, int height, int components, int h0, int v0, bool progressive,
                             int restart_interval) {
    fixture_settings s = fixture_of(width, height, components, h0, v0, progressive, restart_interval);
    s.optimize = true;
    return s;
}

const jpeg_case jpeg_cases[] = {
    {"baseline_420", settings_of(301, 203, 3, 2, 2, false, 0)},
    {"progressive_420", settings_of(256, 160, 3, 2, 2, true, 0)},
    {"grey_restarts", settings_of(97, 61, 1, 1, 1, false, 3)},
    {"progressive_444_restarts", settings_of(120, 88, 3, 1, 1, true, 5)},
    {"cmyk", settings_of(64, 40, 4, 1, 1, false, 0)},
    {"one_block", settings_of(8, 8, 1, 1, 1, false, 0)},
    {"many_bands", settings_of(2048, 1600, 3, 2, 2, false, 0), true},
};

// Adds nothing to the gtest base; it exists so that both TEST_P bodies below run on each entry of
// jpeg_cases.
class CompactFile : public testing::TestWithParam<jpeg_case> {};

TEST_P(CompactFile, RealJpegComesBackByteForByte) {
    std::vector<uint8_t> jpeg = make_jpeg(GetParam().settings);
    std::vector<uint8_t> container = proven_container_of(jpeg);
    for (int32_t level : levels_of(GetParam())) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> compact = compact_of(container, jpeg, level);
    ASSERT_TRUE(looks_like_compact_file(compact.data(), compact.size()));
    // Header segments dominate a tiny file; any real picture gets smaller.
    if (jpeg.size() > 2000) {
        EXPECT_LT(compact.size(), jpeg.size());
    }
    std::vector<uint8_t> back;
    compact_file_facts facts;
    ASSERT_TRUE(succeeded(container_of_compact_file(test_compact(), compact.data(), compact.size(), 2, back, facts)));
    EXPECT_TRUE(back == container);
    EXPECT_EQ(facts.jpeg_size, jpeg.size());
    EXPECT_EQ(facts.container_size, container.size());
    EXPECT_EQ(facts.level, level);
    EXPECT_EQ(facts.model, compact_model_of_level(level));
    std::vector<uint8_t> rebuilt;
    ASSERT_EQ(rebuild_through_container(compact, rebuilt), "");
    EXPECT_TRUE(rebuilt == jpeg);
    }
}

// pack's proof: the compact file gives exactly its container, checked band
// by band; a container with one byte changed, in its header parts or in any
// component's coefficients, is told apart.
TEST_P(CompactFile, ProofTellsItsContainerFromAnyOther) {
    std::vector<uint8_t> jpeg = make_jpeg(GetParam().settings);
    std::vector<uint8_t> container = proven_container_of(jpeg);
    for (int32_t level : levels_of(GetParam())) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> compact = compact_of(container, jpeg, level);
    compact_file_facts facts;
    for (int32_t threads : {1, 2}) {
        EXPECT_TRUE(succeeded(compact_file_gives(test_compact(), compact.data(), compact.size(), threads,
                                                 container.data(), container.size(), facts)));
    }
    EXPECT_EQ(facts.jpeg_size, jpeg.size());
    container_view view;
    pack_report report;
    ASSERT_TRUE(read_container_view(container.data(), container.size(), view, report));
    std::vector<size_t> places = {10};
    for (int32_t c = 0; c < view.frame.component_count; ++c) {
        places.push_back(size_t(view.arrays[c] - container.data()));
        places.push_back(size_t(view.arrays[c] - container.data()) + 64 * 2 * view.frame.components[c].blocks_per_row *
                                                                        view.frame.components[c].block_rows - 1);
    }
    for (size_t at : places) {
        std::vector<uint8_t> other = container;
        other[at] ^= 1;
        EXPECT_EQ(compact_file_gives(test_compact(), compact.data(), compact.size(), 2, other.data(), other.size(),
                                     facts)
                      .code,
                  status_damaged)
            << at;
    }
    std::vector<uint8_t> longer = container;
    longer.push_back(0);
    EXPECT_EQ(compact_file_gives(test_compact(), compact.data(), compact.size(), 1, longer.data(), longer.size(), facts)
                  .code,
              status_damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CompactFile, testing::ValuesIn(jpeg_cases),
                         [](const testing::TestParamInfo<jpeg_case>& info) { return info.param.name; });

TEST(CompactFileSamples, EverySampleComesBack) {
    for (const char* name :
         {"baseline-420.jpg", "grey-progressive-restart.jpg", "progressive.jpg", "restart-444.jpg"}) {
        std::vector<uint8_t> jpeg = read_file(std::string(QEX_SOURCE_DIR "/samples/") + name);
        ASSERT_FALSE(jpeg.empty()) << name;
        std::vector<uint8_t> rebuilt;
        EXPECT_EQ(rebuild_through_container(compact_of(proven_container_of(jpeg), jpeg), rebuilt), "") << name;
        EXPECT_TRUE(rebuilt == jpeg) << name;
    }
}

TEST(CompactFileWholeFile, WholeFileContainerComesBack) {
    // Bytes no frame model reads: the container keeps them whole.
    std::vector<uint8_t> file = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0x12, 0x34, 0xFF, 0xD9, 0x00};
    std::vector<uint8_t> container(whole_file_container_size(file.size()));
    write_whole_file_container(container.data(), file.data(), file.size());
    std::vector<uint8_t> compact = compact_of(container, file);
    std::vector<uint8_t> back;
    compact_file_facts facts;
    ASSERT_TRUE(succeeded(container_of_compact_file(test_compact(), compact.data(), compact.size(), 1, back, facts)));
    EXPECT_EQ(facts.component_count, 0);
    EXPECT_EQ(facts.band_count, 0u);
    EXPECT_TRUE(back == container);
    std::vector<uint8_t> rebuilt;
    EXPECT_EQ(rebuild_through_container(compact, rebuilt), "");
    EXPECT_TRUE(rebuilt == file);
}

// A small real file, made compact, for the damage tests.
struct damage_fixture {
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> compact;
};

damage_fixture small_fixture(int32_t level = compact_level_default) {
    damage_fixture f;
    f.jpeg = make_jpeg(settings_of(40, 24, 3, 2, 1, false, 2));
    f.compact = compact_of(proven_container_of(f.jpeg), f.jpeg, level);
    return f;
}

class CompactFileDamage : public testing::TestWithParam<int32_t> {};

// A level of each model (1 the fast model's, 3 the counting model's), the
// mixing model's below 9: a file this small has its skeleton in zstd there,
// so that each of the thousands of damaged files costs the models' time and
// not the skeleton model's (whose damage skeleton_coding_test flips bits of;
// level 9 took twenty times as long as level 1 here).
const int32_t damage_levels[] = {1, 3, 8};

INSTANTIATE_TEST_SUITE_P(Levels, CompactFileDamage, testing::ValuesIn(damage_levels));

TEST_P(CompactFileDamage, EveryFlippedBitIsRefusedOrHarmless) {
    damage_fixture f = small_fixture(GetParam());
    int refused = 0;
    for (size_t bit = 0; bit < f.compact.size() * 8; ++bit) {
        std::vector<uint8_t> damaged = f.compact;
        damaged[bit / 8] ^= uint8_t(1 << (bit % 8));
        std::vector<uint8_t> rebuilt;
        std::string verdict = rebuild_through_container(damaged, rebuilt);
        if (verdict.empty()) {
            ASSERT_TRUE(rebuilt == f.jpeg) << "bit " << bit << " gives a different JPEG file";
        } else {
            ++refused;
        }
    }
    // Nearly every bit matters; the few that do not are padding in the coded data.
    EXPECT_GT(refused, int(f.compact.size() * 8 * 9 / 10));
}

TEST_P(CompactFileDamage, EveryCutIsRefusedWithAReason) {
    damage_fixture f = small_fixture(GetParam());
    for (size_t size = 0; size < f.compact.size(); ++size) {
        std::vector<uint8_t> cut(f.compact.begin(), f.compact.begin() + ptrdiff_t(size));
        std::vector<uint8_t> container;
        compact_file_facts facts;
        const status outcome = container_of_compact_file(test_compact(), cut.data(), cut.size(), 1, container, facts);
        ASSERT_EQ(outcome.code, status_damaged) << size;
        EXPECT_STRNE(outcome.message, "") << size;
    }
}

struct header_damage {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    status_code code;
    const char* reason;
};

const header_damage header_damages[] = {
    {"other_version", 4, {3}, status_unsupported, "a compact file of a format version this qex does not read"},
    {"no_version", 4, {0}, status_unsupported, "a compact file of a format version this qex does not read"},
    {"five_components", 5, {5}, status_damaged, "the compact file names more than four components"},
    {"short_header_length", 6, {47, 0}, status_damaged, "the compact file's header length is too small"},
    {"unknown_model",
     41,
     {compact_model_count},
     status_unsupported,
     "the compact file's coefficients are coded with a model this qex does not know"},
    {"unknown_skeleton_coding", 42, {skeleton_coding_count}, status_unsupported,
     "the compact file's header parts are coded in a way this qex does not know"},
    {"reserved_byte",
     43,
     {1},
     status_unsupported,
     "the compact file's header parts are coded in a way this qex does not know"},
    {"unknown_flag", 44, {1, 0, 0, 0}, status_unsupported, "the compact file has a flag this qex does not know"},
    {"unknown_high_flag", 47, {0x80}, status_unsupported, "the compact file has a flag this qex does not know"},
    {"huge_container",
     24,
     {0, 0, 0, 0x80},
     status_too_large,
     "the compact file states a size beyond the memory limit (QEX_MEMORY_LIMIT)"},
    {"huge_jpeg",
     8,
     {0, 0, 0, 0, 1, 0, 0, 0},
     status_too_large,
     "the compact file states a size beyond the memory limit (QEX_MEMORY_LIMIT)"},
    {"huge_band_count",
     36,
     {0xFF, 0xFF, 0xFF, 0xFF},
     status_damaged,
     "the compact file is cut short (its tables end beyond its bytes)"},
    {"huge_skeleton_frame",
     32,
     {0xFF, 0xFF, 0xFF, 0x7F},
     status_damaged,
     "the compact file is cut short (its tables end beyond its bytes)"},
    {"no_bands", 36, {0, 0, 0, 0}, status_damaged, "the compact file's band count does not fit its component count"},
    {"skeleton_beyond_container",
     28,
     {0xFF, 0xFF, 0xFF, 0x07},
     status_damaged,
     "the compact file's skeleton exceeds its container"},
};

class CompactFileHeader : public testing::TestWithParam<header_damage> {};

TEST_P(CompactFileHeader, DamageIsNamed) {
    damage_fixture f = small_fixture();
    const header_damage& d = GetParam();
    std::copy(d.bytes.begin(), d.bytes.end(), f.compact.begin() + ptrdiff_t(d.offset));
    std::vector<uint8_t> container;
    compact_file_facts facts;
    const status outcome =
        container_of_compact_file(test_compact(), f.compact.data(), f.compact.size(), 1, container, facts);
    EXPECT_EQ(outcome.code, d.code);
    EXPECT_STREQ(outcome.message, d.reason);
}

INSTANTIATE_TEST_SUITE_P(Fields, CompactFileHeader, testing::ValuesIn(header_damages),
                         [](const testing::TestParamInfo<header_damage>& info) { return info.param.name; });

TEST(CompactFileMagic, NeverTakenForAContainerAndVersionChecked) {
    damage_fixture f = small_fixture();
    EXPECT_FALSE(looks_like_container(f.compact.data(), f.compact.size()));
    EXPECT_TRUE(looks_like_compact_file(f.compact.data(), f.compact.size()));
    // The checks above need the unchanged file, so the version byte is raised only now. The magic
    // must still be recognised while the file as a whole is not, which keeps another version
    // distinct from a foreign file.
    f.compact[4] = compact_format_version + 1;
    EXPECT_TRUE(has_compact_magic(f.compact.data(), f.compact.size()));
    EXPECT_FALSE(looks_like_compact_file(f.compact.data(), f.compact.size()));
    EXPECT_FALSE(looks_like_compact_file(f.jpeg.data(), f.jpeg.size()));
}

TEST(CompactFileFields, LaterFieldsAreSkipped) {
    // A later writer's header with 8 more bytes of fields still reads.
    damage_fixture f = small_fixture();
    // The two copies below overwrite all but the 8 bytes after the fixed header, which keep the
    // filler 0xAB.
    std::vector<uint8_t> longer(f.compact.size() + 8, 0xAB);
    std::copy(f.compact.begin(), f.compact.begin() + compact_fixed_header_size, longer.begin());
    std::copy(f.compact.begin() + compact_fixed_header_size, f.compact.end(),
              longer.begin() + compact_fixed_header_size + 8);
    // Only the low byte of the header length is written, so the sum must stay below 256. The
    // reader has to find what follows the header by this stated length, not by its own constant.
    longer[6] = uint8_t(compact_fixed_header_size + 8);
    std::vector<uint8_t> rebuilt;
    EXPECT_EQ(rebuild_through_container(longer, rebuilt), "");
    EXPECT_TRUE(rebuilt == f.jpeg);
}

}  // namespace
