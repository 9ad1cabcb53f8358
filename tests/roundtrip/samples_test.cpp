// The bundled sample: unqex turns samples/samples.qexb (four containers) into
// samples/samples.jpgb, the four original JPEG files, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch_stream.h"
#include "jpeg_to_container.h"

namespace {

// A file of this run in the build folder: the runs with the plain and AVX2
// builds of the loops (QEX_ENCODER_PATH set) go at once and write their own.
std::string run_file(const std::string& name) {
    const char* path = std::getenv("QEX_ENCODER_PATH");
    return std::string(QEX_BINARY_DIR "/") + (path ? std::string(path) + "_" : std::string()) + name;
}

TEST(samples, unqex_rebuilds_the_sample_batch_exactly) {
    const std::string output = run_file("samples_test.jpgb");
    const std::string command = std::string("'") + QEX_BINARY_DIR + "/unqex' unqex '" + QEX_SOURCE_DIR +
                                "/samples/samples.qexb' '" + output + "' x";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> rebuilt;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(read_whole_file(output, rebuilt));
    ASSERT_TRUE(read_whole_file(QEX_SOURCE_DIR "/samples/samples.jpgb", expected));
    EXPECT_EQ(rebuilt.size(), expected.size());
    EXPECT_TRUE(rebuilt == expected) << "the rebuilt batch differs from samples/samples.jpgb";
}

// Under a memory limit of 200 KiB a conversion takes containers of up to
// 100 KiB: the three samples above that give empty segments, the stream
// stays in step and the fourth is rebuilt.
TEST(samples, containers_past_half_the_memory_limit_give_empty_segments) {
    const std::string output = run_file("samples_limited.jpgb");
    const std::string command = std::string("QEX_MEMORY_LIMIT=200K '") + QEX_BINARY_DIR + "/unqex' unqex '" +
                                QEX_SOURCE_DIR + "/samples/samples.qexb' '" + output + "' x";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> rebuilt;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> input;
    ASSERT_TRUE(read_whole_file(output, rebuilt));
    ASSERT_TRUE(read_whole_file(QEX_SOURCE_DIR "/samples/samples.jpgb", expected));
    ASSERT_TRUE(read_whole_file(QEX_SOURCE_DIR "/samples/samples.qexb", input));
    std::vector<byte_string> containers = split_batch_stream(input);
    std::vector<byte_string> files = split_batch_stream(expected);
    std::vector<byte_string> got = split_batch_stream(rebuilt);
    ASSERT_EQ(got.size(), containers.size());
    int kept = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        bool fits = containers[i].size() <= 100 * 1024;
        kept += fits;
        EXPECT_EQ(got[i], fits ? files[i] : byte_string()) << "segment " << i;
    }
    EXPECT_EQ(kept, 1);
}

}  // namespace
