// The steps of reading a container's bytes in order, shared by the
// converter's reader (which fills its state and is permissive where the
// converter always was) and the container view (which tools read through).
// Each step takes what it reads from the walk and says what it found; the
// caller decides what a shortfall means and in which words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/recorded_facts.h"

struct container_walk {
    const uint8_t* data;  // from the first signature byte
    size_t size;
    size_t position;
    // A skeleton: the container with its coefficient arrays cut out (the
    // compact file keeps them apart), read with the same steps.
    bool arrays_elsewhere;
};

inline container_walk start_container_walk(const uint8_t* data, size_t size) {
    return container_walk{data, data ? size : 0, 0, false};
}

inline container_walk start_skeleton_walk(const uint8_t* data, size_t size) {
    return container_walk{data, data ? size : 0, 0, true};
}

inline size_t bytes_left(const container_walk& walk) { return walk.size - walk.position; }

// The version byte after the two signature bytes; false when the data end
// before it.
bool take_version(container_walk& walk, int32_t& version);

// True when the next three bytes are `tag`. Takes three bytes, or what is
// left when fewer are.
bool take_tag(container_walk& walk, const char* tag);

enum block_fault : int32_t {
    block_ok,
    block_no_length,  // the data end inside the 32-bit length
    block_cut,        // the length promises more bytes than are left
};

// A block after its tag: a 32-bit length and that many bytes. Takes the
// length even when the bytes are cut off.
block_fault take_block(container_walk& walk, const uint8_t*& bytes, size_t& length);

// The tag of a component's coefficients and the byte after it. True when the
// tag is there; *has_index tells whether the byte is (the converter never
// looks at it).
bool take_component_tag(container_walk& walk, bool& has_index);

// The 64 arrays of a component of `block_count` blocks; returns how many of
// their bytes are there (all of them unless the data end inside). In a
// skeleton they take no bytes: `arrays` is where they would stand and all
// of them count as there.
size_t take_arrays(container_walk& walk, int64_t block_count, const uint8_t*& arrays);

// The byte after "PAD"; -1 when the data end before it.
int32_t take_padding_byte(container_walk& walk);

enum trailing_tag : int32_t {
    trailing_end,  // fewer than three bytes left (they are taken)
    trailing_extra_restarts,
    trailing_bytes,
    trailing_eob_rule,
    trailing_gaps,
    trailing_raw_scans,
    trailing_cut,
    trailing_unknown,
};

// The tag of the next block after the padding byte.
trailing_tag take_trailing_tag(container_walk& walk);

// True when the container is a whole file kept as it is: "JPG" after the
// version byte. Takes nothing.
bool is_whole_file_container(const container_walk& walk);

// The pieces of a "GAP" or "RSD" block, in order.
struct piece_walk {
    const uint8_t* data;
    size_t size;
    size_t position;
    int64_t last_index;  // -1 before the first piece
};

inline piece_walk start_piece_walk(const uint8_t* data, size_t size) { return piece_walk{data, size, 0, -1}; }

enum piece_step : int32_t {
    piece_found,
    piece_end,
    piece_damaged,  // cut off, an index not above the last one, or `limit` or more
};

// The next piece, whose index must be below `limit`. A gap must hold at
// least one byte (`allow_empty` false).
piece_step next_piece(piece_walk& walk, uint32_t limit, bool allow_empty, container_piece& piece);

// Walks every piece of a block; piece_end when they are all sound. Appends
// them to *pieces when it is not null.
piece_step read_pieces(const uint8_t* data, size_t size, uint32_t limit, bool allow_empty,
                       std::vector<container_piece>* pieces);

// Visits the pieces of a sound block (read_pieces said so) by rising index.
struct piece_cursor {
    piece_walk walk;
    container_piece piece;
    bool has_piece;
};

void start_piece_cursor(piece_cursor& cursor, const uint8_t* data, size_t size);

// The piece of `index`, or null when the block has none; successive calls
// ask for rising indices.
const container_piece* piece_at(piece_cursor& cursor, uint32_t index);

// The fields of a "CUT" block; false when it is shorter than its two numbers.
bool read_cut(const uint8_t* data, size_t size, container_cut& cut);
