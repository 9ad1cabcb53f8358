// The built-in dictionary of typical skeleton bytes (JPEG header segments
// as the container frames them: tables, EXIF, ICC profiles, XMP), a zstd
// dictionary made by tools/make_skeleton_dictionary.sh. Skeleton coding 1
// compresses with it, coding 2 primes its model with its content. A format
// promise: it never changes.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint8_t skeleton_dictionary[];
extern const size_t skeleton_dictionary_size;
