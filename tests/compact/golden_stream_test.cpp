// The coded bytes of one fixed image, pinned by their length and hash: a
// change of the model, its initial state, the coder or the band layout
// changes them on both sides at once, which round trips cannot see. Update
// the figures only for an intended change of the format (and say so in the
// commit).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compact/image_codec.h"
#include "test_context.h"

namespace {

// A 4:2:0 image of 12 × 9 MCUs whose coefficients come from a fixed
// generator (not from the standard library's distributions, which differ
// between libraries): small values, fewer at high frequencies, smooth DC.
struct golden_image {
    compact_image image{};
    std::vector<uint8_t> arrays[3];
    const uint8_t* inputs[3];
};

golden_image make_golden_image() {
    golden_image g;
    g.image.component_count = 3;
    g.image.mcus_per_row = 12;
    g.image.mcu_rows = 9;
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int c = 0; c < 3; ++c) {
        compact_component& component = g.image.components[c];
        component.h = c == 0 ? 2 : 1;
        component.v = c == 0 ? 2 : 1;
        component.blocks_per_row = component.h * 12;
        component.block_rows = component.v * 9;
        component.used_blocks_per_row = component.blocks_per_row - 1;
        component.used_block_rows = component.block_rows;
        for (int k = 0; k < 64; ++k) component.quant[k] = uint16_t(2 + k / 2 + c);
        const size_t blocks = size_t(component.blocks_per_row) * size_t(component.block_rows);
        g.arrays[c].assign(128 * blocks, 0);
        for (size_t b = 0; b < blocks; ++b) {
            for (int k = 0; k < 64; ++k) {
                uint64_t r = next();
                int16_t value = 0;
                if (k == 0) {
                    value = int16_t(int(b % 37) - 18 + int(r % 5));
                } else if (r % 64 < uint64_t(40 / (1 + k / 4))) {
                    int magnitude = 1 + int((r >> 8) % uint64_t(1 + 24 / (1 + k / 3)));
                    value = int16_t((r >> 20) & 1 ? -magnitude : magnitude);
                }
                size_t at = 2 * (size_t(k) * blocks + b);
                g.arrays[c][at] = uint8_t(uint16_t(value));
                g.arrays[c][at + 1] = uint8_t(uint16_t(value) >> 8);
            }
        }
        g.inputs[c] = g.arrays[c].data();
    }
    return g;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3u;
    return hash;
}

TEST(CompactGolden, FixedImageGivesTheSameBytes) {
    golden_image g = make_golden_image();
    compact_streams streams;
    ASSERT_TRUE(encode_image(test_compact(), g.image, g.inputs, 1, streams));
    ASSERT_EQ(streams.bands.size(), 1u);
    EXPECT_EQ(streams.bytes.size(), 6736u);
    EXPECT_EQ(fnv1a(streams.bytes), 0xE47DEC0AB6EBFC78u);
}

}  // namespace
