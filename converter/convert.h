// The converter working in memory: one container in container_buffer gives
// one JPEG file in jpeg_buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/container_format.h"

constexpr int32_t converter_buffer_size = int32_t(container_size_limit);

extern uint8_t container_buffer[converter_buffer_size];
extern uint8_t jpeg_buffer[converter_buffer_size];

// What one conversion gave. A failed conversion may still leave a JPEG file
// made of what could be read (the container reader failed after the
// coefficient arrays were set up).
struct conversion_result {
    int32_t jpeg_size;    // bytes in jpeg_buffer
    int32_t error_level;  // 0 converted, 1 converted with a warning, 2 failed
    const char* message;  // the converter's message, "" when none; valid until the next conversion
};

// Converts the container_size bytes at the start of container_buffer (its two
// signature bytes included). The verdict of an earlier conversion is cleared
// first.
conversion_result convert_container(int32_t container_size);

// The same for a container held elsewhere: it is copied into container_buffer
// first; a container larger than that fails without converting.
conversion_result convert_container_from(const uint8_t* container, size_t size);
