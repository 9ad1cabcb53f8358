// Marker segments as they stand one after another in a buffer: 0xFF, the
// marker, a big-endian length that counts itself, the body. Every reader of
// header bytes (the converter, the packer, the container view, qex info)
// walks them with this one iterator and so shares its rule for a segment cut
// off by the end of the buffer.
#pragma once
#include <cstddef>
#include <cstdint>

// Markers every reader of header bytes looks for.
constexpr uint8_t marker_sof2 = 0xC2;  // progressive frame
constexpr uint8_t marker_dht = 0xC4;
constexpr uint8_t marker_soi = 0xD8;
constexpr uint8_t marker_eoi = 0xD9;
constexpr uint8_t marker_sos = 0xDA;
constexpr uint8_t marker_dqt = 0xDB;
constexpr uint8_t marker_dri = 0xDD;
constexpr uint8_t marker_dhp = 0xDE;  // hierarchical progression

struct marker_segment {
    const uint8_t* bytes;  // its 0xFF
    size_t size;           // length field + 2: at least 2, below 4 for a damaged length
    uint8_t marker;
};

struct segment_walk {
    const uint8_t* data;
    size_t size;
    size_t position;  // of the next segment
};

enum segment_step : int32_t {
    segment_found,    // `segment` holds the next segment; position is past it
    segment_end,      // position is at the end of the buffer
    segment_cut_off,  // its four leading bytes or its length run past the end; position stays
};

inline segment_walk start_segment_walk(const uint8_t* data, size_t size) {
    return segment_walk{data, data ? size : 0, 0};
}

// A segment is complete when its four leading bytes and its whole length lie
// inside the buffer. A cut-off segment ends the walk: callers either refuse
// it or take the rest of the buffer as one piece. The marker byte and a
// length below 2 are the callers' to judge.
inline segment_step next_marker_segment(segment_walk& walk, marker_segment& segment) {
    size_t left = walk.size - walk.position;
    if (left == 0) return segment_end;
    if (left < 4) return segment_cut_off;
    const uint8_t* p = walk.data + walk.position;
    size_t size = size_t(p[2]) * 256 + p[3] + 2;
    if (size > left) return segment_cut_off;
    segment.bytes = p;
    segment.size = size;
    segment.marker = p[1];
    walk.position += size;
    return segment_found;
}
