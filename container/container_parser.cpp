/*
 * Steps through a container's bytes with one shared cursor, walk.position, which moves past
 * whatever a call takes. Callers must keep the container's order: version, header tag and block,
 * components, padding byte, trailing blocks. Blocks and arrays come back as pointers into
 * walk.data, so those bytes must outlive them.
 */
#include "container/container_parser.h"

#include "container/container_format.h"

bool take_version(container_walk& walk, int32_t& version) {
    if (walk.size < 3) {
        walk.position = walk.size;
        return false;
    }
    version = walk.data[2];
    walk.position = 3;
    return true;
}

bool take_tag(container_walk& walk, const char* tag) {
    if (bytes_left(walk) < container_tag_size) {
        walk.position = walk.size;
        return false;
    }
    bool found = tag_is(walk.data + walk.position, tag);
    // The three bytes are consumed even when they do not match.
    walk.position += container_tag_size;
    return found;
}

block_fault take_block(container_walk& walk, const uint8_t*& bytes, size_t& length) {
    if (bytes_left(walk) < 4) {
        walk.position = walk.size;
        return block_no_length;
    }
    length = get_u32_le(walk.data + walk.position);
    walk.position += 4;
    // Here length is set and the cursor stands after it, but bytes is untouched.
    if (length > bytes_left(walk)) return block_cut;
    bytes = walk.data + walk.position;
    walk.position += length;
    return block_ok;
}

bool take_component_tag(container_walk& walk, bool& has_index) {
    has_index = false;
    if (!take_tag(walk, tag_component)) return false;
    if (bytes_left(walk) == 0) return true;
    has_index = true;
    walk.position += 1;
    return true;
}

size_t take_arrays(container_walk& walk, int64_t block_count, const uint8_t*& arrays) {
    // 64 arrays of two-byte values: 10 blocks want 1280 bytes; a smaller result means the data
    // were cut off.
    size_t wanted = 128 * size_t(block_count);
    size_t available = bytes_left(walk) < wanted ? bytes_left(walk) : wanted;
    arrays = walk.data + walk.position;
    walk.position += available;
    return available;
}

int32_t take_padding_byte(container_walk& walk) {
    if (bytes_left(walk) == 0) return -1;
    return walk.data[walk.position++];
}

trailing_tag take_trailing_tag(container_walk& walk) {
    if (bytes_left(walk) < container_tag_size) {
        // One or two leftover bytes also count as the end.
        walk.position = walk.size;
        return trailing_end;
    }
    const uint8_t* tag = walk.data + walk.position;
    walk.position += container_tag_size;
    if (tag_is(tag, tag_extra_restarts)) return trailing_extra_restarts;
    if (tag_is(tag, tag_trailing)) return trailing_bytes;
    return trailing_unknown;
}
