// Assembles the JPEG file: start of image, the header segments with each
// scan's data after its start-of-scan segment, extra restart markers, end of
// image and the bytes that followed it in the source file.
#include "output/jpeg_writer.h"

#include "converter/header_segments.h"
#include "converter/image_state.h"
#include "converter/jpeg_output.h"
#include "encoder/scan_encoder.h"
#include "jpeg/marker_segments.h"

namespace {

void write_marker(jpeg_output& output, uint8_t code) {
    const uint8_t marker[2] = {0xFF, code};
    write_output_bytes(output, marker, 2);
}

// The scan's data, then the extra restart markers stored for it, numbered on
// from its last restart marker.
bool write_scan(jpeg_output& output) {
    int32_t markers = 0;
    if (!encode_scan(output, &markers)) return false;
    int32_t scan = image.scan_count++;
    if (image.extra_rst_counts && scan < image.extra_rst_length) {
        for (int32_t i = image.extra_rst_counts[scan]; i > 0; --i) write_marker(output, uint8_t(0xD0 + (markers++ & 7)));
    }
    return true;
}

}  // namespace

bool write_jpeg(jpeg_output& output) {
    image.scan_count = 0;
    if (output.failed) return set_conversion_error("out of memory error");
    write_marker(output, 0xD8);
    bool ok = walk_header_segments([&](const marker_segment& segment) {
        write_output_bytes(output, segment.bytes, segment.size);
        uint8_t marker = segment.marker;
        if (!taken_by_the_scan_encoder(marker)) return true;
        if (!parse_segment(marker, int32_t(segment.size), segment.bytes)) return false;
        return marker != marker_sos || write_scan(output);
    });
    if (!ok) {
        if (output.failed) set_conversion_error("the JPEG file would be larger than %zu bytes", output.limit);
        return false;
    }
    write_marker(output, 0xD9);
    if (image.trailing_size > 0 && image.trailing_data) {
        write_output_bytes(output, image.trailing_data, size_t(image.trailing_size));
    }
    if (output.failed || output_length(output) > output.limit) {
        output.failed = 1;
        return set_conversion_error("the JPEG file would be larger than %zu bytes", output.limit);
    }
    return true;
}
