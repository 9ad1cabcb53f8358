// The bit sink against a plain bit-by-bit writer: fields of every width,
// stuffing after every 0xFF byte written, padding.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoder/bit_sink.h"

namespace {

// Writes bits one at a time and stuffs whole bytes: the reference.
struct plain_writer {
    std::vector<uint8_t> bytes;
    uint32_t byte = 0;
    int bits = 0;
    void put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte = (byte << 1) | uint32_t((value >> i) & 1);
            if (++bits == 8) {
                bytes.push_back(uint8_t(byte));
                if (byte == 0xFF) bytes.push_back(0x00);
                byte = 0;
                bits = 0;
            }
        }
    }
};

std::vector<uint8_t> written(const bit_sink& sink, const std::vector<uint8_t>& buffer) {
    return std::vector<uint8_t>(buffer.data(), static_cast<const uint8_t*>(sink.out));
}

TEST(BitSink, FieldsOfEveryWidthAndRandomValuesMatchThePlainWriter) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> buffer(1 << 16);
        bit_sink sink = start_bit_sink(buffer.data());
        plain_writer plain;
        // Runs of 1-bits make 0xFF bytes often.
        bool ones = round % 2;
        for (int i = 0; i < 1000; ++i) {
            int count = 1 + int(random() % 32);
            uint64_t value = ones ? (uint64_t(1) << count) - 1 : random() & ((uint64_t(1) << count) - 1);
            put_bits(sink, value, count);
            plain.put(value, count);
        }
        uint32_t fill = round % 3 == 0 ? 0 : 1;
        flush_bit_sink(sink, fill);
        while (plain.bits) plain.put(fill, 1);
        ASSERT_EQ(written(sink, buffer), plain.bytes) << round;
    }
}

TEST(BitSink, WrittenBytesAreStuffedWhenChecked) {
    std::vector<uint8_t> buffer(64);
    bit_sink sink = start_bit_sink(buffer.data());
    put_bits(sink, 0x3FFF, 14);
    EXPECT_EQ(written(sink, buffer), (std::vector<uint8_t>{0xFF}));
    stuff_written(sink);
    EXPECT_EQ(written(sink, buffer), (std::vector<uint8_t>{0xFF, 0x00}));
    EXPECT_EQ(sink.count, 6);
    // Bytes checked once are not checked again: six held 1-bits and ten
    // more make two more 0xFF bytes.
    put_bits(sink, 0x3FF, 10);
    stuff_written(sink);
    EXPECT_EQ(written(sink, buffer), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
}

// The coding loops check after every block: checks between any puts, with
// 0xFF bytes anywhere in the bytes written since the last one.
TEST(BitSink, ChecksAfterAnyNumberOfPutsMatchThePlainWriter) {
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> buffer(1 << 16);
        bit_sink sink = start_bit_sink(buffer.data());
        plain_writer plain;
        for (int i = 0; i < 1000; ++i) {
            int count = 1 + int(random() % 57);
            uint64_t value = random() % 3 ? (uint64_t(1) << count) - 1 : random() & ((uint64_t(1) << count) - 1);
            put_bits(sink, value, count);
            plain.put(value, count);
            if (random() % (1 + round % 8) == 0) stuff_written(sink);
        }
        flush_bit_sink(sink, 1);
        while (plain.bits) plain.put(1, 1);
        ASSERT_EQ(written(sink, buffer), plain.bytes) << round;
    }
}

// Only the bytes of the range count: 0xFF bytes just before and just past
// it do not, one anywhere inside does, whatever the range's length.
TEST(BitSink, FindsA0xFFByteInTheRangeOnly) {
    for (int length = 0; length <= 20; ++length) {
        std::vector<uint8_t> buffer(64, 0x12);
        const uint8_t* begin = buffer.data() + 8;
        buffer[7] = 0xFF;
        for (int past = 0; past < 8; ++past) buffer[size_t(8 + length + past)] = 0xFF;
        EXPECT_FALSE(has_ff_byte(begin, begin + length)) << length;
        for (int at = 0; at < length; ++at) {
            buffer[size_t(8 + at)] = 0xFF;
            EXPECT_TRUE(has_ff_byte(begin, begin + length)) << length << " " << at;
            buffer[size_t(8 + at)] = 0xFE;
        }
        EXPECT_FALSE(has_ff_byte(begin, begin + length)) << length;
    }
}

TEST(BitSink, PaddingUsesTheLowestBitOfTheFillBit) {
    struct pad_case {
        uint32_t fill_bit;
        uint8_t expected;
    };
    for (pad_case c : {pad_case{1, 0xBF}, pad_case{0, 0xA0}, pad_case{0xFE, 0xA0}}) {
        std::vector<uint8_t> buffer(64);
        bit_sink sink = start_bit_sink(buffer.data());
        put_bits(sink, 5, 3);
        flush_bit_sink(sink, c.fill_bit);
        EXPECT_EQ(written(sink, buffer), (std::vector<uint8_t>{c.expected})) << c.fill_bit;
        flush_bit_sink(sink, c.fill_bit);  // on a byte boundary: nothing
        EXPECT_EQ(sink.out, buffer.data() + 1);
    }
}

}  // namespace
