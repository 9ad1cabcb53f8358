// Fuzz target: the filter's separator codec stages against qex's own batch
// stream codec (cli/batch_stream.cpp), written apart from them. The input
// after its first two bytes is a batch stream: both decoders must cut the
// same segments; both encoders must write those segments as the same bytes;
// and the filter's decoder must give them back from that. The first two
// bytes choose the sizes of the input pieces and output windows the stages
// see, down to single bytes (with small ones the stream is cut shorter).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qex/batch_stream.h"
#include "support/codec_stages.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "separator_codec_fuzz: %s\n", what);
    std::abort();
}

// 1 to 64 bytes, or (for a byte from 192 on) whole 64 KiB windows.
size_t size_from(uint8_t byte) { return byte >= 192 ? 65536 : 1 + byte % 64; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t piece = size_from(data[0]);
    size_t window = size_from(data[1]);
    // Small pieces and windows cost a stage switch every few bytes: they get
    // a shorter stream, long enough to cross many window edges.
    size_t length = std::min(size - 2, 256 * std::min(piece, window));
    codec_bytes stream(data + 2, data + 2 + length);

    bool finished = false;
    std::vector<codec_bytes> segments = decode_with_stage(stream, piece, window, finished);
    require(finished, "a decoder run did not finish at the end of its input");

    batch_reader reader;
    start_batch_reader(reader, stream.data(), stream.size());
    std::vector<codec_bytes> expected;
    std::vector<uint8_t> segment;
    while (next_batch_segment(reader, segment)) expected.push_back(segment);
    require(segments == expected, "the decoders cut different segments");

    codec_bytes encoded;
    std::vector<uint8_t> expected_encoding;
    for (const codec_bytes& s : segments) {
        codec_bytes one = encode_with_stage(s, piece, window);
        encoded.insert(encoded.end(), one.begin(), one.end());
        append_batch_segment(expected_encoding, s.data(), s.size());
    }
    require(encoded == expected_encoding, "the encoders wrote different bytes");
    require(decode_with_stage(encoded, piece, window, finished) == segments && finished,
            "decoding the encoded segments did not give them back");
    return 0;
}
