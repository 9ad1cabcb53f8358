/*
 * Steps through the file from marker to marker and records offsets, without decoding any
 * coefficients. read_jpeg_structure handles the markers and segments; at each scan header it hands
 * over to walk_entropy_data, which has no length to go by and searches for the marker that ends
 * the data. That marker's position comes back as the place where the segment loop resumes. Ranges
 * of all scans share one vector, and each scan refers to its own run of them. After a refusal the
 * structure holds only what was gathered so far.
 */
#include "packer/jpeg_structure.h"

#include <cstring>

#include "jpeg/marker_segments.h"

namespace {

// Finds where the entropy-coded data that starts at `pos` ends: the offset of
// the first marker that is neither a stuffed 0x00 nor a restart marker. Adds
// one range per restart interval.
bool walk_entropy_data(const uint8_t* data, size_t size, size_t pos, size_t scan_number, jpeg_scan& scan,
                       std::vector<entropy_range>& ranges, size_t& scan_end, pack_report& report) {
    size_t range_begin = pos;
    int64_t markers = 0;
    while (true) {
        // pos can equal size here, when a stuffed pair or restart marker was the last thing in the
        // file.
        const void* found = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
        if (!found) {
            return refuse(report, problem_truncated,
                          "the file is truncated: it ends inside the compressed data of scan %zu", scan_number);
        }
        size_t q = size_t(static_cast<const uint8_t*>(found) - data);
        if (q + 1 >= size) {
            return refuse(report, problem_truncated,
                          "the file is truncated: it ends inside the compressed data of scan %zu", scan_number);
        }
        uint8_t next = data[q + 1];
        // A stuffed pair is data: the search moves on but range_begin stays, so the pair remains
        // inside the current range.
        if (next == 0x00) {
            pos = q + 2;
            continue;
        }
        if (next == 0xFF) {
            return refuse(report, problem_fill_bytes,
                          "fill bytes 0xFF before a marker at offset %zu (in scan %zu), which a container "
                          "cannot hold",
                          q, scan_number);
        }
        // Reached for restart markers and for the closing marker alike. The range stops before the
        // marker's 0xFF and is empty when two markers stand next to each other.
        ranges.push_back(entropy_range{range_begin, q});
        if (next >= 0xD0 && next <= 0xD7) {
            // Numbers run from 0 to 7 and wrap, so the ninth marker (markers = 8) should be 0xD0
            // again. If the third is 0xD5, misnumbered_marker becomes 2 and misnumbered_found 5.
            // Only the first such marker is kept, and it is not refused here.
            if (scan.misnumbered_marker < 0 && next != 0xD0 + markers % 8) {
                scan.misnumbered_marker = markers;
                scan.misnumbered_found = next - 0xD0;
            }
            ++markers;
            pos = q + 2;
            range_begin = pos;
            continue;
        }
        // Three restart markers divide the data into four ranges.
        scan.range_count = size_t(markers) + 1;
        // Points at the closing marker's 0xFF, not past it, so that the caller reads that marker
        // as the next one.
        scan_end = q;
        return true;
    }
}

}  // namespace

bool read_jpeg_structure(const uint8_t* data, size_t size, jpeg_structure& structure, pack_report& report) {
    structure.segments.clear();
    structure.scans.clear();
    structure.ranges.clear();
    structure.header_size = 0;
    structure.trailing_begin = 0;
    structure.frame = jpeg_frame{};
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return refuse(report, problem_not_jpeg, "not a JPEG file: it does not start with a start-of-image marker");
    }
    bool have_frame = false;
    size_t pos = 2;
    while (true) {
        if (pos >= size) {
            return refuse(report, problem_truncated, "the file is truncated: the end-of-image marker is missing");
        }
        if (data[pos] != 0xFF) {
            // The run is measured only for the message: with pos 100 and the next 0xFF at 103 it
            // reports 3 bytes at offset 100.
            size_t start = pos;
            while (pos < size && data[pos] != 0xFF) ++pos;
            return refuse(report, problem_bytes_between_segments,
                          "%zu bytes between segments at offset %zu, which a container cannot hold", pos - start,
                          start);
        }
        if (pos + 1 >= size) {
            return refuse(report, problem_truncated, "the file is truncated: the end-of-image marker is missing");
        }
        uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            return refuse(report, problem_fill_bytes,
                          "fill bytes 0xFF before a marker at offset %zu, which a container cannot hold", pos);
        }
        // This marker and those tested below it, up to 0x01, carry no length field, so they must
        // be dealt with before a segment size is read.
        if (marker == 0xD9) {
            if (!have_frame) return refuse(report, problem_damaged, "the file has no frame header");
            // May equal size, when the file ends with this marker.
            structure.trailing_begin = pos + 2;
            return true;
        }
        if (marker >= 0xD0 && marker <= 0xD7) {
            return refuse(report, problem_restart_markers,
                          "a restart marker at offset %zu stands outside the compressed data of a scan", pos);
        }
        if (marker == 0xD8) {
            return refuse(report, problem_unsupported_layout,
                          "a second start-of-image marker at offset %zu: the file holds more than one image", pos);
        }
        if (marker == 0x00 || marker == 0x01) {
            return refuse(report, problem_bytes_between_segments,
                          "bytes FF %02X at offset %zu between segments, which a container cannot hold", marker, pos);
        }
        // The walk is started anew for each segment, so pos alone holds the place in the file,
        // including after a jump over compressed data.
        segment_walk walk = start_segment_walk(data, size);
        walk.position = pos;
        marker_segment segment;
        if (next_marker_segment(walk, segment) != segment_found) {
            return refuse(report, problem_truncated, "the file is truncated inside the marker segment at offset %zu",
                          pos);
        }
        size_t segment_size = segment.size;
        // The size counts the two marker bytes and the length field, which counts itself: a length
        // of 2 gives the smallest valid size, 4, and a length of 1 gives 3.
        if (segment_size < 4) {
            return refuse(report, problem_damaged, "the marker segment at offset %zu has a length below 2", pos);
        }
        if (!check_coding_process(marker, report)) return false;
        if (marker == 0xDC) {
            return refuse(report, problem_unsupported_layout,
                          "the image height is given by a DNL marker, which a container cannot hold");
        }
        if (is_frame_marker(marker)) {
            if (have_frame) {
                return refuse(report, problem_unsupported_layout,
                              "a second frame header at offset %zu, which a container cannot hold", pos);
            }
            if (!read_container_frame(data + pos, segment_size, structure.frame, report)) return false;
            have_frame = true;
        }
        structure.segments.push_back(jpeg_segment{pos, segment_size, marker});
        // The packer reserves this many bytes for the header and copies each recorded segment
        // there, so both must be updated together.
        structure.header_size += segment_size;
        pos += segment_size;
        if (marker == marker_sos) {
            if (!have_frame) return refuse(report, problem_damaged, "a scan comes before the frame header");
            jpeg_scan scan{};
            scan.segment = structure.segments.size() - 1;
            // Taken before the walk appends anything, so it is the index of this scan's first
            // range.
            scan.first_range = structure.ranges.size();
            // Needed because the braces leave 0, which would name the first marker as misnumbered
            // and stop the walk from recording one.
            scan.misnumbered_marker = -1;
            size_t scan_end = 0;
            if (!walk_entropy_data(data, size, pos, structure.scans.size() + 1, scan, structure.ranges, scan_end,
                                   report)) {
                return false;
            }
            structure.scans.push_back(scan);
            // Skips the compressed data; the next turn meets the marker that ended it, which may
            // start new tables, another scan or the end of the image.
            pos = scan_end;
        }
    }
}
