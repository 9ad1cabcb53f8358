// The scan header (SOS) read against its frame, and the kind of coding a scan
// uses. Both directions read scans with these procedures and classify them
// with the one classifier.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jpeg/frame_header.h"

struct jpeg_scan_header {
    int32_t component_count;
    int32_t component_ids[4];  // identifiers as written, in scan order
    int32_t components[4];     // frame component indices
    int32_t dc_table[4];    // per scan slot
    int32_t ac_table[4];
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approx_high;
    int32_t approx_low;
};

enum scan_fault : int32_t {
    scan_ok = 0,
    scan_too_short,
    scan_too_many_components,  // more than 4
    scan_no_components,
    scan_more_components_than_frame,
    scan_unknown_component,   // an identifier the frame lacks
    scan_repeated_component,  // only under scan_rules_container
    scan_table_number,        // a Huffman table number above 3
    scan_spectral_selection,
    scan_successive_approximation,
};

// The converter takes a component named twice in one scan; a container made
// by the packer never has one.
enum scan_rules : int32_t { scan_rules_converter, scan_rules_container };

// Reads a scan header segment (0xFF, 0xDA, length, body) of `size` bytes.
// Faults in the order met; *slot receives the scan slot of a fault in a
// component entry. An identifier names the first frame component that has it.
scan_fault read_scan_header(const uint8_t* segment, size_t size, const jpeg_frame& frame, scan_rules rules,
                            jpeg_scan_header& scan, int32_t* slot);

enum scan_kind : int32_t {
    scan_sequential,
    scan_dc_first,
    scan_dc_refine,
    scan_ac_first,
    scan_ac_refine,
};

// A progressive scan codes DC when it has several components or its band
// ends at 0, and refines when its high approximation bit is not 0.
inline scan_kind kind_of_scan(bool progressive, int32_t component_count, int32_t spectral_end,
                              int32_t approx_high) {
    if (!progressive) return scan_sequential;
    bool refine = approx_high != 0;
    if (component_count > 1 || spectral_end == 0) return refine ? scan_dc_refine : scan_dc_first;
    return refine ? scan_ac_refine : scan_ac_first;
}

inline scan_kind kind_of_scan(bool progressive, const jpeg_scan_header& scan) {
    return kind_of_scan(progressive, scan.component_count, scan.spectral_end, scan.approx_high);
}

// Blocks a scan codes: every block of the padded grid of each component of an
// interleaved scan, the blocks with samples of a scan of one component.
int64_t scan_blocks(const jpeg_frame& frame, const jpeg_scan_header& scan);

// Blocks of a scan that one restart interval counts: MCUs of an interleaved
// scan, blocks with samples of a scan of one component.
int64_t scan_units(const jpeg_frame& frame, const jpeg_scan_header& scan);
