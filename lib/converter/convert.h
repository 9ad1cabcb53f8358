// The converter working in memory: one container gives one JPEG file. Each
// thread converts with its own state and buffers, so threads may convert
// different containers at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "converter/coefficient_feed.h"
#include "converter/jpeg_output.h"

// What one conversion gave. A failed conversion may still give a JPEG file
// made of what could be read (the container was cut off after the image
// geometry was set up: what it did not hold is 0).
struct conversion_result {
    const uint8_t* jpeg;  // the thread's output buffer; valid until its next conversion
    int32_t jpeg_size;
    int32_t error_level;  // 0 converted, 1 converted with a warning, 2 failed
    const char* message;  // the converter's message, "" when none; valid until the next conversion
};

// Converts the `size` bytes of one container (its two signature bytes
// included), read where they lie: they must stay in place until the call
// returns. The verdict of the thread's earlier conversion is cleared first. A
// container larger than largest_input() fails without being read.
conversion_result convert_container_from(const uint8_t* container, size_t size);

// The same with the JPEG file held to at most `jpeg_limit` bytes (a compact
// file states its JPEG file's length, so more is damage): a conversion that
// would write more fails, and the output buffer starts at that size.
conversion_result convert_container_within(const uint8_t* container, size_t size, size_t jpeg_limit);

// The same, handing the JPEG file to `drain` piece by piece as it is
// written, a window of at most a MiB held at a time (the result's jpeg is
// then null): for a caller that only streams or compares it. A conversion
// that fails may have handed over a part of a file.
conversion_result convert_container_to(const uint8_t* container, size_t size, const jpeg_drain& drain);

// The same for the skeleton of a container of `container_size` bytes (the
// container with its coefficient arrays cut out), its coefficients taken
// from `feed` band by band as the scan is coded. `taken` is false, and
// nothing else done, when the skeleton is not a complete container's or its
// header does not fit a feed (feed_fits_image): the caller then makes the
// container and converts that. The JPEG file is held to `jpeg_limit` bytes as
// by convert_container_within.
conversion_result convert_skeleton_from(const uint8_t* skeleton, size_t size, size_t container_size,
                                        size_t jpeg_limit, const coefficient_feed& feed, bool& taken);

// The JPEG file of the thread's last conversion (the first jpeg_size bytes).
const uint8_t* converted_jpeg();

// The buffer that holds that file, handed to the caller (who frees it with
// std::free) so that the file outlives the thread's next conversion without
// a copy; null when there is none. The next conversion makes a fresh buffer.
uint8_t* take_converted_jpeg();

// Gives back the thread's output buffer and its helpers' buffers, which are
// otherwise kept for the next conversion (a thread that goes idle holds no
// JPEG file).
void release_converted_jpeg();
