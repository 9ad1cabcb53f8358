// Cuts the input stream at the first separator 99 19 D3 FF and removes the
// escapes. Bytes that could start a separator are held back; when the match
// breaks they are replayed, followed by the symbol that broke it.
#include "harness/pipeline.h"
#include "harness/window_io.h"

namespace {

// Emits the held separator bytes and then the pending symbol. A pending 0x99
// is not emitted: it starts a new match.
void replay(separator_decoder_record* record) {
    coroutine* self = &record->co;
    int32_t held = record->replay_left - 1;
    for (record->match_state = 0; record->match_state < held; ++record->match_state) {
        --record->replay_left;
        emit_byte(self, segment_separator[record->match_state]);
    }
    record->replay_left = 0;
    record->match_state = 0;
    if (record->pending_symbol == segment_separator[0]) {
        record->match_state = 1;
    } else if (record->pending_symbol != end_of_segment) {
        emit_byte(self, static_cast<uint8_t>(record->pending_symbol));
    }
}

}  // namespace

void separator_decoder(coroutine* self) {
    auto* record = reinterpret_cast<separator_decoder_record*>(self);
    record->match_state = 0;
    record->replay_left = 0;
    record->pending_symbol = 0;
    for (;;) {
        int32_t symbol = read_symbol(self);
        int32_t held = record->match_state;
        if (held == 3 && symbol == segment_separator[3]) break;
        if (held < 3 && symbol == segment_separator[held]) {
            record->match_state = held + 1;
            continue;
        }
        if (held == 3 && symbol == escape_byte) {
            // The escape is dropped; the byte after it is read as data.
            record->pending_symbol = segment_separator[2];
            record->replay_left = 3;
            replay(record);
            record->match_state = 0;
            continue;
        }
        record->pending_symbol = symbol;
        record->replay_left = held + 1;
        replay(record);
        if (symbol == end_of_segment) break;
    }
    coroutine_yield(self, finished);
}
