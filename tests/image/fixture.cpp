/*
 * Assembles containers byte by byte and runs the converter's reader on them, using the shared
 * image and verdict records. read_as_container has to run before held_value, which finds its
 * values through the pointers and block counts that the reader left in image.
 */
#include "fixture.h"

#include <cstring>

#include "image/container_input.h"
#include "image/image_state.h"
#include "test_context.h"

bytes build_container(const container_recipe& recipe) {
    bytes out = {'Q', 'X', recipe.version};
    out = out + tag("HDR") + le32(uint32_t(recipe.header.size())) + recipe.header;
    for (size_t c = 0; c < recipe.block_counts.size(); ++c) {
        out = out + tag("CMP") + bytes{uint8_t(c)};
        for (int32_t k = 0; k < 64; ++k) {
            for (int32_t b = 0; b < recipe.block_counts[c]; ++b) {
                int16_t v = recipe.value ? recipe.value(int32_t(c), k, b) : 0;
                // Low byte first: -300 is 0xFED4 and is written as D4, FE.
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
    }
    if (recipe.pad) out = out + tag("PAD");
    if (recipe.pad && recipe.padding >= 0) out.push_back(uint8_t(recipe.padding));
    return out + recipe.trailing;
}

bool read_as_container(const bytes& container) {
    // Needed before each read, or a refused container would show results of the previous one.
    reset_records();
    return read_container(image, verdict, container.data(), container.size());
}

int32_t held_value(int32_t c, int32_t k, int32_t b) {
    return coefficient_value(image.coefficients[c], image.components[c].block_count, k, b);
}
