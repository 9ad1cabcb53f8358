/*
 * Builds a container_view of pointers and numbers over the container's bytes, without copying the
 * coefficients. One routine, read_view, serves whole containers and skeletons alike; only the walk
 * it is given differs. The order of reading matters: the header yields the frame, the frame's
 * block counts give the length of the coefficient arrays, and the header's segment and scan counts
 * later bound the indices in the recorded facts. The first fault ends the reading with a refusal,
 * and the view may then be partly filled, so it should be used only after a true result. The data
 * must outlive the view.
 */
#include "container/container_view.h"

#include <cstring>

#include "container/container_format.h"
#include "container/container_parser.h"
#include "jpeg/marker_segments.h"
#include "jpeg/table_segments.h"

bool looks_like_container(const uint8_t* data, size_t size) {
    // The size is tested first, so the version and tag bytes are read only when they are there.
    // The signature bytes are not compared.
    return size >= container_prefix_size && data[2] == container_version &&
           (tag_is(data + 3, tag_header) || tag_is(data + 3, tag_whole_file));
}

namespace {

bool read_whole_file(container_walk& walk, container_view& view, pack_report& report) {
    // The result can be ignored because read_view comes here only after is_whole_file_container
    // has seen this tag.
    take_tag(walk, tag_whole_file);
    block_fault fault = take_block(walk, view.file, view.file_size);
    if (fault != block_ok) return refuse(report, problem_damaged, "the container ends inside the kept file");
    // Nothing may follow the file, not even the one or two stray bytes that an ordinary container
    // may end with.
    if (bytes_left(walk) != 0) return refuse(report, problem_damaged, "the container holds data after the kept file");
    view.whole_file = true;
    return true;
}

// Reads one block of recorded facts; each kind may stand once.
bool read_fact(trailing_tag tag, const uint8_t* bytes, size_t length, container_view& view, pack_report& report) {
    recorded_facts& facts = view.facts;
    switch (tag) {
        case trailing_eob_rule:
            if (facts.eob_rule) return refuse(report, problem_damaged, "the container holds two end-of-band rules");
            if (length != 1 || bytes[0] != eob_rule_correction_bit_limit) {
                return refuse(report, problem_damaged, "the container names an unknown end-of-band rule");
            }
            facts.eob_rule = bytes[0];
            return true;
        case trailing_gaps:
            // The limit is one more than the number of segments, as there is one more place around
            // the segments than there are segments: with 5 segments, indices 0 to 5 are accepted.
            // An empty gap is refused.
            if (!facts.gaps.empty() ||
                read_pieces(bytes, length, uint32_t(view.header_segments) + 1, false, &facts.gaps) != piece_end) {
                return refuse(report, problem_damaged, "the container's bytes between segments are damaged");
            }
            return true;
        case trailing_raw_scans:
            // Indices count the scan headers from 0, so with 3 scans the highest accepted index is
            // 2. Unlike a gap, a raw scan may be empty.
            if (!facts.raw_scans.empty() ||
                read_pieces(bytes, length, uint32_t(view.header_scans), true, &facts.raw_scans) != piece_end) {
                return refuse(report, problem_damaged, "the container's raw scans are damaged");
            }
            return true;
        case trailing_cut:
            if (facts.has_cut || !read_cut(bytes, length, facts.cut)) {
                return refuse(report, problem_damaged, "the container's cut is damaged");
            }
            facts.has_cut = true;
            return true;
        default: return refuse(report, problem_damaged, "the container holds unknown data");
    }
}

}  // namespace

namespace {

// The walk is passed by value, so the caller's position does not move. Header segments are handled
// in the same pass that counts them, and both counts are final before any recorded fact is read.
bool read_view(container_walk walk, container_view& view, pack_report& report) {
    view = container_view{};
    // Zero would be a possible stored byte, so -1 stands for none until the padding byte has been
    // read.
    view.padding_bit = -1;
    if (!take_version(walk, view.version)) return refuse(report, problem_damaged, "the container is too short");
    if (view.version != container_version) {
        return refuse(report, problem_damaged, "the container has version %d, not %d", view.version,
                      container_version);
    }
    if (is_whole_file_container(walk)) return read_whole_file(walk, view, report);
    bool have_tag = take_tag(walk, tag_header);
    block_fault header_fault = take_block(walk, view.header, view.header_size);
    // A wrong tag is reported as a missing header even if the length read after it also runs past
    // the end, because this test comes before the one for block_cut.
    if (!have_tag || header_fault == block_no_length) {
        return refuse(report, problem_damaged, "the container has no header");
    }
    if (header_fault == block_cut) return refuse(report, problem_damaged, "the container ends inside its header");
    bool have_frame = false;
    segment_walk segments = start_segment_walk(view.header, view.header_size);
    marker_segment segment;
    for (;;) {
        segment_step step = next_marker_segment(segments, segment);
        if (step == segment_end) break;
        // Stricter than the converter: every segment starts with 0xFF and
        // has a length of at least 2.
        if (step == segment_cut_off || segment.bytes[0] != 0xFF || segment.size < 4) {
            return refuse(report, problem_damaged, "the container's header is damaged");
        }
        ++view.header_segments;
        if (segment.marker == marker_sos) ++view.header_scans;
        // A damaged table segment is the converter's to refuse; the view
        // keeps the tables read before the damage.
        if (segment.marker == marker_dqt) read_quantisation_tables(segment.bytes, segment.size, view.quant_tables);
        // Only the first frame header is read and checked; later ones are just counted as
        // segments.
        if (is_frame_marker(segment.marker) && !have_frame) {
            if (!read_container_frame(segment.bytes, segment.size, view.frame, report)) return false;
            have_frame = true;
        }
    }
    if (!have_frame) return refuse(report, problem_damaged, "the container's header has no frame header");
    for (int32_t c = 0; c < view.frame.component_count; ++c) {
        bool has_index = false;
        // The index byte must be present, but its value is not compared with c; components are
        // taken in the frame's order.
        if (!take_component_tag(walk, has_index) || !has_index) {
            return refuse(report, problem_damaged, "the container has no coefficients for component %d", c + 1);
        }
        int64_t block_count = view.frame.components[c].block_count;
        // A skeleton cannot fail here, since take_arrays reports the full size for it without
        // moving the position.
        if (take_arrays(walk, block_count, view.arrays[c]) < 128 * size_t(block_count)) {
            return refuse(report, problem_damaged, "the container ends inside the coefficients of component %d",
                          c + 1);
        }
    }
    if (!take_tag(walk, tag_padding)) return refuse(report, problem_damaged, "the container has no padding bit");
    // A container that ends right after the tag is accepted and keeps -1 here; the loop below then
    // finds nothing more.
    view.padding_bit = take_padding_byte(walk);
    // Kept before the loop moves the position, so that the range covers all the bytes after the
    // padding byte, including a short remainder that forms no tag.
    view.tags = walk.data + walk.position;
    view.tags_size = bytes_left(walk);
    for (;;) {
        trailing_tag tag = take_trailing_tag(walk);
        // One or two bytes left over also end the loop with success, as they are too few for a
        // tag.
        if (tag == trailing_end) return true;
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        // The block is taken before its tag is judged, so an unknown tag with a cut-off block is
        // reported as cut off and not as unknown data.
        block_fault fault = take_block(walk, bytes, length);
        if (fault == block_no_length) return refuse(report, problem_damaged, "the container ends inside a length");
        if (fault == block_cut) return refuse(report, problem_damaged, "the container ends inside a block");
        if (tag == trailing_extra_restarts) {
            view.extra_restart_markers = bytes;
            view.extra_restart_length = length;
        } else if (tag == trailing_bytes) {
            view.trailing = bytes;
            view.trailing_size = length;
        } else if (!read_fact(tag, bytes, length, view, report)) {
            return false;
        }
    }
}

}  // namespace

bool read_container_view(const uint8_t* data, size_t size, container_view& view, pack_report& report) {
    return read_view(start_container_walk(data, size), view, report);
}

bool read_skeleton_view(const uint8_t* skeleton, size_t size, container_view& view, pack_report& report) {
    return read_view(start_skeleton_walk(skeleton, size), view, report);
}

// Does no range checks: c must be below the component count, k below 64 and b below the
// component's block count. The view must come from a full container, because in a skeleton the
// pointer leads to whatever follows the cut.
int16_t container_coefficient(const container_view& view, int32_t c, int32_t k, int64_t b) {
    size_t count = size_t(view.frame.components[c].block_count);
    // Values are grouped by coefficient and not by block. With 10 blocks, coefficient 3 of block 4
    // is value 3 × 10 + 4 = 34, at byte 68.
    const uint8_t* p = view.arrays[c] + 2 * (size_t(k) * count + size_t(b));
    // Joining the bytes by hand gives the same value on any byte order and needs no alignment. The
    // bytes FE FF make 0xFFFE, which is -2.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
