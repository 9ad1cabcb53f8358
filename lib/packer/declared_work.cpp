#include "packer/declared_work.h"

#include "container/container_format.h"
#include "container/container_rules.h"
#include "image/work_bound.h"
#include "jpeg/scan_header.h"

namespace {

// Bytes of a scan's entropy-coded data, stuffing and all.
int64_t scan_data_bytes(const jpeg_structure& structure, const jpeg_scan& scan) {
    int64_t bytes = 0;
    for (size_t i = 0; i < scan.range_count; ++i) {
        const entropy_range& range = structure.ranges[scan.first_range + i];
        bytes += int64_t(range.end - range.begin);
    }
    return bytes;
}

}  // namespace

int64_t scan_work(const jpeg_frame& frame, const jpeg_scan_header& header, scan_kind kind) {
    int64_t band = 1;
    if (kind == scan_sequential) band = 64;
    if (kind == scan_ac_first || kind == scan_ac_refine) band = header.spectral_end - header.spectral_start + 1;
    return scan_blocks(frame, header) * band;
}

int64_t work_limit(const jpeg_frame& frame) {
    int64_t coefficients = 0;
    for (int32_t c = 0; c < frame.component_count; ++c) coefficients += 64 * frame.components[c].block_count;
    return 16 * coefficients + 65536;
}

bool check_declared_work(const uint8_t* jpeg, const jpeg_structure& structure, pack_report& report) {
    const jpeg_frame& frame = structure.frame;
    if (structure.scans.size() > size_t(container_max_scans)) {
        return refuse(report, problem_unsupported_layout, "the file has %zu scans, more than the %d a container holds",
                      structure.scans.size(), container_max_scans);
    }
    bool dc_coded[4] = {};
    int64_t coded = 0;
    for (size_t s = 0; s < structure.scans.size(); ++s) {
        const jpeg_scan& scan = structure.scans[s];
        const jpeg_segment& segment = structure.segments[scan.segment];
        jpeg_scan_header header;
        if (!read_container_scan(jpeg + segment.offset, segment.size, frame, header, report)) return false;
        scan_kind kind = kind_of_scan(is_progressive(frame), header);
        int64_t blocks = scan_blocks(frame, header);
        coded += blocks;
        if (kind == scan_ac_first || kind == scan_ac_refine) {
            int32_t c = header.components[0];
            if (!dc_coded[c]) {
                return refuse(report, problem_damaged,
                              "scan %zu codes AC coefficients of component %d before its DC coefficients", s + 1,
                              c + 1);
            }
        } else {
            int64_t bytes = scan_data_bytes(structure, scan);
            // A scan cut off by the end of the file codes only its first
            // blocks; the frame is then bounded by the whole file's size.
            if (blocks > 8 * bytes && !scan.cut) {
                return refuse(report, problem_damaged,
                              "scan %zu codes %lld blocks in %lld bytes of data: the frame is larger than its data",
                              s + 1, (long long)blocks, (long long)bytes);
            }
            if (kind != scan_dc_refine) {
                for (int32_t j = 0; j < header.component_count; ++j) dc_coded[header.components[j]] = true;
            }
        }
    }
    // The rebuild refuses a container whose scans code far more blocks than
    // it holds (image/work_bound.h); a container holds every block of the
    // frame. End-of-band runs let such scans cost a few bits each, so this
    // is checked before they are decoded.
    int64_t held = 0;
    for (int32_t c = 0; c < frame.component_count; ++c) held += frame.components[c].block_count;
    int64_t allowed = allowed_coded_blocks(held);
    if (coded > allowed) {
        return refuse(report, problem_unsupported_layout,
                      "the scans code %lld blocks, more than the %lld the rebuild allows for a frame of %lld "
                      "blocks",
                      (long long)coded, (long long)allowed, (long long)held);
    }
    // A frame that no scan codes (a file cut short before its first scan)
    // has no coefficients to keep: a container of its frame would hold
    // nothing but zeros, far more than the file.
    if (structure.scans.empty()) {
        return refuse(report, problem_damaged, "no scan codes the frame: there are no coefficients to keep");
    }
    for (int32_t c = 0; c < frame.component_count; ++c) {
        // A file cut short may end before the scans of some component.
        if (!dc_coded[c] && !structure.truncated) {
            return refuse(report, problem_damaged, "no scan codes component %d", c + 1);
        }
    }
    return true;
}
