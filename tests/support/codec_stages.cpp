// Test-only runner of the separator codec stages; see codec_stages.h.
#include "codec_stages.h"

#include <algorithm>

#include "unqex/pipeline.h"

namespace {

coroutine stage_record;

struct stage_result {
    codec_bytes output;
    size_t consumed = 0;  // input bytes read before the stage finished
    bool finished = false;
};

// One run of a stage: input is handed over in pieces of at most `piece`
// bytes (after the last piece the input ends when `input_ends`), output is
// taken in windows of `window` bytes.
stage_result run_stage(void (*entry)(coroutine*), const codec_bytes& input, size_t start, size_t piece,
                       size_t window, bool input_ends) {
    static uint8_t out_buffer[window_size];
    window = std::clamp<size_t>(window, 1, sizeof out_buffer);
    piece = std::max<size_t>(piece, 1);
    auto* data = const_cast<uint8_t*>(input.data());
    stage_result result;
    coroutine* record = &stage_record;
    coroutine_init(record, entry);
    set_window(record->windows[1], out_buffer, out_buffer + window);
    size_t next = start;
    for (;;) {
        int32_t status = coroutine_resume(record);
        stream_window& out = record->windows[1];
        if (status == coroutine_needs_input) {
            if (next >= input.size()) {
                if (!input_ends) return result;
                record->input_ended = 1;
                set_window(record->windows[0], nullptr, nullptr);
                continue;
            }
            size_t n = std::min(piece, input.size() - next);
            set_window(record->windows[0], data + next, data + next + n);
            next += n;
            continue;
        }
        // The window's bytes, wherever they lie (a stage may lend a view).
        result.output.insert(result.output.end(), out.begin, out.cursor);
        set_window(out, out_buffer, out_buffer + window);
        if (status == coroutine_finished) {
            result.finished = true;
            stream_window& in = record->windows[0];
            result.consumed = in.cursor ? static_cast<size_t>(in.cursor - data) - start : next - start;
            return result;
        }
    }
}

}  // namespace

codec_bytes encode_with_stage(const codec_bytes& segment, size_t piece, size_t window) {
    return run_stage(separator_encoder, segment, 0, piece, window, true).output;
}

decoder_run run_decoder_once(const codec_bytes& stream, size_t start, size_t piece, size_t window, bool input_ends) {
    stage_result run = run_stage(separator_decoder, stream, start, piece, window, input_ends);
    return {run.output, run.consumed, run.finished};
}

std::vector<codec_bytes> decode_with_stage(const codec_bytes& stream, size_t piece, size_t window,
                                           bool& finished) {
    std::vector<codec_bytes> segments;
    finished = true;
    size_t position = 0;
    while (position < stream.size()) {
        decoder_run run = run_decoder_once(stream, position, piece, window, true);
        finished = finished && run.finished && run.consumed > 0;
        if (!finished) break;
        segments.push_back(run.segment);
        position += run.consumed;
    }
    return segments;
}
