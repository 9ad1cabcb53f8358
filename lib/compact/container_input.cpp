#include "compact/container_input.h"

#include "container/container_view.h"

namespace {

bool take_view(const container_view& view, container_coefficients& out, const char** reason) {
    if (view.whole_file) {
        out.whole_file = true;
        return true;
    }
    const jpeg_frame& frame = view.frame;
    out.image.model = compact_model_counting;  // the compact file says which model its bands are coded with
    out.image.component_count = frame.component_count;
    out.image.mcus_per_row = frame.mcus_per_row;
    out.image.mcu_rows = frame.mcu_rows;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        const jpeg_component& from = frame.components[c];
        compact_component& to = out.image.components[c];
        to.h = from.h;
        to.v = from.v;
        to.blocks_per_row = from.blocks_per_row;
        to.block_rows = from.block_rows;
        to.used_blocks_per_row = from.used_blocks_per_row;
        to.used_block_rows = from.used_block_rows;
        // The model scales predictions by the quantiser; a table the header
        // never defines (or an entry of 0) counts as ones.
        const uint16_t* table = view.quant_tables[from.quant_table & 3];
        for (int k = 0; k < 64; ++k) to.quant[k] = table[k] ? table[k] : 1;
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

// The view of a container, or of a skeleton, taken as what the codec codes.
bool read_coefficients(const uint8_t* data, size_t size, bool skeleton, container_coefficients& out,
                       const char** reason) {
    out = container_coefficients{};
    container_view view;
    pack_report report;
    clear_report(report);
    if (skeleton ? !read_skeleton_view(data, size, view, report) : !read_container_view(data, size, view, report)) {
        *reason = "the bytes are no complete coefficient container";
        return false;
    }
    return take_view(view, out, reason);
}

}  // namespace

bool read_container_coefficients(const uint8_t* data, size_t size, container_coefficients& out,
                                 const char** reason) {
    return read_coefficients(data, size, false, out, reason);
}

bool read_skeleton_coefficients(const uint8_t* skeleton, size_t size, container_coefficients& out,
                                const char** reason) {
    return read_coefficients(skeleton, size, true, out, reason);
}
