// Coefficient containers built by hand, and the converter's reader run on
// them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_segments.h"

// A container: signature, version, "HDR" + header, one component block per
// entry of `components` (64 arrays of its values; value(k, b) fills array k),
// "PAD" + padding byte, then the trailing bytes as given.
struct container_recipe {
    uint8_t version = 24;
    bytes header;
    std::vector<int32_t> block_counts;  // one per component block
    int16_t (*value)(int32_t component, int32_t k, int32_t block) = nullptr;
    bool pad = true;
    int padding = 0x00;  // -1: the container ends right after "PAD"
    bytes trailing;  // after the padding byte, e.g. tag("GRB") + le32(n) + data
};
bytes build_container(const container_recipe& recipe);

// Value k of block b of component c as the converter reads it.
int32_t held_value(int32_t c, int32_t k, int32_t b);

// Runs reset_image_state and read_container on `container` (its first two
// bytes are passed over as the converter entry does). `image` then points
// into `container`, which must outlive the checks.
bool read_as_container(const bytes& container);
