// Reading and writing through a stage's windows, suspending the stage when
// its input runs dry or its output is full.
#pragma once
#include <cstring>

#include "unqex/coroutine.h"

// The symbol that read_symbol returns once the input is over.
constexpr int32_t end_of_input = 256;

// Waits until the input window holds bytes; false once the input is over.
inline bool wait_for_input(coroutine* self) {
    stream_window& in = self->windows[0];
    while (window_empty(in)) {
        if (self->input_ended) return false;
        wait_on_window(&in);
    }
    return true;
}

// The next input byte, or end_of_input once the input is over.
inline int32_t read_symbol(coroutine* self) {
    if (!wait_for_input(self)) return end_of_input;
    return *self->windows[0].cursor++;
}

// Stores bytes into the output window, waiting for room whenever it is full.
inline void emit_bytes(coroutine* self, const uint8_t* data, size_t size) {
    stream_window& out = self->windows[1];
    while (size > 0) {
        while (window_empty(out)) wait_on_window(&out);
        size_t room = static_cast<size_t>(out.end - out.cursor);
        size_t n = room < size ? room : size;
        std::memcpy(out.cursor, data, n);
        out.cursor += n;
        data += n;
        size -= n;
    }
}

inline void emit_byte(coroutine* self, uint8_t byte) { emit_bytes(self, &byte, 1); }

// Moves the input bytes before `stop` (a point in the input window) to the
// output as they are.
inline void pass_input_up_to(coroutine* self, const uint8_t* stop) {
    stream_window& in = self->windows[0];
    stream_window& out = self->windows[1];
    while (in.cursor < stop) {
        while (window_empty(out)) wait_on_window(&out);
        size_t room = static_cast<size_t>(out.end - out.cursor);
        size_t left = static_cast<size_t>(stop - in.cursor);
        size_t n = room < left ? room : left;
        std::memcpy(out.cursor, in.cursor, n);
        out.cursor += n;
        in.cursor += n;
    }
}
