/*
 * Builds the compact codec's test images and drives files through packing, container decoding and
 * conversion. The random generator is seeded by the caller, so a build of the tests gets the same
 * image again for the same arguments. The two container functions share the storage and conversion
 * state of the test context, so both copy their results into vectors of the caller's.
 */
#include "compact_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "compact/compact_file.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

int16_t photo_like_value(std::mt19937& random, int k, double activity) {
    // The mean size falls with frequency: at activity 1 it is 37.5 for k = 1 and about 1.5 for k =
    // 63. The floor of 0.05 below keeps the division finite where activity is close to 0.
    double scale = activity * 60.0 / (1.0 + k * 0.6);
    std::exponential_distribution<double> magnitude(1.0 / std::max(scale, 0.05));
    double m = magnitude(random);
    // Magnitudes that would round to 0 leave before a sign is drawn, so the number of random draws
    // differs from value to value.
    if (m < 0.5) return 0;
    int32_t value = int32_t(std::lround(m));
    return int16_t(random() & 1 ? -value : value);
}

}  // namespace

// Each component gets its geometry, a quantisation table and its coefficient bytes, in that order.
// There may be at most compact_max_components shapes, the size of the arrays filled here.
test_image make_test_image(const std::vector<component_shape>& shapes, int32_t mcus_per_row, int32_t mcu_rows,
                           fill_kind fill, uint32_t seed) {
    test_image t{};
    t.image.component_count = int32_t(shapes.size());
    t.image.mcus_per_row = mcus_per_row;
    t.image.mcu_rows = mcu_rows;
    std::mt19937 random(seed);
    for (size_t c = 0; c < shapes.size(); ++c) {
        compact_component& component = t.image.components[c];
        component.h = shapes[c].h;
        component.v = shapes[c].v;
        component.blocks_per_row = component.h * mcus_per_row;
        component.block_rows = component.v * mcu_rows;
        // A grid one block wide or high stays wholly used, since a used size of 0 is never
        // produced.
        component.used_blocks_per_row = std::max(1, component.blocks_per_row - 1);
        component.used_block_rows = std::max(1, component.block_rows - 1);
        for (int k = 0; k < 64; ++k) component.quant[k] = uint16_t(1 + (k * 3 + seed) % 40);
        size_t blocks = size_t(component.blocks_per_row) * size_t(component.block_rows);
        std::vector<uint8_t>& bytes = t.arrays[c];
        bytes.assign(64 * 2 * blocks, 0);
        for (size_t b = 0; b < blocks; ++b) {
            // Activity swings between about 0 and 1 over some 31 blocks, so busy and nearly empty
            // blocks alternate: block 8 is close to 1, block 24 close to 0.
            double activity = 0.5 + 0.5 * std::sin(double(b % 97) * 0.2);
            for (int k = 0; k < 64; ++k) {
                int16_t value = 0;
                switch (fill) {
                case fill_photo_like:
                    value = k == 0 ? int16_t(int32_t(random() % 200) - 100) : photo_like_value(random, k, activity);
                    break;
                case fill_zero: value = 0; break;
                case fill_extreme: {
                    static const int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16385};
                    value = extremes[random() % 8];
                    break;
                }
                case fill_uniform_random: value = int16_t(uint16_t(random())); break;
                }
                // Coefficients lie in planes: position k of all blocks, then position k + 1, each
                // value low byte first. With 10 blocks, k = 2 and b = 3 land at byte 2 * (20 + 3)
                // = 46.
                size_t at = 2 * (size_t(k) * blocks + b);
                bytes[at] = uint8_t(uint16_t(value));
                bytes[at + 1] = uint8_t(uint16_t(value) >> 8);
            }
        }
        // The pointer survives returning or moving the image, because a moved vector keeps its
        // buffer; a copy's inputs would still point into the original.
        t.inputs[c] = bytes.data();
    }
    return t;
}

output_arrays make_output(const compact_image& image, uint8_t fill_byte) {
    output_arrays out{};
    for (int32_t c = 0; c < image.component_count; ++c) {
        // A fill byte chosen by the caller lets a test tell bytes that were never written from
        // decoded ones.
        out.arrays[c].assign(compact_component_bytes(image, c), fill_byte);
        out.outputs[c] = out.arrays[c].data();
    }
    return out;
}

std::vector<uint8_t> proven_container_of(const std::vector<uint8_t>& jpeg) {
    size_t size = 0;
    pack_report report;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), size, report))
        << report.message;
    return std::vector<uint8_t>(test_packing_storage().data, test_packing_storage().data + size);
}

std::string rebuild_through_container(const std::vector<uint8_t>& compact, std::vector<uint8_t>& jpeg) {
    // Cleared first, so every refusal leaves jpeg empty; it is filled only after the length and
    // checksum match.
    jpeg.clear();
    std::vector<uint8_t> container;
    compact_file_facts facts;
    const status outcome =
        container_of_compact_file(test_compact(), compact.data(), compact.size(), 1, container, facts);
    if (failed(outcome)) return std::string("refused: ") + outcome.message;
    conversion_result result = convert_container_from(test_conversion(), container.data(), container.size());
    if (failed(result.verdict)) return std::string("does not convert: ") + result.verdict.message;
    if (!compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size))) return "checksum mismatch";
    jpeg.assign(result.jpeg, result.jpeg + result.jpeg_size);
    return "";
}
