// Escapes one segment and ends it with the separator 99 19 D3 FF: a data byte
// FE or FF that follows 99 19 D3 within the segment gets an FE in front.
#include "harness/pipeline.h"
#include "harness/window_io.h"

void separator_encoder(coroutine* self) {
    auto* record = reinterpret_cast<separator_encoder_record*>(self);
    record->emit_state = 0;
    record->history = 0;
    for (;;) {
        int32_t symbol = read_symbol(self);
        if (symbol == end_of_segment) break;
        record->history = (record->history << 8) | static_cast<uint32_t>(symbol);
        if ((record->history & 0xFFFFFFFEu) == 0x9919D3FEu) emit_byte(self, escape_byte);
        emit_byte(self, static_cast<uint8_t>(symbol));
    }
    for (uint8_t byte : segment_separator) emit_byte(self, byte);
    coroutine_yield(self, finished);
}
