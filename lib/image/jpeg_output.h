// The JPEG file being written: a growable buffer that its owner (a
// conversion context, a helper's worker) reuses from one conversion to the
// next, that grows on demand up to the conversion's output limit. A caller that only streams or compares the file gives a
// drain instead: the buffer is then a window that is handed to the drain
// whenever it is full, and at the end. Writers keep their cursor in a local variable and ask for
// room before they write; a request past the limit (or one that memory
// cannot meet) fails the output for good and hands back room at the start
// of the buffer, so that a writer in the middle of a block can finish it
// harmlessly before it looks at the failure.
#pragma once
#include <cstddef>
#include <cstdint>

// Takes the file's bytes in order, piece by piece.
struct jpeg_drain {
    void (*take)(void* context, const uint8_t* bytes, size_t count);
    void* context;
};

struct jpeg_output {
    uint8_t* data;
    uint8_t* end;       // data + capacity
    uint8_t* position;  // where the next byte goes, between the writers' calls
    size_t limit;       // most bytes this conversion may write
    uint8_t failed;
    const jpeg_drain* drain;  // null: the buffer keeps the whole file
    size_t drained;           // bytes handed to the drain
    uint8_t raw_bits;         // the coders do not stuff: a part of a scan that is joined later
};

// The least capacity of a buffer: any request for room is at most this
// large, so that a failed output can still hand it out.
constexpr size_t output_least_capacity = 65536;

// The output emptied, with a capacity of at least `expected` bytes (cut to
// the limit) and the given limit and drain; its buffer is kept from start to
// start.
void start_jpeg_output_of(jpeg_output& output, size_t expected, size_t limit, const jpeg_drain* drain);

// Frees the output's buffer; the next start makes a fresh one.
void release_jpeg_output_of(jpeg_output& output);

// Hands the output's buffer to the caller, who frees it with std::free; the
// next start makes a fresh one.
uint8_t* take_jpeg_output(jpeg_output& output);

// Hands what the buffer holds to the drain, if there is one.
void drain_jpeg_output(jpeg_output& output);

// Slow path of need_room: grows the buffer so that `count` bytes fit from
// `cursor`. Returns the cursor in the grown buffer, or the start of the
// buffer with `failed` set.
uint8_t* grow_jpeg_output(jpeg_output& output, uint8_t* cursor, size_t count);

// A cursor with room for `count` (at most output_least_capacity) bytes.
inline uint8_t* need_room(jpeg_output& output, uint8_t* cursor, size_t count) {
    if (size_t(output.end - cursor) >= count) [[likely]] return cursor;
    return grow_jpeg_output(output, cursor, count);
}

// Appends `count` bytes of any size at output.position; nothing once the
// output has failed.
void write_output_bytes(jpeg_output& output, const uint8_t* bytes, size_t count);

// The same for bytes that are not needed after the copy (a part coded by a
// helper): copied a few MiB at a time, each piece's pages given back to the
// system once copied, so that the source and the copy never both hold the
// part whole.
void write_output_bytes_once(jpeg_output& output, uint8_t* bytes, size_t count);

// How many bytes such a copy takes between giving pages back.
constexpr size_t give_back_piece = size_t(4) << 20;

// Bytes written so far.
inline size_t output_length(const jpeg_output& output) {
    return output.drained + size_t(output.position - output.data);
}
