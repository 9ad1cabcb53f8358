// First pass over a JPEG file: its marker segments in order, where the
// entropy-coded data of each scan lies and how its restart markers divide it,
// the bytes that stand between the pieces (gaps), and where the image ends:
// after its end-of-image marker, or at the end of a file cut short. Refuses
// only what no container can describe as a frame with its segments and
// scans: another coding process, a damaged or missing frame header, a second
// image or frame, a marker segment with a length below 2.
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
// included. The last range of a scan also holds any bytes after its coded
// data (fill bytes 0xFF before the next marker, or other bytes), which only
// the scan decoder can tell apart.
struct entropy_range {
    size_t begin;
    size_t end;
};

struct jpeg_scan {
    size_t segment;      // index of its scan header in segments
    size_t first_range;  // index into ranges
    size_t range_count;  // restart markers in the scan's data + 1
    size_t data_begin;   // first byte after the scan header
    size_t data_end;     // the 0xFF of the marker after the data, or the end of a file cut short in them
    bool cut;            // the file ends inside the scan's data
    // The first restart marker whose number is not the next in sequence
    // (counted from 0 in the scan), -1 when all are in order.
    int64_t misnumbered_marker;
    int32_t misnumbered_found;  // the number of that marker (0 to 7)
};

// Bytes that stand before header segment `segment` (segments.size(): before
// the end-of-image marker, or at the end of a file cut short), after the
// segment before it and that segment's scan data: bytes that belong to no
// segment, fill bytes 0xFF, restart markers outside a scan, a segment cut
// off by the end of the file.
struct jpeg_gap {
    size_t segment;
    size_t offset;
    size_t size;
};

struct jpeg_structure {
    std::vector<jpeg_segment> segments;  // every segment between SOI and EOI
    std::vector<jpeg_scan> scans;
    std::vector<entropy_range> ranges;
    std::vector<jpeg_gap> gaps;  // by rising segment, at most one per segment
    size_t header_size;          // total size of the segments
    size_t trailing_begin;       // first byte after the end-of-image marker; the file size when cut short
    bool truncated;              // the file ends before its end-of-image marker
    jpeg_frame frame;            // from the frame header
};

bool read_jpeg_structure(const uint8_t* data, size_t size, jpeg_structure& structure, pack_report& report);
