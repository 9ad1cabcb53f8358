#pragma once
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "image/image_state.h"
#include "jpeg/marker_segments.h"

// The converter walks image.header_data twice: the image setup takes every
// segment but Huffman tables, scan headers and restart intervals, which the
// scan encoder takes where they stand, between the scans.
inline bool taken_by_the_scan_encoder(uint8_t marker) {
    return marker == marker_dht || marker == marker_sos || marker == marker_dri;
}

// Takes one JPEG marker segment (0xFF, marker, big-endian length, body) of
// segment_size bytes that the setup takes into image: the frame and
// quantisation tables; refuses the coding processes and markers a container
// cannot hold (with the message in verdict), warns of unknown ones.
bool parse_image_segment(image_state& image, status_record& verdict, uint8_t marker, int32_t segment_size,
                         const uint8_t* segment);

// The same for a segment the scan encoder takes (taken_by_the_scan_encoder)
// into the scan coding: Huffman tables, scan header (checked against
// image's frame) and restart interval.
bool parse_coding_segment(const image_state& image, scan_coding& coding, status_record& verdict, uint8_t marker,
                          int32_t segment_size, const uint8_t* segment);

// Either, as the marker says.
bool parse_segment(image_state& image, scan_coding& coding, status_record& verdict, uint8_t marker,
                   int32_t segment_size, const uint8_t* segment);

// Calls take(segment) for each segment of image.header_data until it returns
// false. A segment cut off by the end of the header fails the conversion.
template <typename take_segment>
bool walk_header_segments(const image_state& image, status_record& verdict, take_segment take) {
    segment_walk walk = start_segment_walk(image.header_data, size_t(image.header_size));
    marker_segment segment;
    for (;;) {
        segment_step step = next_marker_segment(walk, segment);
        if (step == segment_end) return true;
        if (step == segment_cut_off) return fail(verdict, status_damaged, "header segment exceeds header size");
        if (!take(segment)) return false;
    }
}
