#include "container/container_reader.h"

#include <cstdlib>
#include <cstring>

#include "container/container_format.h"
#include "converter/convert.h"
#include "converter/image_geometry.h"
#include "converter/image_state.h"

namespace {

// Bytes still unread in the input. A file stream does not know; it is
// bounded by the largest container instead.
int64_t bytes_left() {
    const data_stream* stream = image.input_stream;
    if (stream && stream->kind == stream_kind_memory && stream->reader) {
        return int64_t(stream->reader->size) - stream->reader->position;
    }
    return converter_buffer_size;
}

// Reads a three-letter tag; a tag not read in full matches nothing.
int32_t read_tag(char tag[3]) {
    std::memset(tag, 0, 3);
    return read(image.input_stream, tag, 1, 3);
}

// A little-endian 32-bit length. False when the data end inside it.
bool read_length(uint32_t* length) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (read(image.input_stream, bytes, 4, 1) != 1) return false;
    *length = get_u32_le(bytes);
    return true;
}

// Reads the 32-bit length of a block. A length that promises more bytes than
// the container has left cannot belong to a complete block and is refused
// before anything is allocated, so a damaged length never makes the converter
// allocate more than its input holds.
bool read_block_length(int32_t* length) {
    uint32_t value = 0;
    if (!read_length(&value) || int64_t(value) > bytes_left()) {
        return report_error("unexpected end of file");
    }
    *length = int32_t(value);
    return true;
}

// A new zero-filled block of `length` bytes read from the input; null when it
// cannot be allocated.
uint8_t* read_block(int32_t length) {
    uint8_t* block = static_cast<uint8_t*>(std::calloc(length > 0 ? size_t(length) : 1, 1));
    if (block) read(image.input_stream, block, 1, length);
    return block;
}

// "FRS" and "GRB": a later block with the same tag replaces an earlier one.
bool read_trailing_block(uint8_t** stored, int32_t* stored_size) {
    int32_t length = 0;
    if (!read_block_length(&length)) return false;
    std::free(*stored);
    *stored = read_block(length);
    *stored_size = *stored ? length : 0;
    if (!*stored) return report_error("out of memory error");
    return true;
}

bool read_component_blocks() {
    for (int32_t c = 0; c < image.component_count; ++c) {
        char tag[4] = {0, 0, 0, 0};
        read(image.input_stream, tag, 1, 4);
        if (!tag_is(tag, tag_component)) return report_error("CMP%i marker not found", c);
        int32_t count = image.components[c].block_count;
        for (int32_t k = 0; k < 64; ++k) {
            if (read(image.input_stream, image.coefficients[c][k], 2, count) != count) {
                return report_error("unexpected end of file");
            }
        }
    }
    return true;
}

}  // namespace

bool read_container() {
    image.arrays_ready = 0;

    // A container that ends before its version byte cannot be read at all.
    int8_t version = 0;
    if (read(image.input_stream, &version, 1, 1) != 1) return report_error("unexpected end of file");
    if (version != container_version) {
        return report_error("incompatible file, use qex v%i.%i", version / 10, version % 10);
    }

    char tag[3];
    read_tag(tag);
    if (!tag_is(tag, tag_header)) return report_error("HDR marker not found");

    // The header is followed by at least the component blocks and "PAD", so a
    // header length beyond the end of the data is refused rather than
    // allocated and zero-filled.
    int32_t header_length = 0;
    if (!read_block_length(&header_length)) return false;
    image.header_data = read_block(header_length);
    if (!image.header_data) return report_error("out of memory error");
    image.header_size = header_length;

    if (!setup_image()) return false;
    image.arrays_ready = 1;

    if (!read_component_blocks()) return false;

    read_tag(tag);
    if (!tag_is(tag, tag_padding)) return report_error("PAD marker not found");
    read(image.input_stream, &image.padding_bit, 1, 1);

    while (read_tag(tag) == 3) {
        if (tag_is(tag, tag_extra_restarts)) {
            if (!read_trailing_block(&image.extra_rst_counts, &image.extra_rst_length)) return false;
        } else if (tag_is(tag, tag_trailing)) {
            if (!read_trailing_block(&image.trailing_data, &image.trailing_size)) return false;
        } else {
            return report_error("unknown data found");
        }
    }
    return true;
}
