// First pass over a JPEG file: its marker segments in order, where the
// entropy-coded data of each scan lies and how its restart markers divide it,
// and where the image ends. Refuses what a container cannot hold in its
// layout: bytes between segments, fill bytes, markers without a length,
// restart markers outside scans, a missing end-of-image marker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/container_rules.h"
#include "container/pack_report.h"

struct jpeg_segment {
    size_t offset;  // of its 0xFF
    size_t size;    // length field + 2
    uint8_t marker;
};

// Entropy-coded bytes between two markers: one restart interval, stuffing
// included.
struct entropy_range {
    size_t begin;
    size_t end;
};

struct jpeg_scan {
    size_t segment;      // index of its scan header in segments
    size_t first_range;  // index into ranges
    size_t range_count;  // restart markers in the scan's data + 1
    // The first restart marker whose number is not the next in sequence
    // (counted from 0 in the scan), -1 when all are in order.
    int64_t misnumbered_marker;
    int32_t misnumbered_found;  // the number of that marker (0 to 7)
};

struct jpeg_structure {
    std::vector<jpeg_segment> segments;  // every segment between SOI and EOI
    std::vector<jpeg_scan> scans;
    std::vector<entropy_range> ranges;
    size_t header_size;     // total size of the segments
    size_t trailing_begin;  // first byte after the end-of-image marker
    jpeg_frame frame;       // from the frame header
};

bool read_jpeg_structure(const uint8_t* data, size_t size, jpeg_structure& structure, pack_report& report);
