// The converter working in memory: one container in container_buffer gives
// one JPEG file in jpeg_buffer.
#pragma once
#include <cstdint>

constexpr int32_t converter_buffer_size = 134217728;  // 128 MiB

extern uint8_t container_buffer[converter_buffer_size];
extern uint8_t jpeg_buffer[converter_buffer_size];

// Converts the container_size bytes at the start of container_buffer (its two
// signature bytes included). Returns the number of JPEG bytes left in
// jpeg_buffer; error_level and error_message of `image` tell what went wrong.
int32_t convert_container(int32_t container_size);
