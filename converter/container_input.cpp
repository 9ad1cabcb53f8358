// The converter's reading of a container: the container's steps are read
// with container/'s parser, into the converter's state and with the
// converter's messages. Nothing is copied: the state points into the
// container's bytes. It takes what a damaged container still holds: cut-off
// coefficient arrays keep the values that are there, the padding byte may be
// missing, and a later block of extra restart markers or trailing bytes
// replaces an earlier one.
#include "converter/container_input.h"

#include "container/container_format.h"
#include "container/container_parser.h"
#include "converter/image_geometry.h"
#include "converter/image_state.h"

namespace {

// A block's length and bytes, taken where they lie. A length that promises
// more bytes than the container has left cannot belong to a complete block
// and is refused.
bool read_block(container_walk& walk, const uint8_t** stored, int32_t* stored_size) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (take_block(walk, bytes, length) != block_ok) return set_conversion_error("unexpected end of file");
    *stored = bytes;
    *stored_size = int32_t(length);
    return true;
}

// Takes the arrays of component c where they lie; when they are cut off it
// keeps the values that are there (and the low byte of a value cut in half)
// and fails.
bool read_component_arrays(container_walk& walk, int32_t c) {
    bool has_index = false;
    if (!take_component_tag(walk, has_index)) return set_conversion_error("CMP%i marker not found", c);
    int32_t count = image.components[c].block_count;
    const uint8_t* arrays = nullptr;
    size_t available = take_arrays(walk, count, arrays);
    coefficient_arrays& stored = image.coefficients[c];
    stored.base = arrays;
    stored.present = int64_t(available / 2);
    stored.partial_byte = available % 2 ? arrays[available - 1] : -1;
    if (available < 128 * size_t(count)) return set_conversion_error("unexpected end of file");
    return true;
}

}  // namespace

bool read_container(const uint8_t* data, size_t size) {
    image.arrays_ready = 0;
    container_walk walk = start_container_walk(data, size);

    // A container that ends before its version byte cannot be read at all.
    int32_t version = 0;
    if (!take_version(walk, version)) return set_conversion_error("unexpected end of file");
    if (version != container_version) {
        // Told as the signed byte it is stored in.
        int32_t told = int8_t(version);
        return set_conversion_error("incompatible file, use qex v%i.%i", told / 10, told % 10);
    }
    if (!take_tag(walk, tag_header)) return set_conversion_error("HDR marker not found");
    if (!read_block(walk, &image.header_data, &image.header_size)) return false;

    if (!setup_image()) return false;
    image.arrays_ready = 1;

    for (int32_t c = 0; c < image.component_count; ++c) {
        if (!read_component_arrays(walk, c)) return false;
    }

    if (!take_tag(walk, tag_padding)) return set_conversion_error("PAD marker not found");
    int32_t padding = take_padding_byte(walk);
    if (padding >= 0) image.padding_bit = uint8_t(padding);

    for (;;) {
        switch (take_trailing_tag(walk)) {
            case trailing_end: return true;
            case trailing_extra_restarts:
                if (!read_block(walk, &image.extra_rst_counts, &image.extra_rst_length)) return false;
                break;
            case trailing_bytes:
                if (!read_block(walk, &image.trailing_data, &image.trailing_size)) return false;
                break;
            case trailing_unknown: return set_conversion_error("unknown data found");
        }
    }
}
