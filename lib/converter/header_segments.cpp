// The converter's reading of header segments into its state: the segments
// are read by the JPEG layer, their faults turned into the converter's
// messages here.
#include "converter/header_segments.h"

#include "converter/image_state.h"
#include "jpeg/frame_header.h"
#include "jpeg/huffman_code.h"
#include "jpeg/marker_segments.h"
#include "jpeg/scan_header.h"
#include "jpeg/table_segments.h"

namespace {

// Each table is built as it is read: a damaged definition later in the
// segment leaves the earlier ones in force.
bool parse_huffman_tables(int32_t segment_size, const uint8_t* segment) {
    // One segment may define several tables, so the walk hands them out one at a time until it
    // reports the end or damage. The segment's size bounds the walk.
    huffman_segment_walk walk = start_huffman_segment(segment, size_t(segment_size));
    huffman_table_entry entry;
    for (;;) {
        // Each call refills the same entry, so a table has to be built before the next one is
        // asked for. A second definition with the same class and number goes into the same slot of
        // image.huffman_tables and replaces the first.
        huffman_entry_step step = next_huffman_table(walk, entry);
        if (step == huffman_entry_end) return true;
        if (step == huffman_entry_damaged) return set_conversion_error("size mismatch in dht marker");
        // The converter writes with any table, also one whose counts overflow
        // the code space.
        build_huffman_code(entry.counts, entry.symbols, entry.symbol_count,
                           &image.huffman_tables[entry.table_class][entry.number], nullptr);
    }
}

// Reads the header into image.frame, which parse_scan_header later checks scans against, and then
// spreads its fields over the image's own. A refused header returns before that copying, so
// image_width, component_count and the components keep their former values.
bool parse_frame_header(uint8_t marker, int32_t segment_size, const uint8_t* segment) {
    // Only SOF2 is progressive; SOF0 and SOF1 both count as sequential. This is set before the
    // header is checked, so a refused frame changes it too.
    image.coding_type = marker == marker_sof2 ? coding_progressive : coding_sequential;
    jpeg_frame& frame = image.frame;
    switch (read_frame_header(segment, size_t(segment_size), frame)) {
        case frame_ok: break;
        // The messages quote what the reader stored in the frame before it refused it.
        case frame_precision: return set_conversion_error("%i bit data precision is not supported", frame.precision);
        case frame_too_many_components:
            return set_conversion_error("image has %i components, max 4 are supported", frame.component_count);
        default: return set_conversion_error("size mismatch in sof marker");
    }
    image.image_height = frame.height;
    image.image_width = frame.width;
    image.component_count = frame.component_count;
    for (int32_t i = 0; i < frame.component_count; ++i) {
        const jpeg_component& entry = frame.components[i];
        component_info& component = image.components[i];
        component.component_id = entry.id;
        component.h_sampling = entry.h;
        component.v_sampling = entry.v;
        // The component points at its table instead of copying it, so a DQT segment that comes
        // after the frame still takes effect. Number 3 gives quant_tables[3]; a number of 4 or
        // more gives null, which keeps the index inside the array.
        component.quant_table = entry.quant_table < 4 ? image.quant_tables[entry.quant_table] : nullptr;
    }
    return true;
}

// Reads the header into a local and copies it to the image only once every check has passed, so a
// refused scan leaves the former scan's values in place. The frame must have been read first, as
// the scan is checked against image.frame.
bool parse_scan_header(int32_t segment_size, const uint8_t* segment) {
    jpeg_scan_header scan;
    int32_t slot = 0;
    switch (read_scan_header(segment, size_t(segment_size), image.frame, scan_rules_converter, scan, &slot)) {
        case scan_ok: break;
        case scan_too_short: return set_conversion_error("size mismatch in sos marker");
        case scan_too_many_components:
        // Both faults share a message, whose limit is the frame's component count.
        case scan_more_components_than_frame:
            return set_conversion_error("%i components in scan, only %i are allowed", scan.component_count,
                                image.component_count);
        case scan_no_components: return set_conversion_error("no components in scan");
        case scan_table_number: return set_conversion_error("huffman table number mismatch");
        case scan_spectral_selection: return set_conversion_error("spectral selection parameter out of range");
        case scan_successive_approximation:
            return set_conversion_error("successive approximation parameter out of range");
        default: return set_conversion_error("component id mismatch in start-of-scan");
    }
    image.scan_component_count = scan.component_count;
    for (int32_t j = 0; j < scan.component_count; ++j) {
        // The scan header gives positions in image.components here, not the ids stored in the
        // file. A scan of the third component alone sets scan_components[0] to 2 and gives
        // components[2] its tables.
        int32_t c = scan.components[j];
        image.scan_components[j] = c;
        // The table numbers are kept per component and replaced by each scan that includes it;
        // components outside the scan keep theirs.
        image.components[c].dc_table = scan.dc_table[j];
        image.components[c].ac_table = scan.ac_table[j];
    }
    image.spectral_start = scan.spectral_start;
    image.spectral_end = scan.spectral_end;
    image.approx_high = scan.approx_high;
    image.approx_low = scan.approx_low;
    return true;
}

}  // namespace

// Dispatches on the marker byte that follows FF. False means that set_conversion_error has left a
// message and the conversion cannot go on; true covers segments that were read, skipped or merely
// warned about.
bool parse_segment(uint8_t marker, int32_t segment_size, const uint8_t* segment) {
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2: return parse_frame_header(marker, segment_size, segment);
    case 0xC3: return set_conversion_error("sof3 marker found, image is coded lossless");
    case 0xC4: return parse_huffman_tables(segment_size, segment);
    case 0xC5: return set_conversion_error("sof5 marker found, image is coded diff. sequential");
    case 0xC6: return set_conversion_error("sof6 marker found, image is coded diff. progressive");
    case 0xC7: return set_conversion_error("sof7 marker found, image is coded diff. lossless");
    case 0xC9: return set_conversion_error("sof9 marker found, image is coded arithm. sequential");
    case 0xCA: return set_conversion_error("sof10 marker found, image is coded arithm. progressive");
    case 0xCB: return set_conversion_error("sof11 marker found, image is coded arithm. lossless");
    case 0xCD: return set_conversion_error("sof13 marker found, image is coded arithm. diff. sequential");
    case 0xCE: return set_conversion_error("sof14 marker found, image is coded arithm. diff. progressive");
    case 0xCF: return set_conversion_error("sof15 marker found, image is coded arithm. diff. lossless");
    // Restart markers belong between the coded intervals of a scan and carry no segment, so one
    // that turns up among the header segments is an error.
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xD4: case 0xD5: case 0xD6: case 0xD7: return set_conversion_error("rst marker found out of place");
    case 0xD8: return set_conversion_error("soi marker found out of place");
    case 0xD9: return set_conversion_error("eoi marker found out of place");
    case 0xDA: return parse_scan_header(segment_size, segment);
    case 0xDB:
        // The tables go straight into image.quant_tables, where the components' pointers see them.
        if (!read_quantisation_tables(segment, size_t(segment_size), image.quant_tables)) {
            return set_conversion_error("size mismatch in dqt marker");
        }
        return true;
    case 0xDD:
        if (!read_restart_interval(segment, size_t(segment_size), image.restart_interval)) {
            return set_conversion_error("size mismatch in dri marker");
        }
        return true;
    case 0xDE: return true;  // DHP: kept before a frame that is not differential
    // A comment has no bearing on how the image is decoded, so its content is not read.
    case 0xFE: return true;
    default:
        // Application segments, FF E0 to FF EF, are accepted unread as well.
        if (marker >= 0xE0 && marker <= 0xEF) return true;
        // An unknown marker such as FF F0 raises only a warning, and the conversion continues.
        set_conversion_warning("unknown marker found: FF %2X", unsigned(marker));
        return true;
    }
}
