/*
 * Turns the raw bytes of JPEG frame and scan header segments into checked structures, and derives
 * from them the block geometry and the coding step of a scan. The frame comes first: a scan
 * header's component identifiers are resolved to indices into it, and the later questions about a
 * scan rest on the marker and block counts stored there. Nothing is kept between calls. The first
 * check that fails ends the reading with a problem in the report and leaves the caller's structure
 * only partly filled, so it may be used only after a true result.
 */
#include "packer/frame_info.h"

namespace {

// Rounds up; holds for a not negative and b above 0, as the sizes and sampling factors below are.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

int32_t read_be16(const uint8_t* p) { return p[0] * 256 + p[1]; }

}  // namespace

// The three markers left out lie in the same range but open no frame: 0xC4 defines Huffman tables,
// 0xC8 is reserved and 0xCC sets arithmetic coding conditions.
bool is_frame_marker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool check_coding_process(uint8_t marker, pack_report& report) {
    switch (marker) {
        case 0xC3:
            return refuse(report, problem_lossless_or_hierarchical,
                          "lossless JPEG (SOF3) is not supported, only DCT-based baseline, extended and "
                          "progressive coding");
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xDE:
        case 0xDF:
            return refuse(report, problem_lossless_or_hierarchical,
                          "hierarchical JPEG (marker FF %02X) is not supported, only baseline, extended and "
                          "progressive coding",
                          marker);
        // 0xCD to 0xCF are both hierarchical and arithmetic; they are reported as arithmetic. 0xCC
        // opens no frame, but its presence already tells of arithmetic coding.
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case 0xCC:
            return refuse(report, problem_arithmetic_coding,
                          "arithmetic coding (marker FF %02X) is not supported, only Huffman coding", marker);
        // True does not mean that the marker opens a frame: 0xC4, for one, ends up here too.
        default:
            return true;
    }
}

// The marker is read before the size is checked, so the segment must have at least two bytes.
bool read_frame_header(const uint8_t* segment, size_t size, frame_info& frame, pack_report& report) {
    // Clearing also sets max_h and max_v to 0, from which the component loop raises them.
    frame = frame_info{};
    frame.marker = segment[1];
    if (!check_coding_process(segment[1], report)) return false;
    if (size < 10) return refuse(report, problem_damaged, "the frame header is too short");
    frame.precision = segment[4];
    if (frame.precision != 8) {
        return refuse(report, problem_sample_precision, "%d-bit samples are not supported, only 8-bit samples",
                      frame.precision);
    }
    frame.height = read_be16(segment + 5);
    frame.width = read_be16(segment + 7);
    frame.component_count = segment[9];
    if (frame.component_count > 4) {
        return refuse(report, problem_too_many_components, "the image has %d components, at most 4 are supported",
                      frame.component_count);
    }
    if (frame.component_count == 0) return refuse(report, problem_damaged, "the frame header lists no components");
    // Ten fixed bytes, then three per component: 19 for three components. Bytes beyond that are
    // ignored.
    if (size < 10 + 3 * size_t(frame.component_count)) {
        return refuse(report, problem_damaged, "the frame header is too short");
    }
    if (frame.height == 0) {
        return refuse(report, problem_unsupported_layout,
                      "the image height is given by a DNL marker after the first scan, which a container "
                      "cannot hold");
    }
    // With both dimensions above 0, the MCU counts below are at least 1.
    if (frame.width == 0) return refuse(report, problem_damaged, "the frame header gives a width of 0");
    for (int32_t c = 0; c < frame.component_count; ++c) {
        frame_component& component = frame.components[c];
        const uint8_t* p = segment + 10 + 3 * c;
        component.id = p[0];
        component.h = p[1] >> 4;
        component.v = p[1] & 15;
        component.quant_table = p[2];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) {
            return refuse(report, problem_damaged, "component %d has sampling factors %dx%d, outside 1 to 4", c + 1,
                          component.h, component.v);
        }
        if (component.quant_table > 3) {
            return refuse(report, problem_damaged, "component %d names quantisation table %d", c + 1,
                          component.quant_table);
        }
        // Identifiers must differ because a scan names its components by them, and
        // read_scan_header takes the first match.
        for (int32_t other = 0; other < c; ++other) {
            if (frame.components[other].id == component.id) {
                return refuse(report, problem_damaged, "two components have the identifier %d", component.id);
            }
        }
        if (component.h > frame.max_h) frame.max_h = component.h;
        if (component.v > frame.max_v) frame.max_v = component.v;
    }
    frame.mcu_rows = int32_t(ceil_div(frame.height, 8 * frame.max_v));
    frame.mcus_per_row = int32_t(ceil_div(frame.width, 8 * frame.max_h));
    frame.mcu_count = int64_t(frame.mcu_rows) * frame.mcus_per_row;
    // This needs a second pass, since the largest sampling factors are known only after every
    // component is read. For width 100, max_h 2 and h 2 there are 7 MCUs per row, hence 14 blocks
    // per row, of which ceil(200 / 16) = 13 hold samples.
    for (int32_t c = 0; c < frame.component_count; ++c) {
        frame_component& component = frame.components[c];
        component.blocks_per_row = component.h * frame.mcus_per_row;
        component.block_rows = component.v * frame.mcu_rows;
        component.block_count = int64_t(component.blocks_per_row) * component.block_rows;
        component.used_blocks_per_row = int32_t(ceil_div(int64_t(component.h) * frame.width, 8 * frame.max_h));
        component.used_block_rows = int32_t(ceil_div(int64_t(component.v) * frame.height, 8 * frame.max_v));
    }
    return true;
}

bool read_scan_header(const uint8_t* segment, size_t size, const frame_info& frame, scan_header& scan,
                      pack_report& report) {
    scan = scan_header{};
    if (size < 5) return refuse(report, problem_damaged, "a scan header is too short");
    scan.component_count = segment[4];
    if (scan.component_count > 4) {
        return refuse(report, problem_too_many_components, "a scan has %d components, at most 4 are supported",
                      scan.component_count);
    }
    if (scan.component_count == 0) return refuse(report, problem_damaged, "a scan header lists no components");
    if (scan.component_count > frame.component_count) {
        return refuse(report, problem_damaged, "a scan has %d components, the frame only %d", scan.component_count,
                      frame.component_count);
    }
    // Five bytes up to the count, two per component and three for the spectral selection and
    // approximation bits.
    if (size < 8 + 2 * size_t(scan.component_count)) {
        return refuse(report, problem_damaged, "a scan header is too short");
    }
    const uint8_t* p = segment + 5;
    for (int32_t j = 0; j < scan.component_count; ++j, p += 2) {
        int32_t found = -1;
        for (int32_t c = 0; c < frame.component_count; ++c) {
            if (frame.components[c].id == p[0]) {
                found = c;
                break;
            }
        }
        if (found < 0) return refuse(report, problem_damaged, "a scan names component %d, which the frame lacks", p[0]);
        for (int32_t other = 0; other < j; ++other) {
            if (scan.components[other] == found) {
                return refuse(report, problem_damaged, "a scan names component %d twice", p[0]);
            }
        }
        // Stores the index in the frame, not the file's identifier, so that callers can index
        // frame.components directly.
        scan.components[j] = found;
        scan.dc_table[j] = p[1] >> 4;
        scan.ac_table[j] = p[1] & 15;
        if (scan.dc_table[j] > 3 || scan.ac_table[j] > 3) {
            return refuse(report, problem_damaged, "a scan names a Huffman table number above 3");
        }
    }
    // The loop has moved p past the component entries, to the last three bytes.
    scan.spectral_start = p[0];
    scan.spectral_end = p[1];
    scan.approx_high = p[2] >> 4;
    scan.approx_low = p[2] & 15;
    if (scan.spectral_start > scan.spectral_end || scan.spectral_end > 63) {
        return refuse(report, problem_damaged, "a scan has the spectral selection %d to %d", scan.spectral_start,
                      scan.spectral_end);
    }
    if (scan.approx_high >= 12 || scan.approx_low >= 12) {
        return refuse(report, problem_damaged, "a scan has the successive approximation bits %d and %d",
                      scan.approx_high, scan.approx_low);
    }
    return true;
}

// A scan of one component is not interleaved: its unit is a single block, and the blocks that only
// pad the grid to whole MCUs are not coded. Hence the used counts here, not block_count.
int64_t scan_units(const frame_info& frame, const scan_header& scan) {
    if (scan.component_count > 1) return frame.mcu_count;
    const frame_component& component = frame.components[scan.components[0]];
    return int64_t(component.used_blocks_per_row) * component.used_block_rows;
}

scan_kind kind_of_scan(const frame_info& frame, const scan_header& scan) {
    if (frame.marker != 0xC2) return scan_sequential;
    // In a progressive file only DC scans may hold several components. For a single one, an end of
    // 0 means a start of 0 as well, since read_scan_header refuses a start above the end.
    bool dc = scan.component_count > 1 || scan.spectral_end == 0;
    // A high approximation bit of 0 marks the first pass over the coefficients; any other value
    // marks a refinement.
    if (dc) return scan.approx_high ? scan_dc_refine : scan_dc_first;
    return scan.approx_high ? scan_ac_refine : scan_ac_first;
}
