// The buffer a compact file's container is decoded into: room that is kept
// while it suffices, grows when it does not, and holds what is written.
#include <gtest/gtest.h>

#include <cstring>

#include "compact/container_buffer.h"

namespace {

TEST(container_buffer, room_is_kept_while_it_suffices) {
    container_buffer buffer{};
    ASSERT_TRUE(make_room(buffer, 1000));
    EXPECT_EQ(buffer.size, 1000u);
    EXPECT_GE(buffer.capacity, 1000u);
    const uint8_t* first = buffer.bytes.get();
    ASSERT_TRUE(make_room(buffer, 10));
    EXPECT_EQ(buffer.size, 10u);
    EXPECT_EQ(buffer.bytes.get(), first);
    ASSERT_TRUE(make_room(buffer, 0));
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_NE(buffer.bytes.get(), nullptr);
}

TEST(container_buffer, a_large_buffer_is_whole_and_writable) {
    container_buffer buffer{};
    ASSERT_TRUE(make_room(buffer, 100));
    const size_t large = (size_t(5) << 20) + 3;
    ASSERT_TRUE(make_room(buffer, large));
    EXPECT_EQ(buffer.size, large);
    EXPECT_GE(buffer.capacity, large);
    std::memset(buffer.bytes.get(), 0xA5, large);
    EXPECT_EQ(buffer.bytes[0], 0xA5);
    EXPECT_EQ(buffer.bytes[large - 1], 0xA5);
}

}  // namespace
