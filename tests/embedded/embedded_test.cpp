// Packing JPEG files with their embedded images (compact format version 3)
// and rebuilding them: files made by real encoders (make_embedded_fixtures.sh:
// exiftool's and ImageMagick's EXIF thumbnails, Pillow's multi-picture files,
// images after the end, JFIF extension and Photoshop thumbnails), each
// rebuilt byte for byte, smaller than the compact file of the file alone; a
// file without embedded images packs to exactly that compact file. Damaged
// and cut files never rebuild to other bytes. The golden files (the seeds of
// the embedded fuzzer) rebuild and are made again byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "compact/compact_level.h"
#include "embedded/embedded_file.h"
#include "embedded/jpeg_coding.h"
#include "packer/embedded_images.h"
#include "packer/rebuild_proof.h"
#include "support/status_checks.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> files_in(const std::string& folder, const std::string& extension) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == extension) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The records of the tests' packing, kept for the run, on two threads.
packing_parts context() {
    static packing_context c{};
    set_conversion_threads(c.conversion, 2);
    return parts_of(c);
}

std::vector<uint8_t> pack(const std::vector<uint8_t>& jpeg, int32_t depth, packing_facts& facts) {
    std::vector<uint8_t> packed;
    EXPECT_TRUE(succeeded(pack_jpeg_with_images(context(), jpeg.data(), jpeg.size(),
                                                packing_choice{compact_level_default, 2, depth, true, 0}, packed,
                                                facts)));
    return packed;
}

// The rebuild, or an empty file with the reason when it fails.
std::vector<uint8_t> rebuild(const std::vector<uint8_t>& packed, std::string& reason_out) {
    uint64_t size = 0;
    if (!packed_jpeg_size(packed.data(), packed.size(), size) || size > (uint64_t(1) << 30)) {
        reason_out = "no packed file";
        return {};
    }
    std::vector<uint8_t> jpeg(size);
    const status rebuilt =
        rebuild_jpeg_with_images(context(), packed.data(), packed.size(), jpeg.data(), jpeg.size(), 2);
    if (failed(rebuilt)) {
        reason_out = rebuilt.message;
        return {};
    }
    reason_out.clear();
    return jpeg;
}

const std::string fixtures = QEX_BINARY_DIR "/embedded_fixtures";

// NAME.N.jpg holds N embedded images.
size_t images_named(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    return size_t(std::stoul(stem.substr(stem.rfind('.') + 1)));
}

TEST(EmbeddedPacking, FilesFromRealEncodersRebuildExactlyAndPackSmaller) {
    ASSERT_TRUE(std::filesystem::exists(fixtures + "/complete")) << "make_embedded_fixtures.sh did not run";
    for (const std::string& path : files_in(fixtures, ".jpg")) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> jpeg = read_file(path);
        std::vector<embedded_image> found;
        find_embedded_images(jpeg.data(), jpeg.size(), found);
        EXPECT_EQ(found.size(), images_named(path));
        packing_facts alone_facts;
        packing_facts facts;
        const std::vector<uint8_t> alone = pack(jpeg, 0, alone_facts);
        const std::vector<uint8_t> packed = pack(jpeg, most_packing_depth, facts);
        EXPECT_EQ(alone_facts.images, 0u);
        std::string reason;
        EXPECT_TRUE(rebuild(packed, reason) == jpeg) << reason;
        if (found.empty()) {
            EXPECT_TRUE(packed == alone);  // unchanged bytes for a file without embedded images
            continue;
        }
        EXPECT_TRUE(looks_like_embedding_file(packed.data(), packed.size()));
        EXPECT_EQ(facts.images, found.size());
        EXPECT_LT(packed.size(), alone.size());
        // Compact files of versions 1 and 2 are still what the compact
        // readers take; version 3 is not theirs.
        compact_file_facts compact;
        EXPECT_EQ(read_compact_facts(packed.data(), packed.size(), compact).code, status_unsupported);
    }
}

TEST(EmbeddedPacking, AnImageAfterTheEndThatHasAThumbnailIsPackedWithIt) {
    const std::vector<uint8_t> jpeg = read_file(fixtures + "/appended-with-thumbnail.1.jpg");
    packing_facts facts;
    const std::vector<uint8_t> packed = pack(jpeg, most_packing_depth, facts);
    embedding_layout layout;
    ASSERT_TRUE(succeeded(read_embedding_layout(packed.data(), packed.size(), layout)));
    ASSERT_EQ(layout.entries.size(), 1u);
    EXPECT_EQ(layout.entries[0].kind, embedded_appended);
    EXPECT_TRUE(looks_like_embedding_file(layout.packed, layout.entries[0].packed_size));
}

TEST(EmbeddedPacking, DamagedAndCutFilesNeverRebuildToOtherBytes) {
    const std::vector<uint8_t> jpeg = read_file(fixtures + "/exif-and-photoshop.2.jpg");
    packing_facts facts;
    const std::vector<uint8_t> packed = pack(jpeg, most_packing_depth, facts);
    ASSERT_EQ(facts.images, 2u);
    int refused = 0;
    for (size_t at = 0; at < packed.size(); at += 1 + at / 64) {
        std::vector<uint8_t> damaged = packed;
        damaged[at] ^= 0x24;
        std::string reason;
        const std::vector<uint8_t> back = rebuild(damaged, reason);
        if (back.empty()) {
            EXPECT_FALSE(reason.empty());
            ++refused;
        } else {
            EXPECT_TRUE(back == jpeg) << "a change at " << at << " gave other bytes";
        }
    }
    EXPECT_GT(refused, 50);
    for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 32) {
        std::string reason;
        EXPECT_TRUE(rebuild(std::vector<uint8_t>(packed.begin(), packed.begin() + ptrdiff_t(cut)), reason).empty())
            << cut;
    }
}

// A compact file made again from the JPEG file it gives, with the level,
// model and skeleton coding it states; a version 3 file part by part: its
// table as the finder and the packer make it again, its outer file and each
// image's packed file made again the same way.
void expect_made_again(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& jpeg) {
    if (!looks_like_embedding_file(packed.data(), packed.size())) {
        compact_file_facts facts;
        const status read = read_compact_facts(packed.data(), packed.size(), facts);
        ASSERT_EQ(read.code, status_ok) << read.message;
        packing_parts parts = context();
        size_t container_size = 0;
        pack_report report;
        ASSERT_TRUE(pack_and_prove(parts.conversion, parts.proof, jpeg.data(), jpeg.size(), container_size, report));
        std::vector<uint8_t> again;
        const status made = make_compact_file_with_model(parts.compact, parts.proof.data, container_size, jpeg.data(),
                                                         jpeg.size(), 1, facts.level, facts.model,
                                                         facts.skeleton_coding, again);
        ASSERT_EQ(made.code, status_ok) << made.message;
        EXPECT_TRUE(again == packed) << "made again: other bytes";
        return;
    }
    embedding_layout layout;
    ASSERT_TRUE(succeeded(read_embedding_layout(packed.data(), packed.size(), layout)));
    packing_facts facts;
    std::vector<uint8_t> repacked = pack(jpeg, most_packing_depth, facts);
    embedding_layout again;
    ASSERT_TRUE(succeeded(read_embedding_layout(repacked.data(), repacked.size(), again)));
    ASSERT_EQ(again.entries.size(), layout.entries.size());
    std::vector<uint8_t> outer = jpeg;
    const uint8_t* file = layout.packed;
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        const embedded_entry& entry = layout.entries[i];
        EXPECT_EQ(again.entries[i].offset, entry.offset);
        EXPECT_EQ(again.entries[i].size, entry.size);
        EXPECT_EQ(again.entries[i].kind, entry.kind);
        EXPECT_EQ(again.entries[i].packed_size >= embedded_repeat, entry.packed_size >= embedded_repeat);
        std::fill(outer.begin() + entry.offset, outer.begin() + entry.offset + entry.size, 0);
        if (entry.packed_size >= embedded_repeat) continue;
        expect_made_again(std::vector<uint8_t>(file, file + entry.packed_size),
                          std::vector<uint8_t>(jpeg.begin() + entry.offset, jpeg.begin() + entry.offset + entry.size));
        file += entry.packed_size;
    }
    expect_made_again(std::vector<uint8_t>(layout.outer, layout.outer + layout.outer_size), outer);
}

// Golden files: version 3 files as written. Each rebuilds to the JPEG file
// whose checksum it states and is made again from it byte for byte, with the
// models and codings it states.
TEST(EmbeddedPacking, GoldenFilesRebuildAndAreMadeAgain) {
    const std::vector<std::string> paths = files_in(QEX_SOURCE_DIR "/fuzz/seeds/embedded_fuzz", ".qex");
    ASSERT_GE(paths.size(), 3u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> packed = read_file(path);
        ASSERT_TRUE(looks_like_embedding_file(packed.data(), packed.size()));
        std::string reason;
        const std::vector<uint8_t> jpeg = rebuild(packed, reason);
        ASSERT_FALSE(jpeg.empty()) << reason;
        expect_made_again(packed, jpeg);
    }
}

}  // namespace
