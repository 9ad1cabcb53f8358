#pragma once
#include <cstdint>
// Interprets one JPEG marker segment (0xFF, marker, big-endian length, body)
// of segment_size bytes into image.
bool parse_segment(uint8_t marker, int32_t segment_size, const uint8_t* segment);
