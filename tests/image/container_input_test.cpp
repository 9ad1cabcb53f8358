/*
 * Runs the container reader on byte strings assembled by hand and checks what it leaves in the
 * shared image and verdict records. A test takes a recipe, alters it or the built bytes, and hands
 * the result to read_as_container, which resets the records before reading. Checks after a call
 * therefore see the state of the last read, including what had been accepted before a failure.
 * Because image points into the container, a test that looks at held values keeps the bytes in a
 * local variable.
 */
#include <gtest/gtest.h>

#include "image/image_state.h"
#include "fixture.h"
#include "test_context.h"

namespace {

// Gives each value of the test image its own number as long as there are fewer than ten blocks, so
// a misplaced value shows up. Component 0 starts at -300, which also exercises the sign, and the
// last value of component 1 is 1000 + 630 + 0 - 300 = 1330.
int16_t pattern(int32_t component, int32_t k, int32_t block) {
    return int16_t(component * 1000 + k * 10 + block - 300);
}

// Two components (4 and 1 blocks): an 16 x 8 image, 2 x 1 luma sampling.
container_recipe two_components() {
    container_recipe recipe;
    recipe.header = dqt(dqt_table(0)) + sof(0xC0, 16, 8, {{1, 2, 1, 0}, {2, 1, 1, 0}}) +
                  sos({{1, 0}, {2, 0}});
    // One 16 x 8 MCU covers the image, so component 0 has 2 x 1 blocks and component 1 has one.
    // These counts must agree with the geometry in the header, since that decides where the reader
    // looks for the next tag.
    recipe.block_counts = {2, 1};
    recipe.value = pattern;
    return recipe;
}

// The caller must not drop more bytes than b holds.
bytes cut(const bytes& b, size_t drop) { return bytes(b.begin(), b.end() - drop); }

// The records are left as the failed read set them, so callers can go on to check them. Where the
// container is a temporary, pointers into it may only be compared with null afterwards.
void expect_failure(const bytes& container, const char* message) {
    EXPECT_FALSE(read_as_container(container)) << message;
    EXPECT_STREQ(verdict.message, message);
    EXPECT_EQ(error_level(), 2);
}

TEST(ContainerReader, ReadsEverything) {
    container_recipe recipe = two_components();
    recipe.padding = 0x00;
    recipe.trailing = trailing_block("FRS", {0, 2, 1}) + trailing_block("GRB", {9, 8});
    bytes container = build_container(recipe);
    ASSERT_TRUE(read_as_container(container)) << verdict.message;
    // Read where they lie: nothing is copied.
    EXPECT_EQ(image.header_data, container.data() + 10);
    // Four bytes precede the coefficients: the three letters of the tag and the component number.
    EXPECT_EQ(image.coefficients[0].base, container.data() + 10 + recipe.header.size() + 4);
    EXPECT_EQ(image.header_size, int32_t(recipe.header.size()));
    EXPECT_EQ(bytes(image.header_data, image.header_data + image.header_size), recipe.header);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t k = 0; k < 64; ++k)
            for (int32_t b = 0; b < recipe.block_counts[c]; ++b)
                ASSERT_EQ(held_value(c, k, b), pattern(c, k, b));
    EXPECT_EQ(image.padding_bit, 0x00);
    EXPECT_EQ(bytes(image.extra_rst_counts, image.extra_rst_counts + image.extra_rst_length),
              (bytes{0, 2, 1}));
    EXPECT_EQ(bytes(image.trailing_data, image.trailing_data + image.trailing_size), (bytes{9, 8}));
    EXPECT_EQ(image.arrays_ready, 1);
}

TEST(ContainerReader, VersionMessages) {
    struct version_case {
        uint8_t version;
        const char* message;
    };
    // The version byte is taken as signed and split by division by ten: 0x80 is -128, which gives
    // -12 and -8, and 0xFF is -1, which gives 0 and -1. Both neighbours of the accepted 24 are
    // refused.
    const version_case cases[] = {
        {23, "incompatible file, use qex v2.3"},
        {0, "incompatible file, use qex v0.0"},
        {0xFF, "incompatible file, use qex v0.-1"},
        {0x80, "incompatible file, use qex v-12.-8"},
        {25, "incompatible file, use qex v2.5"},
    };
    for (const version_case& c : cases) {
        container_recipe recipe = two_components();
        recipe.version = c.version;
        expect_failure(build_container(recipe), c.message);
        EXPECT_EQ(image.header_data, nullptr);
    }
}

TEST(ContainerReader, DamagedFront) {
    bytes good = build_container(two_components());
    bytes front = bytes(good.begin(), good.begin() + 3) + tag("HDR");  // up to the length
    bytes no_hdr = good;
    // Offset 3 holds the H, so this spoils the middle letter of the tag.
    no_hdr[4] = 'h';
    expect_failure({}, "unexpected end of file");
    expect_failure({'Q', 'X'}, "unexpected end of file");
    expect_failure(no_hdr, "HDR marker not found");
    // Two of the three tag letters are present; a tag cut short is reported as missing, not as an
    // early end of file.
    expect_failure(bytes(good.begin(), good.begin() + 5), "HDR marker not found");
    expect_failure(front + bytes{0x10, 0}, "unexpected end of file");  // inside the length
    // A header longer than the rest of the container is not allocated.
    expect_failure(front + le32(0xFFFFFFFF) + bytes(100, 0), "unexpected end of file");
    // One byte more than the 100 that follow, the smallest length that must fail.
    expect_failure(front + le32(101) + bytes(100, 0), "unexpected end of file");
    EXPECT_EQ(image.header_data, nullptr);
    EXPECT_EQ(image.arrays_ready, 0);
    // An empty header is read; the setup then finds no frame.
    expect_failure(front + le32(0), "header contains incomplete information");
    EXPECT_EQ(image.arrays_ready, 0);
}

TEST(ContainerReader, ComponentTags) {
    container_recipe recipe = two_components();
    bytes container = build_container(recipe);
    size_t first = 3 + 3 + 4 + recipe.header.size();
    // Past the four tag bytes lie 64 arrays of 2 blocks with 2 bytes each, 256 bytes in all.
    size_t second = first + 4 + 64 * 2 * 2;
    container[first + 3] = 0xEE;  // the fourth byte is never examined
    ASSERT_TRUE(read_as_container(container));
    container[second + 2] = 'X';
    expect_failure(container, "CMP1 marker not found");
    // The arrays are set up from the header before the component blocks are read, so the first
    // component stays usable after the second one fails.
    EXPECT_EQ(image.arrays_ready, 1);
    EXPECT_EQ(held_value(0, 63, 1), pattern(0, 63, 1));
}

TEST(ContainerReader, ShortArrayKeepsWhatWasRead) {
    container_recipe recipe = two_components();
    recipe.pad = false;
    // Without "PAD" the container ends in the last coefficient, so the cut removes its high byte.
    // That value is 1330, or 0x0532, and reads as 0x32 afterwards.
    bytes container = cut(build_container(recipe), 1);
    expect_failure(container, "unexpected end of file");
    EXPECT_EQ(image.arrays_ready, 1);
    EXPECT_EQ(held_value(0, 63, 1), pattern(0, 63, 1));
    EXPECT_EQ(held_value(1, 62, 0), pattern(1, 62, 0));
    // The first byte of the incomplete last value is in place.
    EXPECT_EQ(held_value(1, 63, 0), uint16_t(pattern(1, 63, 0)) & 0xFF);
}

TEST(ContainerReader, PaddingAndTrailingEnds) {
    struct end_case {
        bool pad;
        int padding;
        bytes trailing;
        bool ok;
        const char* message;
        uint8_t padding_bit;
    };
    // One or two stray bytes after the padding byte count as the end of the file, while three that
    // form no known tag are an error. A container ending right after "PAD" is accepted and leaves
    // padding_bit at 0xFF.
    const end_case cases[] = {
        {false, 0, {}, false, "PAD marker not found", 0xFF},
        {false, 0, tag("PA"), false, "PAD marker not found", 0xFF},
        {false, 0, tag("PAX"), false, "PAD marker not found", 0xFF},
        {true, -1, {}, true, "", 0xFF},
        {true, 0x01, {}, true, "", 0x01},
        {true, 0x00, {0x47}, true, "", 0x00},
        {true, 0x00, {0x47, 0x52}, true, "", 0x00},
        {true, 0x00, trailing_block("GRB", {1}) + tag("FR"), true, "", 0x00},
        {true, 0x00, tag("XYZ"), false, "unknown data found", 0x00},
        {true, 0x00, trailing_block("FRS", {}), true, "", 0x00},
        {true, 0x00, tag("GRB") + bytes{1, 0}, false, "unexpected end of file", 0x00},
        {true, 0x00, tag("FRS") + le32(3) + bytes{1, 2}, false, "unexpected end of file", 0x00},
        {true, 0x00, tag("GRB") + le32(0xFFFFFFF0), false, "unexpected end of file", 0x00},
    };
    for (const end_case& c : cases) {
        container_recipe recipe = two_components();
        recipe.pad = c.pad;
        recipe.padding = c.padding;
        recipe.trailing = c.trailing;
        // Cases that succeed expect an empty message, so text from the case before must not
        // linger.
        verdict.message[0] = 0;
        bytes container = build_container(recipe);
        EXPECT_EQ(read_as_container(container), c.ok) << c.message;
        EXPECT_STREQ(verdict.message, c.message);
        EXPECT_EQ(image.padding_bit, c.padding_bit);
        // Trouble behind the component blocks does not touch the coefficients already read.
        EXPECT_EQ(held_value(1, 63, 0), pattern(1, 63, 0));
    }
}

TEST(ContainerReader, TrailingBlocksReplaceEarlierOnes) {
    container_recipe recipe = two_components();
    recipe.trailing = trailing_block("GRB", {1, 2, 3}) + trailing_block("FRS", {}) +
                    trailing_block("GRB", {4}) + tag("XYZ");
    bytes container = build_container(recipe);
    expect_failure(container, "unknown data found");
    EXPECT_EQ(image.trailing_size, 1);
    EXPECT_EQ(image.trailing_data[0], 4);
    // An empty block still sets the pointer, which tells it apart from a block that was absent.
    EXPECT_NE(image.extra_rst_counts, nullptr);
    EXPECT_EQ(image.extra_rst_length, 0);
}

TEST(ContainerReader, HostileGeometryIsRefused) {
    // A tiny container whose frame would need terabytes of coefficient arrays.
    container_recipe recipe;
    // With 15 x 15 sampling an MCU is 120 pixels wide and high, so each component gets 547 * 15 =
    // 8205 blocks each way, about 8.6 GB at 128 bytes a block. The recipe has no component blocks,
    // so the refusal has to come from the frame alone.
    recipe.header = dqt(dqt_table(0)) +
                  sof(0xC2, 65535, 65535, {{1, 15, 15, 0}, {2, 15, 15, 0}, {3, 15, 15, 0}, {4, 15, 15, 0}});
    expect_failure(build_container(recipe), "the frame needs more coefficient data than a container can hold");
    EXPECT_EQ(image.arrays_ready, 0);
    EXPECT_EQ(image.coefficients[0].base, nullptr);
}

}  // namespace
