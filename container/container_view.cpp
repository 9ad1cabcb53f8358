/*
 * Checks a whole container in one pass and records where its parts lie, copying no coefficients.
 * The header's segments come first, because the frame header among them gives the block counts
 * that size every coefficient array after it. From there pos moves through components, padding and
 * trailing blocks, and each length is compared with size - pos before pos advances, so the
 * unsigned subtraction cannot wrap. The view points into data, which must outlive it.
 */
#include "container/container_view.h"

#include <cstring>

#include "container/container_format.h"
#include "jpeg/marker_segments.h"
#include "jpeg/table_segments.h"

bool looks_like_container(const uint8_t* data, size_t size) {
    // The size test comes first, as it covers the reads of data[2] and the tag.
    return size >= container_prefix_size && data[2] == container_version && tag_is(data + 3, tag_header);
}

bool read_container_view(const uint8_t* data, size_t size, container_view& view, pack_report& report) {
    view = container_view{};
    // Stays -1 when the padding byte is missing, which no stored byte (0 to 255) can equal.
    view.padding_bit = -1;
    if (size < 3) return refuse(report, problem_damaged, "the container is too short");
    view.version = data[2];
    if (view.version != container_version) {
        return refuse(report, problem_damaged, "the container has version %d, not %d", view.version,
                      container_version);
    }
    if (size < container_prefix_size || !tag_is(data + 3, tag_header)) {
        return refuse(report, problem_damaged, "the container has no header");
    }
    view.header_size = get_u32_le(data + 6);
    // The prefix check above keeps this subtraction from wrapping.
    if (view.header_size > size - container_prefix_size) {
        return refuse(report, problem_damaged, "the container ends inside its header");
    }
    view.header = data + container_prefix_size;
    bool have_frame = false;
    segment_walk walk = start_segment_walk(view.header, view.header_size);
    marker_segment segment;
    for (;;) {
        segment_step step = next_marker_segment(walk, segment);
        if (step == segment_end) break;
        // Stricter than the converter: every segment starts with 0xFF and
        // has a length of at least 2.
        if (step == segment_cut_off || segment.bytes[0] != 0xFF || segment.size < 4) {
            return refuse(report, problem_damaged, "the container's header is damaged");
        }
        // A damaged table segment is the converter's to refuse; the view
        // keeps the tables read before the damage.
        if (segment.marker == 0xDB) read_quantisation_tables(segment.bytes, segment.size, view.quant_tables);
        // Only the first frame header counts; later ones are passed over.
        if (is_frame_marker(segment.marker) && !have_frame) {
            if (!read_container_frame(segment.bytes, segment.size, view.frame, report)) return false;
            have_frame = true;
        }
    }
    if (!have_frame) return refuse(report, problem_damaged, "the container's header has no frame header");
    size_t pos = container_prefix_size + view.header_size;
    for (int32_t c = 0; c < view.frame.component_count; ++c) {
        // 64 arrays of two-byte values, so a component of 100 blocks takes 12800 bytes.
        size_t array_bytes = 64 * 2 * size_t(view.frame.components[c].block_count);
        // Four bytes are the tag and the byte after it, which is skipped unexamined.
        if (size - pos < 4 || !tag_is(data + pos, tag_component)) {
            return refuse(report, problem_damaged, "the container has no coefficients for component %d", c + 1);
        }
        pos += 4;
        if (size - pos < array_bytes) {
            return refuse(report, problem_damaged, "the container ends inside the coefficients of component %d",
                          c + 1);
        }
        view.arrays[c] = data + pos;
        pos += array_bytes;
    }
    if (size - pos < 3 || !tag_is(data + pos, tag_padding)) {
        return refuse(report, problem_damaged, "the container has no padding bit");
    }
    pos += 3;
    // A container that ends right after the tag is accepted.
    if (pos == size) return true;
    view.padding_bit = data[pos++];
    // One or two bytes left at the end are ignored.
    while (size - pos >= 3) {
        const uint8_t* tag = data + pos;
        pos += 3;
        if (size - pos < 4) return refuse(report, problem_damaged, "the container ends inside a length");
        size_t length = get_u32_le(data + pos);
        pos += 4;
        if (length > size - pos) return refuse(report, problem_damaged, "the container ends inside a block");
        if (tag_is(tag, tag_extra_restarts)) {
            // A later block with the same tag replaces the earlier one.
            view.extra_restart_markers = data + pos;
            view.extra_restart_length = length;
        } else if (tag_is(tag, tag_trailing)) {
            view.trailing = data + pos;
            view.trailing_size = length;
        } else {
            return refuse(report, problem_damaged, "the container holds unknown data");
        }
        pos += length;
    }
    return true;
}

int16_t container_coefficient(const container_view& view, int32_t c, int32_t k, int64_t b) {
    size_t count = size_t(view.frame.components[c].block_count);
    // Values lie array by array, not block by block: with 100 blocks, k = 2 and b = 5 give value
    // 205, at byte 410. The indices are not checked here.
    const uint8_t* p = view.arrays[c] + 2 * (size_t(k) * count + size_t(b));
    // Joining single bytes needs no alignment and gives the same value on any byte order.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
