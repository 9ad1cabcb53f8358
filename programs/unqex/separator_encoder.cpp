// Escapes one segment and ends it with the separator 99 19 D3 FF: a data byte
// FE or FF that follows 99 19 D3 within the segment gets an FE in front. Data
// up to the next possible 99 19 D3 is moved as a block; from a 99 on, the
// bytes are looked at one at a time until the group is broken or escaped.
#include "batch/batch_format.h"
#include "unqex/pipeline.h"
#include "unqex/window_io.h"

void separator_encoder(coroutine* self) {
    stream_window& in = self->windows[0];
    while (wait_for_input(self)) {
        pass_input_up_to(self, find_separator_start(in.cursor, in.end));
        if (window_empty(in)) continue;
        int32_t matched = 0;  // data bytes just written that follow 99 19 D3 in order
        for (;;) {
            int32_t symbol = read_symbol(self);
            if (symbol == end_of_input) break;
            auto byte = static_cast<uint8_t>(symbol);
            if (matched == 3 && needs_escape(byte)) emit_byte(self, escape_byte);
            emit_byte(self, byte);
            matched = separator_match_after(matched, byte);
            if (matched == 0) break;
        }
    }
    emit_bytes(self, segment_separator, sizeof segment_separator);
    coroutine_yield(self, coroutine_finished);
}
