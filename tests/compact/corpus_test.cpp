// Real containers: every JPEG file of the corpus that packs gives a container
// whose coefficients, coded and decoded into a copy with its arrays wiped,
// give back the container byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compact/container_input.h"
#include "compact/image_codec.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

namespace {

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(QEX_SOURCE_DIR "/../shared/corpus", error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CompactCorpus, ContainersComeBackByteForByte) {
    std::vector<std::string> files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    int packed = 0;
    for (const std::string& file : files) {
        std::vector<uint8_t> jpeg = read_file(file);
        pack_result result;
        pack_report report;
        if (!pack_jpeg(jpeg.data(), jpeg.size(), container_buffer, converter_buffer_size, result, report)) continue;
        ++packed;
        std::vector<uint8_t> container(container_buffer, container_buffer + result.container_size);
        container_coefficients input;
        const char* reason = nullptr;
        ASSERT_TRUE(read_container_coefficients(container.data(), container.size(), input, &reason)) << file << ": "
                                                                                                   << reason;
        compact_streams streams;
        ASSERT_TRUE(encode_image(input.image, input.arrays, 2, streams)) << file;
        std::vector<uint8_t> copy = container;
        uint8_t* outputs[compact_max_components] = {};
        for (int32_t c = 0; c < input.image.component_count; ++c) {
            outputs[c] = copy.data() + (input.arrays[c] - container.data());
            std::memset(outputs[c], 0, compact_component_bytes(input.image, c));
        }
        ASSERT_EQ(decode_image(input.image, streams.bands.data(), streams.sizes.data(), streams.bands.size(),
                               streams.bytes.data(), streams.bytes.size(), outputs, 2),
                  compact_ok)
            << file;
        EXPECT_TRUE(copy == container) << file;
    }
    EXPECT_GT(packed, 100);
}

}  // namespace
