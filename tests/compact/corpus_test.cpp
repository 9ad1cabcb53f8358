// Real files: every JPEG file of the corpus that packs gives a compact file
// that gives back its container and the JPEG file byte for byte, with the
// length and checksum it states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compact/compact_file.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"
#include "support/status_checks.h"

namespace {

// Looks at one directory level only. A missing directory sets the error code instead of throwing,
// which ends the loop at once and gives an empty list, and the test then skips.
std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(QEX_SOURCE_DIR "/../shared/corpus", error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().string();
        // Lower case serves the extension check alone, so "A.JPG" is found, while the path is kept
        // as spelled for file systems that distinguish case.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) files.push_back(name);
    }
    // Directory order is unspecified; sorting makes runs visit the files in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps line-end bytes unchanged. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CompactCorpus, JpegFilesComeBackByteForByte) {
    std::vector<std::string> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    int packed = 0;
    for (const std::string& file : files) {
        std::vector<uint8_t> jpeg = read_file(file);
        size_t container_size = 0;
        pack_report report;
        // A file that does not pack is passed over without failing; the count at the end keeps
        // this from hiding a packer that refuses nearly everything.
        if (!pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), container_size,
                            report))
            continue;
        ++packed;
        // Copied out of the shared packing storage, so the comparison below has a container of its
        // own.
        std::vector<uint8_t> container(test_packing_storage().data, test_packing_storage().data + container_size);
        std::vector<uint8_t> compact;
        ASSERT_TRUE(succeeded(make_compact_file(test_compact(), container.data(), container.size(), jpeg.data(),
                                                jpeg.size(), 2, compact)))
            << file;
        std::vector<uint8_t> back;
        compact_file_facts facts;
        ASSERT_TRUE(
            succeeded(container_of_compact_file(test_compact(), compact.data(), compact.size(), 2, back, facts)))
            << file;
        EXPECT_TRUE(back == container) << file;
        // Converts the decoded container, not the packed one, so the JPEG compared below has been
        // through the compact file.
        conversion_result result = convert_container_from(test_conversion(), back.data(), back.size());
        ASSERT_FALSE(failed(result.verdict)) << file << ": " << result.verdict.message;
        EXPECT_TRUE(compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size))) << file;
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), result.jpeg) && size_t(result.jpeg_size) == jpeg.size())
            << file;
    }
    // Without this the test would pass with every file skipped; at least 101 must have packed.
    EXPECT_GT(packed, 100);
}

}  // namespace
