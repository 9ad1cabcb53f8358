/*
 * Checks a start-of-scan segment against its frame, turns it into component indices, table numbers
 * and progression parameters, and counts the blocks or restart units such a scan covers.
 * read_scan_header clears its results first and stops at the first fault, so a refused scan may be
 * partly filled. The two counting functions index the frame with scan.components unchecked, so
 * they need a header that was read with scan_ok.
 */
#include "jpeg/scan_header.h"

scan_fault read_scan_header(const uint8_t* segment, size_t size, const jpeg_frame& frame, scan_rules rules,
                            jpeg_scan_header& scan, int32_t* slot) {
    scan = jpeg_scan_header{};
    *slot = 0;
    if (size < 5) return scan_too_short;
    scan.component_count = segment[4];
    if (scan.component_count > 4) return scan_too_many_components;
    if (scan.component_count == 0) return scan_no_components;
    if (scan.component_count > frame.component_count) return scan_more_components_than_frame;
    // Marker and length take 4 bytes, the count 1, each component entry 2 and the closing
    // parameters 3, so three components need 14 bytes.
    if (size < 8 + 2 * size_t(scan.component_count)) return scan_too_short;
    const uint8_t* p = segment + 5;
    for (int32_t j = 0; j < scan.component_count; ++j, p += 2) {
        *slot = j;
        scan.component_ids[j] = p[0];
        int32_t found = -1;
        for (int32_t c = 0; c < frame.component_count; ++c) {
            if (frame.components[c].id == p[0]) {
                found = c;
                break;
            }
        }
        if (found < 0) return scan_unknown_component;
        if (rules == scan_rules_container) {
            for (int32_t other = 0; other < j; ++other) {
                if (scan.components[other] == found) return scan_repeated_component;
            }
        }
        scan.components[j] = found;
        // The high four bits pick the DC table and the low four the AC table: 0x13 gives 1 and 3.
        scan.dc_table[j] = p[1] >> 4;
        scan.ac_table[j] = p[1] & 15;
        if (scan.dc_table[j] > 3 || scan.ac_table[j] > 3) return scan_table_number;
    }
    scan.spectral_start = p[0];
    scan.spectral_end = p[1];
    scan.approx_high = p[2] >> 4;
    scan.approx_low = p[2] & 15;
    if (scan.spectral_start > scan.spectral_end || scan.spectral_end > 63) return scan_spectral_selection;
    if (scan.approx_high >= 12 || scan.approx_low >= 12) return scan_successive_approximation;
    return scan_ok;
}

int64_t scan_units(const jpeg_frame& frame, const jpeg_scan_header& scan) {
    if (scan.component_count > 1) return frame.mcu_count;
    const jpeg_component& component = frame.components[scan.components[0]];
    return int64_t(component.used_blocks_per_row) * component.used_block_rows;
}

int64_t scan_blocks(const jpeg_frame& frame, const jpeg_scan_header& scan) {
    // For one component scan_units already counts blocks; for several it counts MCUs, so the
    // blocks are summed below.
    if (scan.component_count == 1) return scan_units(frame, scan);
    int64_t blocks = 0;
    for (int32_t j = 0; j < scan.component_count; ++j) blocks += frame.components[scan.components[j]].block_count;
    return blocks;
}
