// Assembles the JPEG file: start of image, the header segments with each
// scan's stuffed data after its start-of-scan segment, restart markers, end
// of image and the bytes that followed it in the source file; with the
// recorded facts, the bytes between segments, the raw scans and the cut. A
// whole-file container gives its file as it is.
#include "output/jpeg_writer.h"

#include <cstring>

#include "container/container_format.h"
#include "container/container_parser.h"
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

// A scan's entropy-coded data: its raw bytes when the container keeps them,
// else the data the encoder made (for the scans it completed) with their
// restart markers and the extra restart markers after them.
void write_scan(byte_writer* stream, int32_t scan, piece_cursor& raw_scans, int32_t& restart_index) {
    if (const container_piece* raw = piece_at(raw_scans, uint32_t(scan))) {
        write_run(stream, raw->bytes, int32_t(raw->size));
        return;
    }
    int32_t marker_count = 0;
    if (image.scan_data && image.scan_offsets && scan < image.scan_count) {
        int32_t begin = image.scan_offsets[scan];
        int32_t end = image.scan_offsets[scan + 1];
        if (begin < 0) begin = 0;
        if (end > image.scan_data_size) end = image.scan_data_size;
        write_scan_data(stream, begin, end, restart_index, marker_count);
    }
    if (image.extra_rst_counts && scan < image.extra_rst_length) {
        for (int32_t i = image.extra_rst_counts[scan]; i > 0; --i) {
            write_marker(stream, uint8_t(0xD0 + (marker_count & 7)));
            ++marker_count;
        }
    }
}

void write_gap(byte_writer* stream, piece_cursor& gaps, uint32_t segment_index) {
    if (const container_piece* gap = piece_at(gaps, segment_index)) {
        write_run(stream, gap->bytes, int32_t(gap->size));
    }
}

// A file cut short: the first `kept` bytes of what was written, then the
// tail. A cut past the end is refused and leaves no file.
bool apply_cut(byte_writer* stream) {
    const container_cut& cut = image.cut;
    if (cut.kept != cut_keep_all) {
        if (stream->error || int64_t(cut.kept) > int64_t(stream->length)) {
            byte_writer_clear(stream);
            return set_conversion_error("the cut lies past the end of the rebuilt file");
        }
        stream->length = int32_t(cut.kept);
    }
    write_run(stream, cut.tail, int32_t(cut.tail_size));
    return true;
}

}  // namespace

bool write_jpeg() {
    byte_writer* stream = image.output;
    if (!stream) return set_conversion_error("write error, possibly drive is full");
    if (image.whole_file) {
        write_run(stream, image.whole_file, image.whole_file_size);
        if (stream->error) return set_conversion_error("write error, possibly drive is full");
        return true;
    }

    write_marker(stream, 0xD8);
    piece_cursor gaps;
    piece_cursor raw_scans;
    start_piece_cursor(gaps, image.gap_data, size_t(image.gap_size));
    start_piece_cursor(raw_scans, image.raw_scan_data, size_t(image.raw_scan_size));
    segment_walk walk = start_segment_walk(image.header_data, size_t(image.header_size));
    uint32_t segment_index = 0;
    int32_t scan = 0;
    int32_t restart_index = 0;
    for (;;) {
        marker_segment segment;
        segment_step step = next_marker_segment(walk, segment);
        if (step == segment_end) break;
        if (step == segment_cut_off) {
            // Only a header that the setup refused ends so; written as it is.
            write_bytes(stream, walk.data + walk.position, int32_t(walk.size - walk.position));
            break;
        }
        write_gap(stream, gaps, segment_index++);
        write_bytes(stream, segment.bytes, int32_t(segment.size));
        if (segment.marker == marker_sos) write_scan(stream, scan++, raw_scans, restart_index);
    }
    write_gap(stream, gaps, segment_index);
    write_marker(stream, 0xD9);
    if (image.trailing_size > 0 && image.trailing_data) {
        write_bytes(stream, image.trailing_data, image.trailing_size);
    }
    if (image.has_cut && !apply_cut(stream)) return false;

    if (stream->error) return set_conversion_error("write error, possibly drive is full");
    return true;
}
