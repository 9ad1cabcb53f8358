#pragma once
#include <cstdint>
// Takes one JPEG marker segment (0xFF, marker, big-endian length, body) of
// segment_size bytes into image: tables, frame, scan header and restart
// interval; refuses the coding processes and markers a container cannot hold.
bool parse_segment(uint8_t marker, int32_t segment_size, const uint8_t* segment);
