// Test-only: the filter's separator codec stages run on their own, with the
// test playing the parent stage, so that tests and fuzz targets can hand
// over input in pieces and take output in windows of chosen sizes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

using codec_bytes = std::vector<uint8_t>;

// The escaped segment closed by the separator, as separator_encoder writes it.
codec_bytes encode_with_stage(const codec_bytes& segment, size_t piece, size_t window);

// The segments of a stream, as separator_decoder cuts them, one run per
// segment while bytes are left (none for an empty stream). False in
// `finished` when a run did not finish.
std::vector<codec_bytes> decode_with_stage(const codec_bytes& stream, size_t piece, size_t window,
                                           bool& finished);

// One run of the decoder from `start`: the segment, and the input bytes it
// read; false when it waited for more input than there is.
struct decoder_run {
    codec_bytes segment;
    size_t consumed = 0;
    bool finished = false;
};
decoder_run run_decoder_once(const codec_bytes& stream, size_t start, size_t piece, size_t window, bool input_ends);
