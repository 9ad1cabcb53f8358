/*
 * Reads a container from front to back by moving a position through its bytes, one small step per
 * call. The steps report what they found and leave any refusal to the caller. A position never
 * passes the size, because bytes are claimed only after a check of what is left; this keeps the
 * unsigned subtraction in bytes_left from wrapping. A second, smaller walk goes over the pieces
 * inside one block: read_pieces checks a whole block, and piece_at later looks pieces up by rising
 * index. Pointers handed out lead into the caller's data, which must outlive them.
 */
#include "container/container_parser.h"

#include "container/container_format.h"

// The two signature bytes are skipped without being compared, so a caller that cares about them
// has to check them itself.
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
    // The position moves on even when the tag differs, so a caller cannot try a second tag at the
    // same place; is_whole_file_container looks ahead without taking anything for that reason.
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
    // On block_cut, length holds the promised size but bytes is left unset, and the position stays
    // just after the length.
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
    // 64 arrays of one 2-byte value per block make 128 bytes per block, so 10 blocks want 1280
    // bytes.
    size_t wanted = 128 * size_t(block_count);
    if (walk.arrays_elsewhere) {
        // The position stays put, so in a skeleton the next tag is read directly after the
        // component's index byte.
        arrays = walk.data + walk.position;
        return wanted;
    }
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
        walk.position = walk.size;
        return trailing_end;
    }
    const uint8_t* tag = walk.data + walk.position;
    walk.position += container_tag_size;
    if (tag_is(tag, tag_extra_restarts)) return trailing_extra_restarts;
    if (tag_is(tag, tag_trailing)) return trailing_bytes;
    if (tag_is(tag, tag_eob_rule)) return trailing_eob_rule;
    if (tag_is(tag, tag_gaps)) return trailing_gaps;
    if (tag_is(tag, tag_raw_scans)) return trailing_raw_scans;
    if (tag_is(tag, tag_cut)) return trailing_cut;
    return trailing_unknown;
}

bool is_whole_file_container(const container_walk& walk) {
    return walk.position == 3 && bytes_left(walk) >= container_tag_size &&
           tag_is(walk.data + walk.position, tag_whole_file);
}

piece_step next_piece(piece_walk& walk, uint32_t limit, bool allow_empty, container_piece& piece) {
    size_t left = walk.size - walk.position;
    if (left == 0) return piece_end;
    if (left < piece_prefix_size) return piece_damaged;
    const uint8_t* p = walk.data + walk.position;
    piece.index = get_u32_le(p);
    piece.size = get_u32_le(p + 4);
    // The comparison is made in 64 bits so that the starting value of -1 lets index 0 through.
    // Requiring a strict rise also rules out duplicates.
    if (int64_t(piece.index) <= walk.last_index || piece.index >= limit) return piece_damaged;
    // Subtracting the prefix from what is left cannot wrap, since left was checked above, whereas
    // adding it to a size from the data could overflow where size_t has 32 bits.
    if (piece.size > left - piece_prefix_size || (piece.size == 0 && !allow_empty)) return piece_damaged;
    piece.bytes = p + piece_prefix_size;
    walk.position += piece_prefix_size + piece.size;
    walk.last_index = piece.index;
    return piece_found;
}

piece_step read_pieces(const uint8_t* data, size_t size, uint32_t limit, bool allow_empty,
                       std::vector<container_piece>* pieces) {
    piece_walk walk = start_piece_walk(data, size);
    container_piece piece;
    for (;;) {
        piece_step step = next_piece(walk, limit, allow_empty, piece);
        // Pieces found before the damage have already been appended, so the vector is complete
        // only when the result is piece_end.
        if (step != piece_found) return step;
        if (pieces) pieces->push_back(piece);
    }
}

void start_piece_cursor(piece_cursor& cursor, const uint8_t* data, size_t size) {
    // A null pointer counts as an empty block, so piece_at then answers null for any index.
    cursor.walk = start_piece_walk(data, data ? size : 0);
    cursor.has_piece = next_piece(cursor.walk, 0xFFFFFFFFu, true, cursor.piece) == piece_found;
}

// Moves forward only and stays on a piece that lies beyond the index asked for. With pieces 2 and
// 5, asking for 3 steps on to 5 and returns null, and asking for 5 then finds it without another
// step. The returned pointer is to the cursor's own piece, which a later call may overwrite.
const container_piece* piece_at(piece_cursor& cursor, uint32_t index) {
    while (cursor.has_piece && cursor.piece.index < index) {
        cursor.has_piece = next_piece(cursor.walk, 0xFFFFFFFFu, true, cursor.piece) == piece_found;
    }
    return cursor.has_piece && cursor.piece.index == index ? &cursor.piece : nullptr;
}

bool read_cut(const uint8_t* data, size_t size, container_cut& cut) {
    if (size < cut_prefix_size) return false;
    cut.units = get_u32_le(data);
    cut.kept = get_u32_le(data + 4);
    cut.tail = data + cut_prefix_size;
    cut.tail_size = size - cut_prefix_size;
    return true;
}
