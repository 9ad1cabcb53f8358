#include "image/image_geometry.h"

#include "base/memory_limit.h"
#include "image/header_segments.h"
#include "image/image_state.h"
#include "jpeg/frame_header.h"

namespace {

// No container can hold more coefficient data than the largest container, so
// a header that asks for more is refused: every block position and value
// index then fits in 32 bits.
constexpr int64_t max_coefficient_bytes = largest_container_size;

// First walk over the header. Refusing a cut-off segment here keeps the
// later walks over an accepted header inside it. It counts the segments and
// scans that the recorded facts name.
bool parse_header_segments(image_state& image, status_record& verdict) {
    return walk_header_segments(image, verdict, [&](const marker_segment& segment) {
        ++image.header_segment_count;
        if (segment.marker == marker_sos) ++image.header_scan_count;
        return taken_by_the_scan_encoder(segment.marker) ||
               parse_image_segment(image, verdict, segment.marker, int32_t(segment.size), segment.bytes);
    });
}

bool frame_is_complete(const image_state& image, status_record& verdict) {
    if (image.component_count == 0) return fail(verdict, status_damaged, "header contains incomplete information");
    for (int32_t i = 0; i < image.component_count; ++i) {
        const component_info& component = image.components[i];
        if (component.h_sampling == 0 || component.v_sampling == 0 || !component.quant_table ||
            component.quant_table[0] == 0 || image.coding_type == coding_none) {
            return fail(verdict, status_damaged, "header information is incomplete");
        }
    }
    // A frame without lines or samples has no blocks, and the scan encoder
    // always codes a scan's first block.
    if (image.image_width == 0 || image.image_height == 0) {
        return fail(verdict, status_damaged, "header information is incomplete");
    }
    return true;
}

}  // namespace

bool setup_image(image_state& image, status_record& verdict) {
    if (!parse_header_segments(image, verdict) || !frame_is_complete(image, verdict)) return false;

    // Sampling factors are 1 to 15 here, so the grid fits in 32 bits; block
    // counts are checked before they are stored.
    jpeg_frame& frame = image.frame;
    set_block_geometry(frame);
    image.max_v_sampling = frame.max_v;
    image.max_h_sampling = frame.max_h;
    image.mcu_rows = frame.mcu_rows;
    image.mcus_per_row = frame.mcus_per_row;
    image.mcu_count = int32_t(frame.mcu_count);

    int64_t total_bytes = 0;
    for (int32_t i = 0; i < image.component_count; ++i) {
        const jpeg_component& grid = frame.components[i];
        component_info& component = image.components[i];
        total_bytes += grid.block_count * 64 * 2;
        if (total_bytes > max_coefficient_bytes) {
            return fail(verdict, status_too_large, "the frame needs more coefficient data than a container can hold");
        }
        component.blocks_per_mcu = grid.h * grid.v;
        component.block_rows = grid.block_rows;
        component.blocks_per_row = grid.blocks_per_row;
        component.block_count = int32_t(grid.block_count);
        component.used_block_rows = grid.used_block_rows;
        component.used_blocks_per_row = grid.used_blocks_per_row;
    }

    return true;
}
