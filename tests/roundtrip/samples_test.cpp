// The bundled sample: unqex turns samples/samples.qexb (four containers) into
// samples/samples.jpgb, the four original JPEG files, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_to_container.h"

namespace {

TEST(samples, unqex_rebuilds_the_sample_batch_exactly) {
    const std::string output = QEX_BINARY_DIR "/samples_test.jpgb";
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

}  // namespace
