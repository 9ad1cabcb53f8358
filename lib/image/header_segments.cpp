// The converter's reading of header segments into its state: the segments
// are read by the JPEG layer, their faults turned into the converter's
// messages here.
#include "image/header_segments.h"

#include "image/image_state.h"
#include "jpeg/frame_header.h"
#include "jpeg/huffman_code.h"
#include "jpeg/marker_segments.h"
#include "jpeg/scan_header.h"
#include "jpeg/table_segments.h"

namespace {

// Each table is built as it is read: a damaged definition later in the
// segment leaves the earlier ones in force.
bool parse_huffman_tables(scan_coding& coding, status_record& verdict, int32_t segment_size,
                          const uint8_t* segment) {
    // A DHT segment may define several tables one after another, so the loop goes on until the
    // walk reports its end; the one entry is filled anew for each.
    huffman_segment_walk walk = start_huffman_segment(segment, size_t(segment_size));
    huffman_table_entry entry;
    for (;;) {
        huffman_entry_step step = next_huffman_table(walk, entry);
        if (step == huffman_entry_end) return true;
        if (step == huffman_entry_damaged) return fail(verdict, status_damaged, "size mismatch in dht marker");
        // The converter writes with any table, also one whose counts overflow
        // the code space.
        build_huffman_code(entry.counts, entry.symbols, entry.symbol_count,
                           &coding.huffman_tables[entry.table_class][entry.number], nullptr);
    }
}

// Reads into image.frame, then copies what the converter works with into image's own fields. A
// later frame header writes over the same fields, so the last one counts.
bool parse_frame_header(image_state& image, status_record& verdict, uint8_t marker, int32_t segment_size, const uint8_t* segment) {
    // Both 0xC0 and 0xC1 count as sequential; only 0xC2 is progressive. feed_fits_image and
    // frame_is_complete look at this value.
    image.coding_type = marker == marker_sof2 ? coding_progressive : coding_sequential;
    jpeg_frame& frame = image.frame;
    // The reader fills image.frame directly, so the messages below can quote the precision or
    // component count that was refused.
    switch (read_frame_header(segment, size_t(segment_size), frame)) {
        case frame_ok: break;
        case frame_precision:
            return fail(verdict, status_unsupported, "%i bit data precision is not supported", frame.precision);
        case frame_too_many_components:
            return fail(verdict, status_unsupported, "image has %i components, max 4 are supported",
                        frame.component_count);
        default: return fail(verdict, status_damaged, "size mismatch in sof marker");
    }
    image.image_height = frame.height;
    image.image_width = frame.width;
    image.component_count = frame.component_count;
    // Only what the header states is copied here. The block counts of each component wait for
    // setup_image, which works them out from image.frame once the whole header has been walked.
    for (int32_t i = 0; i < frame.component_count; ++i) {
        const jpeg_component& entry = frame.components[i];
        component_info& component = image.components[i];
        component.component_id = entry.id;
        component.h_sampling = entry.h;
        component.v_sampling = entry.v;
        // This is a pointer into image.quant_tables and no copy, so a table defined after the
        // frame header still reaches the component. Number 2 gives quant_tables[2]; number 4 or
        // above gives null, which frame_is_complete later refuses.
        component.quant_table = entry.quant_table < 4 ? image.quant_tables[entry.quant_table] : nullptr;
    }
    return true;
}

// The header is read into a local record first, so a refused one leaves the scan coding as it was.
// It is checked against image.frame, so the frame header must have been parsed before.
bool parse_scan_header(const image_state& image, scan_coding& coding, status_record& verdict, int32_t segment_size,
                       const uint8_t* segment) {
    jpeg_scan_header scan;
    int32_t slot = 0;
    switch (read_scan_header(segment, size_t(segment_size), image.frame, scan_rules_converter, scan, &slot)) {
        case scan_ok: break;
        case scan_too_short: return fail(verdict, status_damaged, "size mismatch in sos marker");
        // Both faults give one message, with the frame's own count as the limit: four components
        // in a scan of a three-component frame are told as "4 components in scan, only 3 are
        // allowed".
        case scan_too_many_components:
        case scan_more_components_than_frame:
            return fail(verdict, status_damaged, "%i components in scan, only %i are allowed", scan.component_count,
                                image.component_count);
        case scan_no_components: return fail(verdict, status_damaged, "no components in scan");
        case scan_table_number: return fail(verdict, status_damaged, "huffman table number mismatch");
        case scan_spectral_selection: return fail(verdict, status_damaged, "spectral selection parameter out of range");
        case scan_successive_approximation:
            return fail(verdict, status_damaged, "successive approximation parameter out of range");
        default: return fail(verdict, status_damaged, "component id mismatch in start-of-scan");
    }
    coding.scan_component_count = scan.component_count;
    // j is the place in the scan, c the component's index in the frame. Tables are filed under c:
    // a scan of component 2 alone sets scan_components[0] = 2 and dc_table[2], while components it
    // does not name keep their earlier choice. Entries of scan_components from the count on may be
    // left from an earlier scan.
    for (int32_t j = 0; j < scan.component_count; ++j) {
        int32_t c = scan.components[j];
        coding.scan_components[j] = c;
        coding.dc_table[c] = scan.dc_table[j];
        coding.ac_table[c] = scan.ac_table[j];
    }
    coding.spectral_start = scan.spectral_start;
    coding.spectral_end = scan.spectral_end;
    coding.approx_high = scan.approx_high;
    coding.approx_low = scan.approx_low;
    return true;
}

}  // namespace

// Returning false ends walk_header_segments and with it the setup; a segment that has no bearing
// on the frame or the quantisation tables returns true and is passed over.
bool parse_image_segment(image_state& image, status_record& verdict, uint8_t marker, int32_t segment_size,
                         const uint8_t* segment) {
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2: return parse_frame_header(image, verdict, marker, segment_size, segment);
    case 0xC3: return fail(verdict, status_unsupported, "sof3 marker found, image is coded lossless");
    case 0xC5: return fail(verdict, status_unsupported, "sof5 marker found, image is coded diff. sequential");
    case 0xC6: return fail(verdict, status_unsupported, "sof6 marker found, image is coded diff. progressive");
    case 0xC7: return fail(verdict, status_unsupported, "sof7 marker found, image is coded diff. lossless");
    case 0xC9: return fail(verdict, status_unsupported, "sof9 marker found, image is coded arithm. sequential");
    case 0xCA: return fail(verdict, status_unsupported, "sof10 marker found, image is coded arithm. progressive");
    case 0xCB: return fail(verdict, status_unsupported, "sof11 marker found, image is coded arithm. lossless");
    case 0xCD: return fail(verdict, status_unsupported, "sof13 marker found, image is coded arithm. diff. sequential");
    case 0xCE: return fail(verdict, status_unsupported, "sof14 marker found, image is coded arithm. diff. progressive");
    case 0xCF: return fail(verdict, status_unsupported, "sof15 marker found, image is coded arithm. diff. lossless");
    // RST, SOI and EOI stand alone in a JPEG stream, without a length or body, so none of them can
    // be a header segment.
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xD4: case 0xD5: case 0xD6: case 0xD7: return fail(verdict, status_damaged, "rst marker found out of place");
    case 0xD8: return fail(verdict, status_damaged, "soi marker found out of place");
    case 0xD9: return fail(verdict, status_damaged, "eoi marker found out of place");
    case 0xDB:
        // The tables go straight into the array the components point at, so defining a number
        // again changes it for every component that uses it.
        if (!read_quantisation_tables(segment, size_t(segment_size), image.quant_tables)) {
            return fail(verdict, status_damaged, "size mismatch in dqt marker");
        }
        return true;
    case 0xDE: return true;  // DHP: kept before a frame that is not differential
    case 0xFE: return true;
    default:
        // The application segments, APP0 to APP15, pass without a warning.
        if (marker >= 0xE0 && marker <= 0xEF) return true;
        // An unknown marker does not stop the conversion: 0xF0 is told as "FF F0" and the walk
        // goes on.
        warn(verdict, "unknown marker found: FF %2X", unsigned(marker));
        return true;
    }
}

// image is const here: reading the segments between scans cannot change the geometry that
// setup_image has derived.
bool parse_coding_segment(const image_state& image, scan_coding& coding, status_record& verdict, uint8_t marker,
                          int32_t segment_size, const uint8_t* segment) {
    switch (marker) {
    case marker_dht: return parse_huffman_tables(coding, verdict, segment_size, segment);
    case marker_sos: return parse_scan_header(image, coding, verdict, segment_size, segment);
    case marker_dri:
        // The interval stays in force for the scans that follow, until another DRI segment or
        // reset_scan_coding replaces it.
        if (!read_restart_interval(segment, size_t(segment_size), coding.restart_interval)) {
            return fail(verdict, status_damaged, "size mismatch in dri marker");
        }
        return true;
    default: return true;  // the setup's
    }
}

bool parse_segment(image_state& image, scan_coding& coding, status_record& verdict, uint8_t marker,
                   int32_t segment_size, const uint8_t* segment) {
    // The image setup skips segments by this same test, so each marker is handled by exactly one
    // of the two parsers.
    if (taken_by_the_scan_encoder(marker)) {
        return parse_coding_segment(image, coding, verdict, marker, segment_size, segment);
    }
    return parse_image_segment(image, verdict, marker, segment_size, segment);
}
