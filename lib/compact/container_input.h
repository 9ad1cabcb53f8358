// The one place that turns a coefficient container into what the compact
// codec codes: the frame's geometry and quantisation tables and where each
// component's 64 arrays lie.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compact/compact_image.h"

struct container_coefficients {
    // A whole-file container ("JPG"): no image, no arrays, nothing else set.
    bool whole_file;
    compact_image image;
    const uint8_t* arrays[compact_max_components];  // inside the container
    const uint8_t* header;  // the JPEG header segments the container holds
    size_t header_size;
    const uint8_t* trailing;  // the bytes after the end of the image (may be null)
    size_t trailing_size;
};

// False with a reason (one sentence, static) when the bytes are no complete
// container. A whole-file container reads as whole_file. A table the header never defines counts as all ones.
bool read_container_coefficients(const uint8_t* data, size_t size, container_coefficients& out,
                                 const char** reason);

// The same for a skeleton (the container with its arrays cut out): each
// arrays pointer is where the component's arrays would stand in it.
bool read_skeleton_coefficients(const uint8_t* skeleton, size_t size, container_coefficients& out,
                                const char** reason);
