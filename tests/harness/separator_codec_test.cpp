/*
 * Drives the separator encoder and decoder as bare coroutines and checks the bytes they give out.
 * run_stage plays the parent: it resumes the stage, hands over input in small pieces and empties
 * small output windows, so the stage is suspended at many different points. encode and decode wrap
 * it for a single segment and for a stream of several. The tests compare both with worked
 * examples, stop the decoder amid held bytes, and send random segments through both directions.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "harness/pipeline.h"
#include "support/separator_examples.h"

namespace {

using bytes = std::vector<uint8_t>;

coroutine decoder_record;
coroutine encoder_record;

// Runs one run of a codec stage, playing its parent: input is handed over in
// pieces of at most `piece` bytes (the input ends after the last piece when
// `input_ends`), output is taken in windows of `window` bytes.
struct stage_result {
    bytes output;
    size_t consumed = 0;  // input bytes read before the stage finished
    bool finished = false;
};

stage_result run_stage(coroutine* record, void (*entry)(coroutine*), bytes& input, size_t start, size_t piece,
                       size_t window, bool input_ends) {
    // Shared by successive runs and copied out after each window; window must not exceed
    // window_size.
    static uint8_t out_buffer[window_size];
    stage_result result;
    coroutine_init(record, entry);
    set_window(record->windows[1], out_buffer, out_buffer + window);
    size_t next = start;
    // The limit turns a stage that makes no progress into a test failure instead of a hang.
    for (int steps = 0; steps < 10'000'000; ++steps) {
        int32_t status = coroutine_resume(record);
        stream_window& out = record->windows[1];
        if (status == coroutine_needs_input) {
            if (next >= input.size()) {
                // With input_ends false, a stage that asks for more than the input holds comes
                // back with finished still false.
                if (!input_ends) return result;
                record->input_ended = 1;
                set_window(record->windows[0], nullptr, nullptr);
                continue;
            }
            size_t n = std::min(piece, input.size() - next);
            set_window(record->windows[0], input.data() + next, input.data() + next + n);
            next += n;
            continue;
        }
        // Reached both when the window needs emptying and when the stage finishes, so a partly
        // filled last window is collected too.
        result.output.insert(result.output.end(), out.begin, out.cursor);
        set_window(out, out_buffer, out_buffer + window);
        if (status == coroutine_finished) {
            result.finished = true;
            stream_window& in = record->windows[0];
            // The cursor shows how far into the last piece the stage read. It is null once the
            // empty end-of-input window is set, or if no input was handed over; then the bytes
            // handed over are the count.
            result.consumed = in.cursor ? static_cast<size_t>(in.cursor - input.data()) - start : next - start;
            return result;
        }
    }
    ADD_FAILURE() << "stage did not finish";
    return result;
}

bytes encode(bytes segment, size_t piece = 7, size_t window = 5) {
    return run_stage(&encoder_record, separator_encoder, segment, 0, piece, window, true).output;
}

// Decodes a whole stream into its segments.
std::vector<bytes> decode(bytes stream, size_t piece = 7, size_t window = 5) {
    std::vector<bytes> segments;
    size_t position = 0;
    // Each run starts where the one before stopped reading. The loop body runs at least once, so
    // an empty stream still gives one segment.
    do {
        stage_result run = run_stage(&decoder_record, separator_decoder, stream, position, piece, window, true);
        EXPECT_TRUE(run.finished);
        segments.push_back(run.output);
        position += run.consumed;
    } while (position < stream.size());
    return segments;
}

TEST(separator_encoder, escapes_and_terminates) {
    for (const separator_examples::encoding& e : separator_examples::encodings) {
        for (size_t window : {1, 2, 3, 64}) EXPECT_EQ(encode(e.segment, 3, window), e.stream);
    }
}

TEST(separator_decoder, cuts_segments_and_removes_escapes) {
    for (const separator_examples::decoding& d : separator_examples::decodings) {
        for (size_t piece : {1, 2, 5, 64}) {
            for (size_t window : {1, 2, 3, 64}) EXPECT_EQ(decode(d.stream, piece, window), d.segments);
        }
    }
}

TEST(separator_decoder, held_bytes_continue_in_the_next_output_window) {
    // 99 19 D3 41 makes the decoder give out four held bytes at once; with
    // windows of one to three bytes it is suspended in their middle.
    bytes stream = {0x10, 0x99, 0x19, 0xD3, 0x41, 0x99, 0x19, 0xD3, 0xFF};
    // Input is not ended here, so the decoder has to finish on the closing 99 19 D3 FF by itself,
    // having read all 9 bytes.
    for (size_t window : {1, 2, 3}) {
        stage_result run = run_stage(&decoder_record, separator_decoder, stream, 0, 64, window, false);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.output, (bytes{0x10, 0x99, 0x19, 0xD3, 0x41}));
        EXPECT_EQ(run.consumed, stream.size());
    }
}

TEST(separator_codec, random_segments_survive_a_round_trip) {
    std::mt19937 random(20261216);
    const uint8_t alphabet[] = {0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x00, 0x41};
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<bytes> segments(random() % 5);
        bytes stream;
        for (bytes& segment : segments) {
            segment.resize(random() % 40);
            for (uint8_t& b : segment) {
                // Mostly whole separator-like groups, so escapes and broken matches abound.
                b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : alphabet[random() % sizeof alphabet];
            }
            // Plants a complete group ending in FF or FE, which random bytes would seldom form. At
            // least 4 bytes are needed for it to fit and for the modulus to be nonzero.
            if (random() % 2 && segment.size() >= 4) {
                size_t at = random() % (segment.size() - 3);
                segment[at] = 0x99, segment[at + 1] = 0x19, segment[at + 2] = 0xD3;
                segment[at + 3] = random() % 2 ? 0xFF : 0xFE;
            }
            bytes encoded = encode(segment, 1 + random() % 9, 1 + random() % 9);
            stream.insert(stream.end(), encoded.begin(), encoded.end());
        }
        // No segments make an empty stream, which decode would return as one segment.
        if (segments.empty()) continue;
        EXPECT_EQ(decode(stream, 1 + random() % 9, 1 + random() % 9), segments);
    }
}

}  // namespace
