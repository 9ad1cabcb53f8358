// Images for the compact codec's tests: block grids of any shape filled with
// coefficients that look like a photograph's (small values, mostly zero at
// high frequencies) or with hostile values, in the container layout.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compact/compact_image.h"

struct component_shape {
    int32_t h;
    int32_t v;
};

enum fill_kind { fill_photo_like, fill_zero, fill_extreme, fill_uniform_random };

struct test_image {
    compact_image image;
    std::vector<uint8_t> arrays[compact_max_components];
    const uint8_t* inputs[compact_max_components];  // arrays[c].data()
};

// mcus_per_row × mcu_rows MCUs of the given components, the used part one
// block short of the padded grid where the grid allows it.
test_image make_test_image(const std::vector<component_shape>& shapes, int32_t mcus_per_row, int32_t mcu_rows,
                           fill_kind fill, uint32_t seed);

// Empty arrays of the image's sizes, and pointers to them.
struct output_arrays {
    std::vector<uint8_t> arrays[compact_max_components];
    uint8_t* outputs[compact_max_components];
};
output_arrays make_output(const compact_image& image, uint8_t fill_byte);

// The container pack_and_prove makes of a JPEG file (a test failure when it
// does not pack).
std::vector<uint8_t> proven_container_of(const std::vector<uint8_t>& jpeg);

// What a compact file gives through its whole container and the converter:
// "" and the JPEG file, or the reason it was refused.
std::string rebuild_through_container(const std::vector<uint8_t>& compact, std::vector<uint8_t>& jpeg);
