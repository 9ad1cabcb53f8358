#pragma once
#include <cstddef>
#include <cstdint>

struct image_state;
struct status_record;
// Reads one container (`size` bytes from its first signature byte) into
// image, which then points into those bytes: version, header, coefficient
// arrays, padding bit, extra restart counts, trailing data. Sets
// image.arrays_ready once the header is taken and the image geometry set up:
// a failure after that (its reason in verdict) still leaves what was read
// for the later phases.
bool read_container(image_state& image, status_record& verdict, const uint8_t* data, size_t size);

// The same for a skeleton (the container with its arrays cut out): the
// arrays hold no values (a coefficient feed gives them).
bool read_skeleton(image_state& image, status_record& verdict, const uint8_t* data, size_t size);
