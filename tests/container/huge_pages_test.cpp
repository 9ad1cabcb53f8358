// The large-buffer helpers: a reserved buffer is writable from end to end and
// costs memory only where it is written; the advice leaves contents alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "container/huge_pages.h"

namespace {

TEST(HugePages, AReservedBufferIsWritableEverywhere) {
    const size_t size = size_t(64) << 20;
    uint8_t* data = static_cast<uint8_t*>(reserve_buffer(size));
#if defined(__linux__)
    ASSERT_NE(data, nullptr);
#endif
    if (!data) GTEST_SKIP() << "no reservation on this system";
    // Untouched pages read as zero; the first, a middle and the last byte
    // take writes.
    EXPECT_EQ(data[size / 2], 0);
    data[0] = 1;
    data[size / 2 + 1] = 2;
    data[size - 1] = 3;
    EXPECT_EQ(data[0] + data[size / 2 + 1] + data[size - 1], 6);
    // Pages put in place before they are written read as zero and keep
    // what was written.
    populate_pages(data + size / 4, size / 2);
    EXPECT_EQ(data[size / 4 + 12345], 0);
    EXPECT_EQ(data[size / 2 + 1], 2);
}

TEST(HugePages, AdviceKeepsTheContents) {
    const size_t size = (size_t(4) << 20) + 123;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
    ASSERT_NE(data, nullptr);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7);
    advise_huge_pages(data, size);
    advise_huge_pages(data + 1, 100);  // too small to hold a huge page: nothing
    advise_huge_pages(nullptr, size);
    // Putting pages in place, whole or from inside a page, written or not.
    populate_pages(data, size);
    populate_pages(data + 4000, 5000);
    populate_pages(nullptr, size);
    bool same = true;
    for (size_t i = 0; i < size; ++i) same = same && data[i] == uint8_t(i * 7);
    EXPECT_TRUE(same);
    std::free(data);
}

}  // namespace
