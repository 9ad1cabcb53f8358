/*
 * Tests the separator encoder and decoder on their own, without files or a converter. Shared
 * example tables and random segments go through the stages with small input pieces and output
 * windows, so that a stage has to stop and go on in the middle of an escape or separator. The
 * random test joins several encoded segments and expects the decoder to cut them apart again.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/codec_stages.h"
#include "support/separator_examples.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes encode(const bytes& segment, size_t piece = 7, size_t window = 5) {
    return encode_with_stage(segment, piece, window);
}

std::vector<bytes> decode(const bytes& stream, size_t piece = 7, size_t window = 5) {
    bool finished = false;
    std::vector<bytes> segments = decode_with_stage(stream, piece, window, finished);
    EXPECT_TRUE(finished);
    return segments;
}

TEST(separator_encoder, escapes_and_terminates) {
    for (const separator_examples::encoding& e : separator_examples::encodings) {
        // A group that needs an escape is four bytes long, so with pieces of three it cannot
        // arrive whole.
        for (size_t window : {1, 2, 3, 64}) EXPECT_EQ(encode(e.segment, 3, window), e.stream);
    }
}

TEST(separator_decoder, cuts_segments_and_removes_escapes) {
    for (const separator_examples::decoding& d : separator_examples::decodings) {
        // Pieces of one byte split the stream at every position, while 64 leaves short streams
        // whole.
        for (size_t piece : {1, 2, 5, 64}) {
            for (size_t window : {1, 2, 3, 64}) EXPECT_EQ(decode(d.stream, piece, window), d.segments);
        }
    }
}

TEST(separator_decoder, held_bytes_continue_in_the_next_output_window) {
    // 99 19 D3 41 makes the decoder give out four held bytes at once; with
    // windows of one to three bytes it is suspended in their middle.
    bytes stream = {0x10, 0x99, 0x19, 0xD3, 0x41, 0x99, 0x19, 0xD3, 0xFF};
    for (size_t window : {1, 2, 3}) {
        decoder_run run = run_decoder_once(stream, 0, 64, window, false);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.segment, (bytes{0x10, 0x99, 0x19, 0xD3, 0x41}));
        // All nine bytes count as consumed, including the separator, although the segment has just
        // five.
        EXPECT_EQ(run.consumed, stream.size());
    }
}

TEST(separator_codec, random_segments_survive_a_round_trip) {
    // The fixed seed gives the same sequence on every run, so a failing trial can be repeated.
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
            if (random() % 2 && segment.size() >= 4) {
                // Keeps at + 3 inside the segment; with four bytes the only possible position is
                // 0.
                size_t at = random() % (segment.size() - 3);
                segment[at] = 0x99, segment[at + 1] = 0x19, segment[at + 2] = 0xD3;
                segment[at + 3] = random() % 2 ? 0xFF : 0xFE;
            }
            bytes encoded = encode(segment, 1 + random() % 9, 1 + random() % 9);
            stream.insert(stream.end(), encoded.begin(), encoded.end());
        }
        // Without segments the stream is empty, and such a trial is skipped.
        if (segments.empty()) continue;
        EXPECT_EQ(decode(stream, 1 + random() % 9, 1 + random() % 9), segments);
    }
}

}  // namespace
