/*
 * Reads the JPEG segments that steer the coding and stores their contents in the shared `image`
 * state. parse_segment picks the parser by marker; table and restart segments replace what was in
 * force before, while a scan header is checked against the components of the frame header, which
 * therefore has to come first. Fields are stored as they are read, so after a refusal `image` may
 * be partly updated and should not be used for coding.
 */
#include "container/segment_parser.h"

#include "converter/image_state.h"

// Every segment is given as it stands in header_data: 0xFF, marker, two
// length bytes, contents from index 4; segment_size counts all of it.
// DQT and DHT check their contents against segment_size. SOF, SOS and DRI
// refuse a segment too short for the bytes they read, so no read ever leaves
// the segment.

namespace {

bool parse_quantisation_tables(int32_t segment_size, const uint8_t* segment) {
    int32_t pos = 4;
    // One segment may hold several tables. Each takes 1 byte of precision and number plus 64 or
    // 128 bytes of entries, so a segment with one 8-bit table has 4 + 65 = 69 bytes.
    while (pos < segment_size) {
        int32_t precision = segment[pos] >> 4;
        int32_t number = segment[pos] & 15;
        // Each break leaves pos short of segment_size, so a bad table number, a bad precision and
        // a table that is cut off all end in the one error after the loop.
        if (precision >= 2 || number >= 4) break;
        int32_t entry_size = precision == 0 ? 1 : 2;
        if (segment_size - (pos + 1) < 64 * entry_size) break;
        const uint8_t* entries = segment + pos + 1;
        for (int32_t i = 0; i < 64; ++i) {
            // 16-bit entries come high byte first. The entries keep the order they have in the
            // segment.
            image.quant_tables[number][i] = entry_size == 1
                ? entries[i]
                : uint16_t(entries[2 * i] << 8 | entries[2 * i + 1]);
        }
        pos += 1 + 64 * entry_size;
    }
    if (pos != segment_size) return report_error("size mismatch in dqt marker");
    return true;
}

// Canonical codes of ITU-T T.81 Annex C from the 16 counts and the symbol list.
void assign_codes(huffman_table& table, const uint8_t* counts, const uint8_t* symbols) {
    // Symbols the table doesn't name keep length 0, which marks them as having no code; the search
    // for max_eob_run below depends on it.
    for (int32_t s = 0; s < 256; ++s) {
        table.code[s] = 0;
        table.code_length[s] = 0;
    }
    uint32_t code = 0;
    int32_t next = 0;
    // Codes of one length count up, and the shift moves on to the next length. With one code of 2
    // bits and two of 3 bits, the codes are 00, 010 and 011, and 4-bit codes would start at 1000.
    for (int32_t length = 1; length <= 16; ++length) {
        for (int32_t i = 0; i < counts[length - 1]; ++i) {
            uint8_t symbol = symbols[next++];
            table.code[symbol] = uint16_t(code);
            table.code_length[symbol] = uint16_t(length);
            ++code;
        }
        code <<= 1;
    }
    table.max_eob_run = 0;
    // Symbol r × 16 is an end-of-band run with r extra bits, reaching up to 2^(r+1) - 1 blocks. If
    // 0x40 is the highest one present, the limit is 31. The search starts at 14 because 0xF0
    // stands for sixteen zeros, not a run of blocks; with no such symbol the limit stays 0.
    for (int32_t r = 14; r >= 0; --r) {
        if (table.code_length[r * 16] != 0) {
            table.max_eob_run = uint16_t((1u << (r + 1)) - 1);
            break;
        }
    }
}

bool parse_huffman_tables(int32_t segment_size, const uint8_t* segment) {
    int32_t pos = 4;
    while (pos < segment_size) {
        int32_t table_class = segment[pos] >> 4;
        int32_t number = segment[pos] & 15;
        if (table_class >= 2 || number >= 4) break;
        // The class and number byte and the 16 counts must be inside the segment before the counts
        // can be added up.
        if (segment_size - pos < 17) break;
        const uint8_t* counts = segment + pos + 1;
        int32_t symbol_count = 0;
        for (int32_t i = 0; i < 16; ++i) symbol_count += counts[i];
        // assign_codes takes exactly symbol_count symbols without checking, so their presence is
        // settled here. A table of 12 symbols alone in its segment makes 4 + 17 + 12 = 33 bytes.
        if (segment_size - (pos + 17) < symbol_count) break;
        assign_codes(image.huffman_tables[table_class][number], counts, segment + pos + 17);
        pos += 17 + symbol_count;
    }
    if (pos != segment_size) return report_error("size mismatch in dht marker");
    return true;
}

bool parse_frame_header(uint8_t marker, int32_t segment_size, const uint8_t* segment) {
    image.coding_type = marker == 0xC2 ? coding_progressive : coding_sequential;
    // Covers the fixed fields up to the component count at index 9; the second size check covers
    // the 3-byte entries once their number is known, 19 bytes in all for three components.
    if (segment_size < 10) return report_error("size mismatch in sof marker");
    int32_t precision = segment[4];
    if (precision != 8) return report_error("%i bit data precision is not supported", precision);
    // Both sizes come high byte first: 0x04 0x38 is 4 × 256 + 56 = 1080.
    image.image_height = segment[5] * 256 + segment[6];
    image.image_width = segment[7] * 256 + segment[8];
    int32_t count = segment[9];
    image.component_count = count;
    if (count > 4) return report_error("image has %i components, max 4 are supported", count);
    if (segment_size < 10 + 3 * count) return report_error("size mismatch in sof marker");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = segment + 10 + 3 * i;
        component_info& component = image.components[i];
        component.component_id = entry[0];
        component.h_sampling = entry[1] >> 4;
        component.v_sampling = entry[1] & 15;
        // Points into the shared tables rather than copying, so a table defined after the frame
        // header still reaches the component. A table number above 3 is not refused here but
        // leaves a null pointer.
        component.quant_table = entry[2] < 4 ? image.quant_tables[entry[2]] : nullptr;
    }
    return true;
}

bool parse_scan_header(int32_t segment_size, const uint8_t* segment) {
    if (segment_size < 5) return report_error("size mismatch in sos marker");
    int32_t count = segment[4];
    image.scan_component_count = count;
    if (count > image.component_count) {
        return report_error("%i components in scan, only %i are allowed", count, image.component_count);
    }
    // A scan must name at least one component; without one the encoder would
    // work on scan_components left over from an earlier image.
    if (count == 0) return report_error("no components in scan");
    // Counts the two bytes of each component and the three closing bytes: 14 bytes for three
    // components. The loop and the reads after it rely on this.
    if (segment_size < 8 + 2 * count) return report_error("size mismatch in sos marker");
    int32_t pos = 5;
    for (int32_t j = 0; j < count; ++j) {
        int32_t found = -1;
        // The scan names components by id, and the first match in frame order is taken.
        // scan_components stores that index, not the id.
        for (int32_t t = 0; t < image.component_count; ++t) {
            if (image.components[t].component_id == segment[pos]) {
                found = t;
                break;
            }
        }
        if (found < 0) return report_error("component id mismatch in start-of-scan");
        image.scan_components[j] = found;
        component_info& component = image.components[found];
        component.dc_table = segment[pos + 1] >> 4;
        component.ac_table = segment[pos + 1] & 15;
        // There are four tables of each class, as parse_huffman_tables accepts numbers 0 to 3
        // only. Whether the table has been defined is not checked here.
        if (component.dc_table > 3 || component.ac_table > 3) {
            return report_error("huffman table number mismatch");
        }
        pos += 2;
    }
    image.spectral_start = segment[pos];
    image.spectral_end = segment[pos + 1];
    image.approx_high = segment[pos + 2] >> 4;
    image.approx_low = segment[pos + 2] & 15;
    // Both ends are positions in a block of 64 coefficients, so 0 to 63 is a full sequential scan
    // and 0 to 0 a DC scan.
    if (image.spectral_start > image.spectral_end || image.spectral_start > 63 ||
        image.spectral_end > 63) {
        return report_error("spectral selection parameter out of range");
    }
    if (image.approx_high >= 12 || image.approx_low >= 12) {
        return report_error("successive approximation parameter out of range");
    }
    return true;
}

bool parse_restart_interval(int32_t segment_size, const uint8_t* segment) {
    if (segment_size < 6) return report_error("size mismatch in dri marker");
    // Stays in force for the scans that follow until another DRI segment replaces it; 0 turns
    // restarts off.
    image.restart_interval = segment[4] * 256 + segment[5];
    return true;
}

}  // namespace

// Coding processes that are not supported are refused by name, as are markers that carry no length
// and so cannot head a segment. Comments and APP segments pass unread, and an unknown marker only
// brings a warning, so the file is still processed.
bool parse_segment(uint8_t marker, int32_t segment_size, const uint8_t* segment) {
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2: return parse_frame_header(marker, segment_size, segment);
    case 0xC3: return report_error("sof3 marker found, image is coded lossless");
    case 0xC4: return parse_huffman_tables(segment_size, segment);
    case 0xC5: return report_error("sof5 marker found, image is coded diff. sequential");
    case 0xC6: return report_error("sof6 marker found, image is coded diff. progressive");
    case 0xC7: return report_error("sof7 marker found, image is coded diff. lossless");
    case 0xC9: return report_error("sof9 marker found, image is coded arithm. sequential");
    case 0xCA: return report_error("sof10 marker found, image is coded arithm. progressive");
    case 0xCB: return report_error("sof11 marker found, image is coded arithm. lossless");
    case 0xCD: return report_error("sof13 marker found, image is coded arithm. diff. sequential");
    case 0xCE: return report_error("sof14 marker found, image is coded arithm. diff. progressive");
    case 0xCF: return report_error("sof15 marker found, image is coded arithm. diff. lossless");
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xD4: case 0xD5: case 0xD6: case 0xD7: return report_error("rst marker found out of place");
    case 0xD8: return report_error("soi marker found out of place");
    case 0xD9: return report_error("eoi marker found out of place");
    case 0xDA: return parse_scan_header(segment_size, segment);
    case 0xDB: return parse_quantisation_tables(segment_size, segment);
    case 0xDD: return parse_restart_interval(segment_size, segment);
    case 0xFE: return true;
    default:
        if (marker >= 0xE0 && marker <= 0xEF) return true;
        report_warning("unknown marker found: FF %2X", unsigned(marker));
        return true;
    }
}
