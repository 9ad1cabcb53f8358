// Byte-at-a-time reading and writing through a stage's windows, suspending
// the stage when its input runs dry or its output is full.
#pragma once
#include "harness/coroutine.h"
#include "harness/pipeline.h"

// The next input byte, or end_of_segment once the input is over.
inline int32_t read_symbol(coroutine* self) {
    stream_window& in = self->windows[0];
    for (;;) {
        if (in.cursor < in.end) return *in.cursor++;
        if (self->input_ended || in.closed) return end_of_segment;
        wait_on_window(&in);
    }
}

// Stores one byte; a window that is now full is handed on at once.
inline void emit_byte(coroutine* self, uint8_t byte) {
    stream_window& out = self->windows[1];
    while (out.cursor >= out.end) wait_on_window(&out);
    *out.cursor++ = byte;
    if (out.cursor >= out.end) wait_on_window(&out);
}
