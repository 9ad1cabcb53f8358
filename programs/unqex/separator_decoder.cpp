// Cuts the input stream after the first separator 99 19 D3 FF and removes the
// escapes. Data up to the next possible separator start is moved as a block;
// from a 99 on, the bytes are matched one at a time: those that could still
// be a separator are held back and given out as data when the match breaks.
#include <cstddef>

#include "batch/batch_format.h"
#include "unqex/pipeline.h"
#include "unqex/window_io.h"

namespace {
// Below this, a run is copied into the output window with what surrounds it.
constexpr std::ptrdiff_t lend_at_least = 4096;
}  // namespace

void separator_decoder(coroutine* self) {
    stream_window& in = self->windows[0];
    stream_window& out = self->windows[1];
    while (wait_for_input(self)) {
        const uint8_t* stop = find_separator_start(in.cursor, in.end);
        if (out.cursor == out.begin && stop - in.cursor >= lend_at_least) {
            // A long run of plain data is lent instead of copied: the output
            // window is handed on as a view of it in the input window. The
            // taker has used it all before this stage reads on.
            out.begin = in.cursor;
            out.cursor = out.end = const_cast<uint8_t*>(stop);
            in.cursor = out.cursor;
            wait_on_window(&out);
            continue;
        }
        pass_input_up_to(self, stop);
        if (window_empty(in)) continue;
        // At a 99: hold it and the separator bytes that follow it.
        ++in.cursor;
        int32_t held = 1;
        for (;;) {
            int32_t symbol = read_symbol(self);
            if (held == 3 && symbol == segment_separator[3]) {
                coroutine_yield(self, coroutine_finished);
            }
            if (held < 3 && symbol == segment_separator[held]) {
                ++held;
                continue;
            }
            emit_bytes(self, segment_separator, static_cast<size_t>(held));
            if (symbol == end_of_input) coroutine_yield(self, coroutine_finished);
            if (held == 3 && symbol == escape_byte) break;  // dropped; the next byte is data
            if (symbol == segment_separator[0]) {
                held = 1;
                continue;
            }
            emit_byte(self, static_cast<uint8_t>(symbol));
            break;
        }
    }
    coroutine_yield(self, coroutine_finished);
}
