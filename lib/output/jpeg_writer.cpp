// Assembles the JPEG file: start of image, the header segments with each
// scan's data after its start-of-scan segment, extra restart markers, end of
// image and the bytes that followed it in the source file; with the
// recorded facts, the bytes between segments, the raw scans and the cut. A
// whole-file container gives its file as it is.
#include "output/jpeg_writer.h"

#include "container/container_format.h"
#include "container/container_parser.h"
#include "encoder/scan_encoder.h"
#include "image/header_segments.h"
#include "image/image_state.h"
#include "image/jpeg_output.h"
#include "jpeg/marker_segments.h"
#include "output/scans_ahead.h"

namespace {

// What writing one file works with.
struct file_writing {
    jpeg_writer& writer;
    const image_state& image;
    scan_coding& coding;
    jpeg_output& output;
    status_record& verdict;
};

void write_marker(jpeg_output& output, uint8_t code) {
    const uint8_t marker[2] = {0xFF, code};
    write_output_bytes(output, marker, 2);
}

// The scan's data (the scan numbered coding.scan_number), then the extra
// restart markers stored for it, numbered on from its last restart marker.
bool write_scan(file_writing& w) {
    const image_state& image = w.image;
    jpeg_output& output = w.output;
    int32_t scan = w.coding.scan_number;
    int32_t markers = 0;
    if (!take_scan_ahead(w.writer.plan, w.writer.encoder, scan, output, &markers) &&
        !encode_scan(w.writer.encoder, image, w.coding, output, w.verdict, &markers)) {
        return false;
    }
    if (image.extra_rst_counts && scan < image.extra_rst_length) {
        for (int32_t i = image.extra_rst_counts[scan]; i > 0; --i) write_marker(output, uint8_t(0xD0 + (markers++ & 7)));
    }
    return true;
}

void write_gap(jpeg_output& output, piece_cursor& gaps, uint32_t segment_index) {
    if (const container_piece* gap = piece_at(gaps, segment_index)) write_output_bytes(output, gap->bytes, gap->size);
}

// A file cut short: the first `kept` bytes of what was written, then the
// tail. The output keeps the whole file for such a container (no drain). A
// cut past the end is refused and leaves no file.
bool apply_cut(const image_state& image, jpeg_output& output, status_record& verdict) {
    const container_cut& cut = image.cut;
    if (cut.kept != cut_keep_all) {
        if (output.drained != 0 || size_t(cut.kept) > output_length(output)) {
            output.position = output.data;
            return fail(verdict, status_damaged, "the cut lies past the end of the rebuilt file");
        }
        output.position = output.data + cut.kept;
    }
    write_output_bytes(output, cut.tail, cut.tail_size);
    return true;
}

bool write_file(file_writing& w) {
    const image_state& image = w.image;
    jpeg_output& output = w.output;
    status_record& verdict = w.verdict;
    if (output.failed) return fail(verdict, status_out_of_memory, "out of memory error");
    if (image.whole_file) {
        write_output_bytes(output, image.whole_file, size_t(image.whole_file_size));
        if (output.failed) {
            return fail(verdict, status_too_large, "the JPEG file would be larger than %zu bytes", output.limit);
        }
        return true;
    }
    write_marker(output, 0xD8);
    piece_cursor gaps;
    piece_cursor raw_scans;
    start_piece_cursor(gaps, image.gap_data, size_t(image.gap_size));
    start_piece_cursor(raw_scans, image.raw_scan_data, size_t(image.raw_scan_size));
    uint32_t segment_index = 0;
    int32_t scan_count = 0;  // scans written so far
    bool ok = walk_header_segments(image, verdict, [&](const marker_segment& segment) {
        write_gap(output, gaps, segment_index++);
        write_output_bytes(output, segment.bytes, segment.size);
        if (!taken_by_the_scan_encoder(segment.marker)) return true;
        const container_piece* raw = nullptr;
        switch (take_scan_segment(image, w.coding, verdict, segment, raw_scans, scan_count, &raw)) {
            case scan_step_none: return true;
            case scan_step_failed: return false;
            case scan_step_raw:
                // A scan the container keeps as raw bytes is not coded; the
                // scans after it keep their numbers.
                write_output_bytes(output, raw->bytes, raw->size);
                ++scan_count;
                return true;
            default:
                w.coding.scan_number = scan_count++;
                return write_scan(w);
        }
    });
    if (!ok) {
        if (output.failed) fail(verdict, status_too_large, "the JPEG file would be larger than %zu bytes", output.limit);
        return false;
    }
    write_gap(output, gaps, segment_index);
    write_marker(output, 0xD9);
    if (image.trailing_size > 0 && image.trailing_data) {
        write_output_bytes(output, image.trailing_data, size_t(image.trailing_size));
    }
    if (image.has_cut && !output.failed && !apply_cut(image, output, verdict)) return false;
    if (output.failed || output_length(output) > output.limit) {
        output.failed = 1;
        return fail(verdict, status_too_large, "the JPEG file would be larger than %zu bytes", output.limit);
    }
    return true;
}

}  // namespace

void free_jpeg_writer(jpeg_writer& writer) {
    free_scans_plan(writer.plan);
    free_scan_encoder(writer.encoder);
}

bool write_jpeg(jpeg_writer& writer, const image_state& image, scan_coding& coding, jpeg_output& output,
                status_record& verdict) {
    start_scans_ahead(writer.plan, writer.encoder, image, coding, output);
    file_writing w{writer, image, coding, output, verdict};
    bool ok = write_file(w);
    finish_scans_ahead(writer.plan, writer.encoder);
    return ok;
}
