// Golden compact files: the seeds of the compact file fuzzer
// (fuzz/seeds/compact_fuzz) are compact files of every format version and
// every model, committed as written. Each must rebuild, through its
// container, to the JPEG file whose length and checksum it states; one of
// version 2 or later must also be made again, byte for byte, from that JPEG
// file at the level it states (a change of a model, its initial state or the
// layout would change the bytes on both sides at once, which a round trip
// cannot see), with the model it states (a level may be given another
// model later) and the skeleton coding it states. The set must hold version
// 1, every model and every skeleton coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "compact/compact_level.h"
#include "compact/skeleton_coding.h"
#include "compact_fixtures.h"
#include "test_context.h"
#include "support/status_checks.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CompactGoldenFiles, EveryVersionAndModelRebuildsAndIsMadeAgain) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(QEX_SOURCE_DIR "/fuzz/seeds/compact_fuzz")) {
        if (entry.path().extension() == ".qex") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::set<int32_t> versions;
    std::set<int32_t> models;
    std::set<int32_t> skeleton_codings;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> compact = read_file(path);
        compact_file_facts facts;
        ASSERT_TRUE(succeeded(read_compact_facts(compact.data(), compact.size(), facts)));
        std::vector<uint8_t> jpeg;
        ASSERT_EQ(rebuild_through_container(compact, jpeg), "");
        EXPECT_TRUE(compact_jpeg_matches(facts, jpeg.data(), jpeg.size()));
        versions.insert(facts.version);
        models.insert(facts.model);
        skeleton_codings.insert(facts.skeleton_coding);
        if (facts.version < 2) continue;
        ASSERT_TRUE(compact_level_valid(facts.level));
        const std::vector<uint8_t> container = proven_container_of(jpeg);
        std::vector<uint8_t> again;
        ASSERT_TRUE(succeeded(make_compact_file_with_model(test_compact(), container.data(), container.size(),
                                                           jpeg.data(), jpeg.size(), 1, facts.level, facts.model,
                                                           facts.skeleton_coding, again)));
        EXPECT_TRUE(again == compact) << "made again at level " << facts.level << ": other bytes";
    }
    EXPECT_TRUE(versions.count(1));
    EXPECT_TRUE(versions.count(compact_format_version));
    for (int32_t model = 0; model < compact_model_count; ++model) {
        if (compact_model_known(model)) {
            EXPECT_TRUE(models.count(model)) << model;
        }
    }
    for (int32_t coding = 0; coding < skeleton_coding_count; ++coding) {
        EXPECT_TRUE(skeleton_codings.count(coding)) << "skeleton coding " << coding;
    }
}

}  // namespace
