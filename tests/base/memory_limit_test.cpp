// How a memory size reads (QEX_MEMORY_LIMIT, qex -M): the suffixes zstd and
// xz take, all binary, in any case, and a percentage of the memory; anything
// else is no size. And the default: a quarter of the memory, 1 to 4 GiB.
#include <gtest/gtest.h>

#include "base/memory_limit.h"

namespace {

// Runs parse_memory_size over texts with a known byte count and over texts it must refuse, then
// holds the percentage form and default_memory_limit against what available_memory reports. The
// second test computes its expected values from the machine it runs on, so it holds for any amount
// of memory.
TEST(memory_limit, sizes_read_as_zstd_and_xz_read_them) {
    struct size_case {
        const char* text;
        uint64_t bytes;
    };
    // Being 64 bits wide, k keeps the products exact: 2 * k * k * k is 2147483648, one more than a
    // 32-bit int holds.
    const uint64_t k = 1024;
    for (const size_case& c : {size_case{"1", 1}, size_case{"123456", 123456}, size_case{"64k", 64 * k},
                               size_case{"64K", 64 * k}, size_case{"64KB", 64 * k}, size_case{"64kib", 64 * k},
                               size_case{"64KiB", 64 * k}, size_case{"64m", 64 * k * k}, size_case{"64MB", 64 * k * k},
                               size_case{"64mb", 64 * k * k}, size_case{"2G", 2 * k * k * k},
                               size_case{"2GB", 2 * k * k * k}, size_case{"2GiB", 2 * k * k * k},
                               size_case{"2gib", 2 * k * k * k}, size_case{"2GIB", 2 * k * k * k}}) {
        size_t bytes = 0;
        EXPECT_TRUE(parse_memory_size(c.text, bytes)) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    // The two long numbers test the range: 9223372036854775808 is 2^63, and 99999999999G exceeds
    // 64 bits once multiplied out.
    for (const char* text : {"", "0", "0M", "-1", "+5", " 5", "5 ", "1.5G", "2X", "2GiBs", "2Gi", "2iB", "2T",
                             "K", "%", "0%", "101%", "50%%", "9223372036854775808", "99999999999G", "0x10"}) {
        // A refused text must leave the caller's value alone; starting from 77 shows up a parser
        // that stores zero or a half-read number before it fails.
        size_t bytes = 77;
        EXPECT_FALSE(parse_memory_size(text, bytes)) << text;
        EXPECT_EQ(bytes, 77u) << text;
    }
    size_t unset = 0;
    EXPECT_FALSE(parse_memory_size(nullptr, unset));
}

TEST(memory_limit, a_percentage_and_the_default_follow_the_memory) {
    const size_t memory = available_memory();
    ASSERT_GT(memory, 0u);
    size_t half = 0;
    ASSERT_TRUE(parse_memory_size("50%", half));
    // The division comes first, so the result is a multiple of 50: 1050 bytes would give 500, not
    // 525.
    EXPECT_EQ(half, memory / 100 * 50);
    size_t all = 0;
    ASSERT_TRUE(parse_memory_size("100%", all));
    EXPECT_EQ(all, memory / 100 * 100);
    const size_t quarter = memory / 4;
    const size_t expected = quarter < least_default_memory_limit   ? least_default_memory_limit
                            : quarter > most_default_memory_limit ? most_default_memory_limit
                                                                  : quarter;
    EXPECT_EQ(default_memory_limit(), expected);
}

}  // namespace
