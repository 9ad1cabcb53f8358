// The converter's reading of a container: the container's steps are read
// with container/'s parser, into the converter's state and with the
// converter's messages. Nothing is copied: the state points into the
// container's bytes. It takes what a damaged container still holds: cut-off
// coefficient arrays keep the values that are there, the padding byte may be
// missing, and a later block of extra restart markers or trailing bytes
// replaces an earlier one. The recorded facts are taken strictly: each block
// once, every piece checked against the header, and a fault in them (or
// after them) gives no file at all.
#include "image/container_input.h"

#include "container/container_format.h"
#include "container/container_parser.h"
#include "image/image_geometry.h"
#include "image/image_state.h"

namespace {

// A block's length and bytes, taken where they lie. A length that promises
// more bytes than the container has left cannot belong to a complete block
// and is refused.
bool read_block(status_record& verdict, container_walk& walk, const uint8_t** stored, int32_t* stored_size) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (take_block(walk, bytes, length) != block_ok) return fail(verdict, status_damaged, "unexpected end of file");
    *stored = bytes;
    *stored_size = int32_t(length);
    return true;
}

// Takes the arrays of component c where they lie; when they are cut off it
// keeps the values that are there (and the low byte of a value cut in half)
// and fails.
bool read_component_arrays(image_state& image, status_record& verdict, container_walk& walk, int32_t c) {
    bool has_index = false;
    if (!take_component_tag(walk, has_index)) return fail(verdict, status_damaged, "CMP%i marker not found", c);
    int32_t count = image.components[c].block_count;
    const uint8_t* arrays = nullptr;
    size_t available = take_arrays(walk, count, arrays);
    coefficient_arrays& stored = image.coefficients[c];
    if (walk.arrays_elsewhere) {
        // A feed hands the values over band by band; until then none is held.
        stored = coefficient_arrays{nullptr, 0, -1};
        return true;
    }
    stored.base = arrays;
    stored.present = int64_t(available / 2);
    stored.partial_byte = available % 2 ? arrays[available - 1] : -1;
    if (available < 128 * size_t(count)) return fail(verdict, status_damaged, "unexpected end of file");
    return true;
}

// A fault in the recorded facts: the container is refused as a whole, with
// no salvaged output, since a file rebuilt without its facts would be wrong.
bool fact_error(image_state& image, status_record& verdict, const char* message) {
    image.arrays_ready = 0;
    return fail(verdict, status_damaged, "%s", message);
}

// Takes a block of recorded facts; each may stand once.
bool read_fact_block(image_state& image, status_record& verdict, container_walk& walk, const uint8_t** stored, int32_t* stored_size) {
    if (*stored) return fact_error(image, verdict, "a block of recorded facts stands twice");
    return read_block(verdict, walk, stored, stored_size);
}

bool any_facts(const image_state& image) { return image.eob_rule || image.gap_data || image.raw_scan_data || image.cut_data; }

bool read_eob_rule(image_state& image, status_record& verdict, container_walk& walk) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (take_block(walk, bytes, length) != block_ok) return fact_error(image, verdict, "unexpected end of file");
    if (image.eob_rule) return fact_error(image, verdict, "a block of recorded facts stands twice");
    if (length != 1 || bytes[0] != eob_rule_correction_bit_limit) return fact_error(image, verdict, "unknown end-of-band rule");
    image.eob_rule = bytes[0];
    return true;
}

// Checks the recorded facts against the header, once all are read: gaps
// before existing segments (or the end of the image), raw scans of existing
// scans, a cut block with its two numbers.
bool check_facts(image_state& image, status_record& verdict) {
    if (read_pieces(image.gap_data, size_t(image.gap_size), uint32_t(image.header_segment_count) + 1, false,
                    nullptr) != piece_end) {
        return fact_error(image, verdict, "bytes between segments are damaged");
    }
    if (read_pieces(image.raw_scan_data, size_t(image.raw_scan_size), uint32_t(image.header_scan_count), true,
                    nullptr) != piece_end) {
        return fact_error(image, verdict, "raw scans are damaged");
    }
    if (image.cut_data) {
        if (!read_cut(image.cut_data, size_t(image.cut_size), image.cut)) return fact_error(image, verdict, "the cut is damaged");
        image.has_cut = 1;
    }
    return true;
}

// The blocks after the padding byte: extra restart markers, trailing bytes
// and the recorded facts, until the container ends.
bool read_trailing_blocks(image_state& image, status_record& verdict, container_walk& walk) {
    for (;;) {
        switch (take_trailing_tag(walk)) {
            case trailing_end: return true;
            case trailing_extra_restarts:
                if (!read_block(verdict, walk, &image.extra_rst_counts, &image.extra_rst_length)) return false;
                break;
            case trailing_bytes:
                if (!read_block(verdict, walk, &image.trailing_data, &image.trailing_size)) return false;
                break;
            case trailing_eob_rule:
                if (!read_eob_rule(image, verdict, walk)) return false;
                break;
            case trailing_gaps:
                if (!read_fact_block(image, verdict, walk, &image.gap_data, &image.gap_size)) return false;
                break;
            case trailing_raw_scans:
                if (!read_fact_block(image, verdict, walk, &image.raw_scan_data, &image.raw_scan_size)) return false;
                break;
            case trailing_cut:
                if (!read_fact_block(image, verdict, walk, &image.cut_data, &image.cut_size)) return false;
                break;
            case trailing_unknown: return fail(verdict, status_damaged, "unknown data found");
        }
    }
}

// A whole-file container: "JPG", its length and the file, nothing after.
bool read_whole_file(image_state& image, status_record& verdict, container_walk& walk) {
    take_tag(walk, tag_whole_file);
    if (!read_block(verdict, walk, &image.whole_file, &image.whole_file_size)) return false;
    if (bytes_left(walk) != 0) return fail(verdict, status_damaged, "unknown data found");
    return true;
}

}  // namespace

namespace {

bool read_walk(image_state& image, status_record& verdict, container_walk& walk) {
    image.arrays_ready = 0;

    // A container that ends before its version byte cannot be read at all.
    int32_t version = 0;
    if (!take_version(walk, version)) return fail(verdict, status_damaged, "unexpected end of file");
    if (version != container_version) {
        // Told as the signed byte it is stored in.
        int32_t told = int8_t(version);
        return fail(verdict, status_unsupported, "incompatible file, use qex v%i.%i", told / 10, told % 10);
    }
    if (is_whole_file_container(walk)) return read_whole_file(image, verdict, walk);
    if (!take_tag(walk, tag_header)) return fail(verdict, status_damaged, "HDR marker not found");
    if (!read_block(verdict, walk, &image.header_data, &image.header_size)) return false;

    if (!setup_image(image, verdict)) return false;
    image.arrays_ready = 1;

    for (int32_t c = 0; c < image.component_count; ++c) {
        if (!read_component_arrays(image, verdict, walk, c)) return false;
    }

    if (!take_tag(walk, tag_padding)) return fail(verdict, status_damaged, "PAD marker not found");
    int32_t padding = take_padding_byte(walk);
    if (padding >= 0) image.padding_bit = uint8_t(padding);

    if (!read_trailing_blocks(image, verdict, walk)) {
        // Salvage stays for the blocks that a plain container has; once a
        // fact has been read, the container is refused as a whole.
        if (any_facts(image)) image.arrays_ready = 0;
        return false;
    }
    return check_facts(image, verdict);
}

}  // namespace

bool read_container(image_state& image, status_record& verdict, const uint8_t* data, size_t size) {
    container_walk walk = start_container_walk(data, size);
    return read_walk(image, verdict, walk);
}

bool read_skeleton(image_state& image, status_record& verdict, const uint8_t* data, size_t size) {
    container_walk walk = start_skeleton_walk(data, size);
    return read_walk(image, verdict, walk);
}
