/*
 * Checks reads and writes over fixed memory areas, first on the reader itself and then through the
 * stream that wraps one. Reads copy what is left and report how much that was, while a write that
 * does not fit moves nothing and spoils the stream. Each stream or reader is created over memory
 * the test owns and destroyed separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "converter/data_stream.h"

namespace {

const uint8_t area[5] = {10, 11, 12, 13, 14};

TEST(MemoryReader, ShortAndExactReads) {
    struct read_case {
        int32_t size;
        int32_t start;
        int32_t n;
        int32_t returned;
        int32_t position;
        // Set only when a read gets fewer bytes than it asked for; ending exactly at the end, or
        // asking for nothing, leaves it 0.
        uint8_t eof;
    };
    const read_case cases[] = {
        {5, 3, 4, 2, 5, 1},  // fewer left than asked
        {4, 0, 4, 4, 4, 0},  // ends exactly at the end: eof untouched
        {4, 4, 1, 0, 4, 1},  // nothing left
        {5, 0, 0, 0, 0, 0},
    };
    for (const read_case& c : cases) {
        memory_reader* r = memory_reader_create(area, c.size);
        r->position = c.start;
        uint8_t d[8];
        std::memset(d, 0xEE, sizeof d);
        EXPECT_EQ(read_bytes(r, d, c.n), c.returned);
        EXPECT_EQ(r->position, c.position);
        EXPECT_EQ(r->eof, c.eof);
        for (int32_t i = 0; i < c.returned; ++i) EXPECT_EQ(d[i], area[c.start + i]);
        // The first byte past those returned keeps its 0xEE filler: a short read does not clear
        // the rest of the destination.
        EXPECT_EQ(d[c.returned], 0xEE);
        memory_reader_destroy(r);
    }
}

// The return value is in elements while the position moves in bytes. Asking for 3 elements of 2
// bytes with 5 bytes left copies all 5, including half an element, and returns 5 / 2 = 2.
TEST(DataStream, ReadCountsWholeElements) {
    uint8_t source[5] = {1, 2, 3, 4, 5};
    data_stream* s = data_stream_create_memory(source, 5, stream_mode_read);
    uint8_t d[8] = {};
    EXPECT_EQ(read(s, d, 2, 3), 2);  // 5 bytes copied, 2 whole elements
    EXPECT_EQ(d[4], 5);
    EXPECT_EQ(get_position(s), 5);
    data_stream_destroy(s);

    s = data_stream_create_memory(source, 5, stream_mode_read);
    read(s, d, 1, 2);
    uint8_t four[4] = {0, 0, 0, 0x77};
    // Three bytes are left for one 4-byte element, so they are copied but count as 0 elements. The
    // stream still reports good afterwards.
    EXPECT_EQ(read(s, four, 4, 1), 0);
    EXPECT_EQ(four[0], 3);
    EXPECT_EQ(four[2], 5);
    EXPECT_EQ(four[3], 0x77);
    EXPECT_TRUE(is_good(s));
    data_stream_destroy(s);
}

// With nothing to read, the end is flagged at creation, before any read is tried.
TEST(DataStream, EmptyReaderIsAtEndAndNotGood) {
    data_stream* s = data_stream_create_memory(nullptr, 0, stream_mode_read);
    EXPECT_EQ(s->reader->eof, 1);
    EXPECT_FALSE(is_good(s));
    uint8_t d[2];
    EXPECT_EQ(read(s, d, 1, 2), 0);
    data_stream_destroy(s);
}

TEST(DataStream, WritePositionAndOverflow) {
    // 1,003 bytes is the smallest area that takes the 1,000-byte write, because three bytes stay
    // in reserve.
    std::vector<uint8_t> area(1003);
    std::vector<uint8_t> source(1000, 0x42);
    data_stream* s = data_stream_create_memory(area.data(), int32_t(area.size()), stream_mode_write);
    write(s, source.data(), 1, 1000);
    EXPECT_EQ(get_position(s), 1000);
    EXPECT_TRUE(is_good(s));
    write(s, source.data(), 1, 1);  // the area holds at most size - 3 bytes
    // The refused byte leaves the position at 1,000; only `is_good` tells the caller that data was
    // lost.
    EXPECT_EQ(get_position(s), 1000);
    EXPECT_FALSE(is_good(s));
    data_stream_destroy(s);
}

}  // namespace
