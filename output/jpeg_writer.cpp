// Assembles the JPEG file: start of image, the header segments with each
// scan's stuffed data after its start-of-scan segment, restart markers, end
// of image and the bytes that followed it in the source file.
#include "output/jpeg_writer.h"

#include <cstring>

#include "converter/byte_writer.h"
#include "converter/image_state.h"
#include "jpeg/marker_segments.h"

namespace {

// Writes n bytes with the result of n single-byte writes: in one call when
// they fit into a memory output, one at a time when they would fill it, so
// that a full output keeps every byte that still fitted.
void write_run(byte_writer* stream, const uint8_t* source, int32_t n) {
    if (int64_t(stream->length) + n < int64_t(stream->capacity) - 2) {
        write_bytes(stream, source, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) write_bytes(stream, source + i, 1);
}

void write_marker(byte_writer* stream, uint8_t code) {
    const uint8_t marker[2] = {0xFF, code};
    write_run(stream, marker, 2);
}

// End of the next run of segments that closes with a start-of-scan segment,
// or of all remaining segments; *is_scan tells which. A segment cut off by
// the end of the header ends the run there.
int32_t next_segment_run(int32_t from, bool* is_scan) {
    segment_walk walk = start_segment_walk(image.header_data, size_t(image.header_size));
    walk.position = size_t(from);
    *is_scan = false;
    marker_segment segment;
    for (;;) {
        segment_step step = next_marker_segment(walk, segment);
        if (step == segment_cut_off) return int32_t(walk.size);
        if (step == segment_end) return int32_t(walk.position);
        if (segment.marker == marker_sos) {
            *is_scan = true;
            return int32_t(walk.position);
        }
    }
}

// The scan's data with a zero byte after every 0xFF and a restart marker
// after the last byte of every interval that another follows.
void write_scan_data(byte_writer* stream, int32_t begin, int32_t end, int32_t& restart_index,
                     int32_t& marker_count) {
    const uint8_t* data = image.scan_data;
    const int32_t* restarts = image.restart_offsets;
    int32_t r = begin;
    while (r < end) {
        int32_t limit = end;
        bool at_restart = false;
        if (restarts && restarts[restart_index] >= r && restarts[restart_index] < end) {
            limit = restarts[restart_index] + 1;
            at_restart = true;
        }
        const void* found = std::memchr(data + r, 0xFF, size_t(limit - r));
        int32_t stop = found ? int32_t(static_cast<const uint8_t*>(found) - data) + 1 : limit;
        write_run(stream, data + r, stop - r);
        if (found) {
            const uint8_t zero = 0;
            write_run(stream, &zero, 1);
        }
        r = stop;
        if (at_restart && r == limit) {
            write_marker(stream, uint8_t(0xD0 + (marker_count & 7)));
            ++restart_index;
            ++marker_count;
        }
    }
}

}  // namespace

bool write_jpeg() {
    byte_writer* stream = image.output;
    if (!stream) return set_conversion_error("write error, possibly drive is full");

    write_marker(stream, 0xD8);
    int32_t header_pos = 0;
    int32_t restart_index = 0;
    for (int32_t scan = 1;; ++scan) {
        bool is_scan = false;
        int32_t stop = next_segment_run(header_pos, &is_scan);
        if (stop > header_pos) write_bytes(stream, image.header_data + header_pos, stop - header_pos);
        header_pos = stop;
        if (!is_scan) break;

        int32_t marker_count = 0;
        // Scan data exist only for the scans that the encoder completed.
        if (image.scan_data && image.scan_offsets && scan <= image.scan_count) {
            int32_t begin = image.scan_offsets[scan - 1];
            int32_t end = image.scan_offsets[scan];
            if (begin < 0) begin = 0;
            if (end > image.scan_data_size) end = image.scan_data_size;
            write_scan_data(stream, begin, end, restart_index, marker_count);
        }
        if (image.extra_rst_counts && scan <= image.extra_rst_length) {
            for (int32_t i = image.extra_rst_counts[scan - 1]; i > 0; --i) {
                write_marker(stream, uint8_t(0xD0 + (marker_count & 7)));
                ++marker_count;
            }
        }
    }
    write_marker(stream, 0xD9);
    if (image.trailing_size > 0 && image.trailing_data) {
        write_bytes(stream, image.trailing_data, image.trailing_size);
    }

    if (stream->error) return set_conversion_error("write error, possibly drive is full");
    return true;
}
