/*
 * Builds a small image by hand in the global image and coding records, has the JPEG writer encode
 * it, and turns the resulting file back into bit strings that tests can compare. set_up_image has
 * to run first, because the image merely points at the header and coefficient arrays kept here and
 * set_coefficient writes straight into those arrays. write_and_read_scans then runs the writer and
 * walks the file's markers, cutting each scan at its restart markers and removing the stuffing.
 */
#include "encoder_fixtures.h"

#include "image/image_geometry.h"
#include "image/jpeg_output.h"
#include "jpeg_segments.h"
#include "output/jpeg_writer.h"
#include "test_context.h"

namespace {

bytes fixture_header;
// One array per component. Values are grouped by coefficient, not by block, so value k of all
// blocks lies together.
std::vector<std::vector<int16_t>> fixture_arrays;

}  // namespace

std::vector<uint8_t> unstuffed(const uint8_t* data, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        // The bound keeps the look-ahead inside the data; a 0xFF in last place is kept as it is.
        if (data[i] == 0xFF && i + 1 < count && data[i + 1] == 0x00) ++i;
    }
    return out;
}

std::string test_sink::put() {
    // Stuffing has to be complete before it is removed, or a data byte 0x00 after an unstuffed
    // 0xFF would be lost.
    stuff_written(sink);
    std::vector<uint8_t> whole = unstuffed(buffer.data(), size_t(sink.out - buffer.data()));
    std::string out = bits_of_bytes(whole.data(), whole.size());
    // Bits still waiting in the sink follow the written bytes, highest first.
    for (int i = sink.count - 1; i >= 0; --i) out += (sink.bits >> i) & 1 ? '1' : '0';
    return out;
}

std::vector<uint8_t> sos_segment(const std::vector<int>& component_ids, int ss, int se, int ah, int al) {
    std::vector<scan_component> components;
    for (int id : component_ids) components.push_back(scan_component{uint8_t(id), 0x00});
    return sos(components, uint8_t(ss), uint8_t(se), uint8_t(ah << 4 | al));
}

void set_up_image(int width, int height, const std::vector<sampling>& components, int coding_type,
                  const std::vector<uint8_t>& header) {
    reset_records();
    std::vector<frame_component> frame;
    uint8_t id = 1;
    for (const sampling& s : components) frame.push_back(frame_component{id++, uint8_t(s.h), uint8_t(s.v), 0});
    uint8_t marker = coding_type == coding_progressive ? 0xC2 : 0xC0;
    fixture_header = dqt(dqt_table(0)) + sof(marker, uint16_t(width), uint16_t(height), frame) + header;
    image.header_data = fixture_header.data();
    image.header_size = int32_t(fixture_header.size());
    // A refused set-up returns before arrays_ready becomes 1, which is why tests assert on that
    // field before going on.
    if (!setup_image(image, verdict)) return;
    fixture_arrays.assign(size_t(image.component_count), {});
    for (int c = 0; c < image.component_count; ++c) {
        int64_t count = image.components[c].block_count;
        fixture_arrays[size_t(c)].assign(size_t(64 * count), 0);
        image.coefficients[c] =
            coefficient_arrays{reinterpret_cast<const uint8_t*>(fixture_arrays[size_t(c)].data()), 64 * count, -1};
    }
    image.arrays_ready = 1;
    coding.huffman_tables[0][0] = identity_table();
    coding.huffman_tables[1][0] = identity_table();
}

void set_coefficient(int c, int k, int pos, int value) {
    // With 4 blocks, value 2 of block 1 is at 2 * 4 + 1 = 9.
    fixture_arrays[size_t(c)][size_t(k * image.components[c].block_count + pos)] = int16_t(value);
}

bool write_and_read_scans(std::vector<coded_scan>& scans) {
    scans.clear();
    jpeg_output& output = start_test_output(0, size_t(1) << 30, nullptr);
    if (!write_test_jpeg(output)) return false;
    const uint8_t* data = output.data;
    size_t size = output_length(output);
    size_t pos = 2;  // past SOI
    while (pos + 4 <= size) {
        uint8_t marker = data[pos + 1];
        if (marker == 0xD9) break;
        // The length counts its own two bytes but not the marker, hence the extra 2; after a
        // start-of-scan segment, pos is at the first coded byte.
        size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        pos += 2 + length;
        if (marker != 0xDA) continue;
        coded_scan scan;
        size_t begin = pos;
        for (;;) {
            if (data[pos] == 0xFF && data[pos + 1] != 0x00) {
                std::vector<uint8_t> interval = unstuffed(data + begin, pos - begin);
                scan.intervals.push_back(bits_of_bytes(interval.data(), interval.size()));
                // A marker other than D0 to D7 ends the scan, and pos stays on it for the outer
                // loop to read.
                if (data[pos + 1] < 0xD0 || data[pos + 1] > 0xD7) break;
                scan.markers.push_back(data[pos + 1] - 0xD0);
                pos += 2;
                begin = pos;
                continue;
            }
            // A stuffed pair is stepped over whole, so its zero is not examined as data.
            pos += data[pos] == 0xFF ? 2 : 1;
        }
        scans.push_back(scan);
    }
    return true;
}
