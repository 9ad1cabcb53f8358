/*
 * Computes how many bytes a component's coefficient arrays take, and vets an image's model and
 * geometry; fast_decode_band refuses an image that fails before decoding anything.
 */
#include "compact/compact_image.h"

size_t compact_component_bytes(const compact_image& image, int32_t c) {
    const compact_component& component = image.components[c];
    // The size_t casts keep the product out of int32_t arithmetic; 10 by 5 blocks take 6400 bytes.
    return 64 * 2 * size_t(component.blocks_per_row) * size_t(component.block_rows);
}

bool compact_model_known(int32_t model) {
    return model == compact_model_counting || model == compact_model_mixing || model == compact_model_fast;
}

bool check_compact_image(const compact_image& image) {
    if (!compact_model_known(image.model)) return false;
    if (image.component_count < 1 || image.component_count > compact_max_components) return false;
    if (image.mcus_per_row < 1 || image.mcu_rows < 1) return false;
    int64_t blocks = 0;
    for (int32_t c = 0; c < image.component_count; ++c) {
        const compact_component& component = image.components[c];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) return false;
        if (int64_t(component.blocks_per_row) != int64_t(component.h) * image.mcus_per_row) return false;
        if (int64_t(component.block_rows) != int64_t(component.v) * image.mcu_rows) return false;
        if (component.used_blocks_per_row < 1 || component.used_blocks_per_row > component.blocks_per_row) return false;
        if (component.used_block_rows < 1 || component.used_block_rows > component.block_rows) return false;
        // A DC quantiser of 0 would make code_component divide by zero.
        for (uint16_t q : component.quant) {
            if (q == 0) return false;
        }
        blocks += int64_t(component.blocks_per_row) * component.block_rows;
        // Tested after each component, so the sum, at most 2^31 plus one product below 2^62,
        // cannot overflow.
        if (blocks > (int64_t(1) << 31)) return false;
    }
    return true;
}
