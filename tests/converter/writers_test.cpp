/*
 * Checks how a bit-level and a byte-level writer fill, grow and hand over their buffers. Each test
 * makes a writer, feeds it, then reads its fields and data directly, so the tests depend on the
 * meaning of `byte_pos`, `free_bits`, `length` and `capacity` as well as on the bytes. Errors are
 * recorded in the writer and leave the write position where it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/bit_writer.h"
#include "converter/byte_writer.h"

namespace {

// Fourteen 1-bits fill byte 0 and the top six bits of byte 1, hence 0xFC with 2 bits free. A
// stuffed 0x00 would sit in `data[1]` and move `byte_pos` to 2.
TEST(BitWriter, CompletedFfByteGetsNoStuffing) {
    bit_writer* w = bit_writer_create();
    write_bits(w, 0x3FFF, 14);
    EXPECT_EQ(w->data[0], 0xFF);
    EXPECT_EQ(w->data[1], 0xFC);
    EXPECT_EQ(w->byte_pos, 1);
    EXPECT_EQ(w->free_bits, 2);
    bit_writer_destroy(w);
}

// The three bits 101 are followed by five fill bits: 10111111 is 0xBF and 10100000 is 0xA0. 0xFE
// pads with zeros because its lowest bit is 0, although the value is not zero.
TEST(BitWriter, PadUsesLowestBitOfFillBit) {
    struct pad_case {
        uint8_t fill_bit;
        uint8_t expected;
    };
    for (pad_case c : {pad_case{1, 0xBF}, pad_case{0, 0xA0}, pad_case{0xFE, 0xA0}}) {
        bit_writer* w = bit_writer_create();
        w->fill_bit = c.fill_bit;
        write_bits(w, 5, 3);
        pad_to_byte(w);
        EXPECT_EQ(w->data[0], c.expected) << int(c.fill_bit);
        EXPECT_EQ(w->byte_pos, 1);
        EXPECT_EQ(w->free_bits, 8);
        pad_to_byte(w);  // on a byte boundary: nothing
        EXPECT_EQ(w->byte_pos, 1);
        bit_writer_destroy(w);
    }
}

// The fields add up to 2 + 32 + 6 = 40 bits, exactly five bytes. Byte 0 is 10 and six 1-bits
// (0xBF); byte 4 gets the last two 1-bits and six zeros (0xC0).
TEST(BitWriter, IgnoresBitsAboveCountAndZeroCount) {
    bit_writer* w = bit_writer_create();
    write_bits(w, 0xFFFFFFFF, 0);
    EXPECT_EQ(w->free_bits, 8);
    write_bits(w, 0xF2, 2);  // only the low bits 10
    write_bits(w, 0xFFFFFFFF, 32);
    write_bits(w, 0, 6);
    EXPECT_EQ(w->byte_pos, 5);
    EXPECT_EQ(w->data[0], 0xBF);
    EXPECT_EQ(w->data[4], 0xC0);
    bit_writer_destroy(w);
}

TEST(BitWriter, TakeDataHandsOverTheWholeBytesWrittenAcrossGrowth) {
    bit_writer* w = bit_writer_create();
    for (int i = 0; i < 100000; ++i) write_bits(w, uint32_t(i), 8);
    // This single bit leaves a byte unfinished, and `take_data` must not count it: the length
    // stays 100,000.
    write_bits(w, 1, 1);
    int32_t length = -1;
    uint8_t* data = take_data(w, &length);
    EXPECT_EQ(length, 100000);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(data[i], uint8_t(i)) << i;
    // Ownership has passed to the caller, so destroying the writer leaves `data` valid and the
    // test frees it with `std::free`.
    EXPECT_EQ(w->owns_data, 0);
    bit_writer_destroy(w);
    std::free(data);
}

TEST(BitWriter, FailedGrowthIsStickyAndKeepsPosition) {
    bit_writer* w = bit_writer_create();
    w->growth_step = INT32_MAX;  // any growth would overflow the capacity
    // Puts the write position near enough to the end of the buffer that even three bits call for
    // growth, which then fails.
    w->byte_pos = 65532;
    write_bits(w, 0x5, 3);
    EXPECT_EQ(w->error, 1);
    EXPECT_EQ(w->byte_pos, 65532);
    EXPECT_EQ(w->free_bits, 8);
    EXPECT_EQ(w->data[65532], 0);
    // Fakes a partly filled byte, since padding on a byte boundary would return without trying to
    // write. A loop that only waited for `free_bits` to reach 8 would never end here, as the error
    // blocks each write.
    w->free_bits = 3;
    pad_to_byte(w);  // must end although no bit can be written
    EXPECT_EQ(w->free_bits, 3);
    bit_writer_destroy(w);
}

// Fields of every width from 0 to 32, across buffer growth, give exactly
// their bits in order.
TEST(BitWriter, FieldsOfEveryWidthAcrossGrowth) {
    bit_writer* w = bit_writer_create();
    std::string expected;
    uint32_t seed = 7;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Modulo 33 gives widths 0 to 32, both ends included. The whole seed is passed as the
        // value, so bits above `count` are usually set and must be dropped.
        int count = int((seed >> 7) % 33);
        write_bits(w, seed, count);
        for (int b = count - 1; b >= 0; --b) expected += ((seed >> b) & 1) ? '1' : '0';
    }
    // Proves that the run really crossed a growth; otherwise the comparison below would say
    // nothing about it.
    ASSERT_GT(w->capacity, 65536);
    ASSERT_EQ(w->error, 0);
    std::string written;
    // Counts the used bits of the unfinished byte too: `byte_pos` 1 with 2 free bits means 14
    // bits. They are read back from the highest bit of each byte down.
    int32_t total_bits = w->byte_pos * 8 + (8 - w->free_bits);
    for (int32_t i = 0; i < total_bits; ++i) written += ((w->data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    EXPECT_EQ(written, expected);
    bit_writer_destroy(w);
}

TEST(BitWriter, TakeDataOfEmptyWriterHasLengthZero) {
    bit_writer* w = bit_writer_create();
    // Starts at -1 so that a length of 0 can only come from `take_data` having stored it.
    int32_t length = -1;
    uint8_t* data = take_data(w, &length);
    EXPECT_EQ(length, 0);
    bit_writer_destroy(w);
    std::free(data);
}

// The two patterns, steps of 7 and 13, make misplaced bytes show. The blocks start at 200,000,
// 265,533 and 265,534, so the single byte between the large ones is checked by itself.
TEST(ByteWriter, OwningWriterKeepsEveryByteAcrossGrowth) {
    byte_writer* w = byte_writer_create();
    for (int i = 0; i < 200000; ++i) append_byte(w, uint8_t(i * 7));
    std::vector<uint8_t> block(200000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13);
    write_bytes(w, block.data(), 65533);
    write_bytes(w, block.data(), 1);
    write_bytes(w, block.data(), 200000);
    ASSERT_EQ(w->error, 0);
    ASSERT_EQ(w->length, 200000 + 65533 + 1 + 200000);
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(w->data[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(std::memcmp(w->data + 200000, block.data(), 65533), 0);
    EXPECT_EQ(w->data[265533], block[0]);
    EXPECT_EQ(std::memcmp(w->data + 265534, block.data(), 200000), 0);
    // Clearing resets the length and keeps the writer usable: the next byte lands at index 0.
    byte_writer_clear(w);
    EXPECT_EQ(w->length, 0);
    append_byte(w, 0xAB);
    EXPECT_EQ(w->data[0], 0xAB);
    byte_writer_destroy(w);
}

TEST(ByteWriter, WriterOverCallerBufferNeverGrows) {
    uint8_t buffer[10] = {};
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    byte_writer* w = byte_writer_create_over(buffer, 10);
    write_bytes(w, source, 7);  // 7 bytes fit: capacity - 3 is the most
    EXPECT_EQ(w->length, 7);
    // An eighth byte would pass the limit of 10 - 3 = 7, so the write sets the error and leaves
    // length and capacity alone.
    write_bytes(w, source, 1);
    EXPECT_EQ(w->error, 1);
    EXPECT_EQ(w->length, 7);
    EXPECT_EQ(w->capacity, 10);
    append_byte(w, 9);
    EXPECT_EQ(w->length, 7);
    EXPECT_EQ(buffer[7], 0);
    byte_writer_destroy(w);  // does not free the caller's buffer

    // A null buffer is an error from creation on, whatever capacity is given, and later appends
    // leave the length at 0.
    byte_writer* over_null = byte_writer_create_over(nullptr, 10);
    EXPECT_EQ(over_null->error, 1);
    append_byte(over_null, 1);
    EXPECT_EQ(over_null->length, 0);
    byte_writer_destroy(over_null);
}

}  // namespace
