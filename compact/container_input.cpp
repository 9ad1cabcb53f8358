/*
 * Turns the bytes of a coefficient container into the image description that the coder works from.
 * The container is parsed first, then its header is walked for quantisation tables, and each
 * component's grid sizes, table and coefficient array are gathered in one result. The assembled
 * image is checked last, so a caller may use the result only after a return of true.
 */
#include "compact/container_input.h"

#include "packer/container_view.h"

namespace {

// The quantisation tables in force at the first scan: the last definition of
// each table before the first SOS (ITU-T T.81 B.2.4.1), entries in zigzag
// order as the segment stores them.
void read_quantisation_tables(const uint8_t* header, size_t size, uint16_t tables[4][64]) {
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < 64; ++k) tables[t][k] = 1;
    }
    // Both tests keep pos within size, so size - pos cannot wrap; segment_size is at least 2, so
    // the walk always advances.
    for (size_t pos = 0; size - pos >= 4;) {
        uint8_t marker = header[pos + 1];
        // The length field counts itself but not the two marker bytes: 00 43 gives 67 + 2 = 69,
        // which is 4 bytes of marker and length plus one 65-byte table.
        size_t segment_size = size_t(header[pos + 2]) * 256 + header[pos + 3] + 2;
        if (marker == 0xDA || segment_size > size - pos) return;
        if (marker == 0xDB) {
            for (size_t p = pos + 4; p < pos + segment_size;) {
                int precision = header[p] >> 4;
                int number = header[p] & 15;
                size_t entry_size = precision == 0 ? 1 : 2;
                // A bad or cut-off table ends only this segment: tables already read stay, and the
                // walk goes on with the next segment.
                if (precision > 1 || number > 3 || pos + segment_size - (p + 1) < 64 * entry_size) break;
                for (int k = 0; k < 64; ++k) {
                    const uint8_t* e = header + p + 1 + k * entry_size;
                    uint16_t q = entry_size == 1 ? e[0] : uint16_t(e[0] << 8 | e[1]);
                    // With the initial ones, this keeps every entry at least 1.
                    tables[number][k] = q ? q : 1;
                }
                p += 1 + 64 * entry_size;
            }
        }
        pos += segment_size;
    }
}

}  // namespace

bool read_container_coefficients(const uint8_t* data, size_t size, container_coefficients& out,
                                 const char** reason) {
    out = container_coefficients{};
    container_view view;
    pack_report report;
    clear_report(report);
    if (!read_container_view(data, size, view, report)) {
        *reason = "the bytes are no complete coefficient container";
        return false;
    }
    uint16_t tables[4][64];
    read_quantisation_tables(view.header, view.header_size, tables);
    const frame_info& frame = view.frame;
    out.image.component_count = frame.component_count;
    out.image.mcus_per_row = frame.mcus_per_row;
    out.image.mcu_rows = frame.mcu_rows;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        const frame_component& from = frame.components[c];
        compact_component& to = out.image.components[c];
        to.h = from.h;
        to.v = from.v;
        to.blocks_per_row = from.blocks_per_row;
        to.block_rows = from.block_rows;
        to.used_blocks_per_row = from.used_blocks_per_row;
        to.used_block_rows = from.used_block_rows;
        // The mask keeps the index within the four tables.
        for (int k = 0; k < 64; ++k) to.quant[k] = tables[from.quant_table & 3][k];
        out.arrays[c] = view.arrays[c];
    }
    out.header = view.header;
    out.header_size = view.header_size;
    out.trailing = view.trailing;
    out.trailing_size = view.trailing_size;
    if (!check_compact_image(out.image)) {
        *reason = "the container's block grids do not fit its MCU grid";
        return false;
    }
    return true;
}
