#include "packer/jpeg_structure.h"

#include <cstring>

#include "jpeg/marker_segments.h"

namespace {

// Markers that stand inside entropy-coded data or alone: a stuffed 0x00, the
// temporary marker TEM, restart markers. Between segments they are bytes of
// a gap; a 0xFF before another 0xFF is a fill byte.
bool begins_a_piece(uint8_t marker) {
    return marker != 0x00 && marker != 0x01 && marker != 0xFF && !(marker >= 0xD0 && marker <= 0xD7);
}

// The offset of the 0xFF of the next marker that begins a segment (or is
// SOI or EOI) at or after `pos`; `size` when the file has none.
size_t next_piece_marker(const uint8_t* data, size_t size, size_t pos) {
    while (pos < size) {
        const void* found = std::memchr(data + pos, 0xFF, size - pos);
        if (!found) return size;
        size_t q = size_t(static_cast<const uint8_t*>(found) - data);
        if (q + 1 >= size) return size;
        if (begins_a_piece(data[q + 1])) return q;
        pos = q + 1;
    }
    return size;
}

void add_gap(jpeg_structure& structure, size_t offset, size_t end) {
    if (end <= offset) return;
    size_t segment = structure.segments.size();
    if (!structure.gaps.empty() && structure.gaps.back().segment == segment &&
        structure.gaps.back().offset + structure.gaps.back().size == offset) {
        structure.gaps.back().size += end - offset;
        return;
    }
    structure.gaps.push_back(jpeg_gap{segment, offset, end - offset});
}

// Finds where the entropy-coded data that starts at `pos` end: at the 0xFF of
// the first marker that is neither a stuffed 0x00, a restart marker nor a
// fill byte, or at the end of the file (the scan is cut). Adds one range per
// restart interval.
void walk_entropy_data(const uint8_t* data, size_t size, size_t pos, jpeg_scan& scan,
                       std::vector<entropy_range>& ranges) {
    size_t range_begin = pos;
    int64_t markers = 0;
    while (true) {
        const void* found = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
        size_t q = found ? size_t(static_cast<const uint8_t*>(found) - data) : size;
        if (q + 1 >= size) {
            ranges.push_back(entropy_range{range_begin, size});
            scan.range_count = size_t(markers) + 1;
            scan.data_end = size;
            scan.cut = true;
            return;
        }
        uint8_t next = data[q + 1];
        if (next == 0x00 || next == 0xFF) {
            pos = q + (next == 0x00 ? 2 : 1);
            continue;
        }
        ranges.push_back(entropy_range{range_begin, q});
        if (next >= 0xD0 && next <= 0xD7) {
            if (scan.misnumbered_marker < 0 && next != 0xD0 + markers % 8) {
                scan.misnumbered_marker = markers;
                scan.misnumbered_found = next - 0xD0;
            }
            ++markers;
            pos = q + 2;
            range_begin = pos;
            continue;
        }
        scan.range_count = size_t(markers) + 1;
        scan.data_end = q;
        return;
    }
}

// Checks a marker segment against what a container holds; reads the frame
// header.
bool take_segment(const uint8_t* data, size_t pos, size_t segment_size, bool& have_frame, bool& have_dhp,
                  jpeg_structure& structure, pack_report& report) {
    uint8_t marker = data[pos + 1];
    if (segment_size < 4) {
        return refuse(report, problem_damaged, "the marker segment at offset %zu has a length below 2", pos);
    }
    if (!check_coding_process(marker, report)) return false;
    if (marker == 0xDC) {
        return refuse(report, problem_unsupported_layout,
                      "the image height is given by a DNL marker, which a container cannot hold");
    }
    if (marker == marker_dhp) {
        if (have_frame || have_dhp) {
            return refuse(report, problem_lossless_or_hierarchical,
                          "a hierarchical file of more than one frame, which a container cannot hold");
        }
        have_dhp = true;
    }
    if (is_frame_marker(marker)) {
        if (have_frame) {
            return refuse(report, problem_unsupported_layout,
                          "a second frame header at offset %zu, which a container cannot hold", pos);
        }
        if (!read_container_frame(data + pos, segment_size, structure.frame, report)) return false;
        have_frame = true;
    }
    if (marker == marker_sos && !have_frame) {
        return refuse(report, problem_damaged, "a scan comes before the frame header");
    }
    return true;
}

}  // namespace

bool read_jpeg_structure(const uint8_t* data, size_t size, jpeg_structure& structure, pack_report& report) {
    structure.segments.clear();
    structure.scans.clear();
    structure.ranges.clear();
    structure.gaps.clear();
    structure.header_size = 0;
    structure.trailing_begin = size;
    structure.truncated = false;
    structure.frame = jpeg_frame{};
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return refuse(report, problem_not_jpeg, "not a JPEG file: it does not start with a start-of-image marker");
    }
    bool have_frame = false;
    bool have_dhp = false;
    size_t pos = 2;
    while (true) {
        size_t q = next_piece_marker(data, size, pos);
        segment_walk walk = start_segment_walk(data, size);
        walk.position = q;
        marker_segment segment{};
        bool cut_off = q < size && data[q + 1] != marker_eoi && data[q + 1] != marker_soi &&
                       next_marker_segment(walk, segment) != segment_found;
        if (q >= size || cut_off) {
            // The file ends before its end-of-image marker; what follows the
            // last piece (a segment cut off among it) stands before the
            // missing marker.
            add_gap(structure, pos, size);
            structure.truncated = true;
            break;
        }
        add_gap(structure, pos, q);
        uint8_t marker = data[q + 1];
        if (marker == marker_eoi) {
            structure.trailing_begin = q + 2;
            break;
        }
        if (marker == marker_soi) {
            return refuse(report, problem_unsupported_layout,
                          "a second start-of-image marker at offset %zu: the file holds more than one image", q);
        }
        if (!take_segment(data, q, segment.size, have_frame, have_dhp, structure, report)) return false;
        structure.segments.push_back(jpeg_segment{q, segment.size, marker});
        structure.header_size += segment.size;
        pos = q + segment.size;
        if (marker == marker_sos) {
            jpeg_scan scan{};
            scan.segment = structure.segments.size() - 1;
            scan.first_range = structure.ranges.size();
            scan.data_begin = pos;
            scan.misnumbered_marker = -1;
            walk_entropy_data(data, size, pos, scan, structure.ranges);
            structure.scans.push_back(scan);
            pos = scan.data_end;
            if (scan.cut) {
                structure.truncated = true;
                break;
            }
        }
    }
    if (!have_frame) return refuse(report, problem_damaged, "the file has no frame header");
    return true;
}
