// The thread's JPEG output: growth on demand up to the limit, the failure
// that sticks, and the drain that receives the file in order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/jpeg_output.h"
#include "test_context.h"

namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

TEST(JpegOutput, GrowsOnDemandAndKeepsEveryByte) {
    std::vector<uint8_t> data = pattern(1 << 20);
    jpeg_output& output = start_test_output(1000, size_t(1) << 30, nullptr);
    // Small writes through need_room, then one large write.
    uint8_t* cursor = output.position;
    for (size_t i = 0; i < 300000; ++i) {
        cursor = need_room(output, cursor, 16);
        *cursor++ = data[i];
    }
    output.position = cursor;
    write_output_bytes(output, data.data() + 300000, data.size() - 300000);
    ASSERT_FALSE(output.failed);
    ASSERT_EQ(output_length(output), data.size());
    EXPECT_EQ(std::memcmp(output.data, data.data(), data.size()), 0);
    // The next conversion starts empty in the same buffer.
    jpeg_output& next = start_test_output(1000, size_t(1) << 30, nullptr);
    EXPECT_EQ(output_length(next), 0u);
}

TEST(JpegOutput, WritingPastTheLimitFailsForGood) {
    jpeg_output& output = start_test_output(0, 200000, nullptr);
    std::vector<uint8_t> data = pattern(150000);
    write_output_bytes(output, data.data(), data.size());
    EXPECT_FALSE(output.failed);
    // Room is handed out up to the limit plus one request.
    uint8_t* cursor = output.position;
    for (int i = 0; i < 200000 && !output.failed; ++i) cursor = need_room(output, cursor, 1024) + 1024;
    EXPECT_TRUE(output.failed);
    // A failed output still hands out room, at its start.
    EXPECT_EQ(need_room(output, output.end, 1024), output.data);
    write_output_bytes(output, data.data(), 10);
    EXPECT_TRUE(output.failed);
    EXPECT_FALSE(start_test_output(0, 200000, nullptr).failed);
}

struct collected {
    std::vector<uint8_t> bytes;
    int pieces = 0;
};

void collect(void* context, const uint8_t* bytes, size_t count) {
    collected& c = *static_cast<collected*>(context);
    c.bytes.insert(c.bytes.end(), bytes, bytes + count);
    ++c.pieces;
}

TEST(JpegOutput, DrainReceivesTheFileInOrderThroughASmallWindow) {
    collected got;
    jpeg_drain drain{collect, &got};
    std::vector<uint8_t> data = pattern(3 << 20);
    jpeg_output& output = start_test_output(output_least_capacity, size_t(1) << 30, &drain);
    size_t window = size_t(output.end - output.data);
    uint8_t* cursor = output.position;
    for (size_t i = 0; i < (1 << 20); ++i) {
        cursor = need_room(output, cursor, 8);
        *cursor++ = data[i];
    }
    output.position = cursor;
    write_output_bytes(output, data.data() + (1 << 20), data.size() - (1 << 20));  // larger than the window
    drain_jpeg_output(output);
    EXPECT_FALSE(output.failed);
    EXPECT_EQ(size_t(output.end - output.data), window);
    EXPECT_EQ(output_length(output), data.size());
    EXPECT_EQ(got.bytes, data);
    EXPECT_GT(got.pieces, 2);
}

}  // namespace
