// Fuzz target: any bytes as a qex stream, decoded on one thread pushed at
// once and on two threads pushed in pieces: both runs must end the same way
// and write the same bytes, and every failure must say why. Then the bytes
// as the contents of a stream, with small chunks: compressed (the JPEG files
// the finder sees in them packed and proven) and decompressed, they must
// come back exactly. Memory is bounded by the settings; output by a budget
// the sink enforces (a few bytes of zstd frame may stand for a chunk of
// zeros: such output is refused, not a failure). The records' survey must
// agree: it reads every stream that decodes, with the length decoded, and
// says why where it fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "stream/stream_compressor.h"
#include "stream/stream_decompressor.h"
#include "stream/stream_survey.h"

namespace {

constexpr size_t output_limit = size_t(64) << 20;

bool collect(void* context, const uint8_t* data, size_t size) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    if (out.size() + size > output_limit) return false;
    out.insert(out.end(), data, data + size);
    return true;
}

stream_settings fuzz_settings(int32_t threads) {
    stream_settings settings;
    settings.threads = threads;
    settings.memory = size_t(48) << 20;
    settings.chunk_target = 16 << 10;
    settings.largest_jpeg = 256 << 10;
    return settings;
}

status_code decode(const uint8_t* data, size_t size, int32_t threads, size_t piece, std::vector<uint8_t>& out,
                     bool& said_why) {
    stream_decompressor* d = start_stream_decompressor(fuzz_settings(threads), stream_sink{collect, &out});
    if (!d) std::abort();
    status_code status = status_ok;
    for (size_t at = 0; at < size && status == status_ok; at += piece) {
        status = push_to_decompressor(d, data + at, std::min(piece, size - at));
    }
    if (status == status_ok) status = finish_decompressing(d);
    said_why = status == status_ok || decompressor_message(d)[0] != 0;
    end_stream_decompressor(d);
    return status;
}

bool read_bytes(void* context, uint64_t offset, uint8_t* out, size_t size, size_t& got) {
    const auto& bytes = *static_cast<const std::vector<uint8_t>*>(context);
    got = offset < bytes.size() ? std::min<size_t>(size, bytes.size() - size_t(offset)) : 0;
    if (got) std::copy(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + got), out);
    return true;
}

// Surveys the bytes: false only with a reason, a kind and a place; the raw
// length in `raw`.
bool survey(const std::vector<uint8_t>& bytes, uint64_t& raw) {
    stream_survey found;
    std::string problem;
    const bool ok = survey_stream(survey_reader{read_bytes, const_cast<std::vector<uint8_t>*>(&bytes)}, found, problem);
    if (!ok && problem.empty()) {
        std::fprintf(stderr, "stream_fuzz: the survey failed without a reason\n");
        std::abort();
    }
    // A failure has its kind, and its place within the input.
    if (!ok && (found.failure.code == status_ok || found.failure.offset > bytes.size())) {
        std::fprintf(stderr, "stream_fuzz: the survey failed without its kind or its place\n");
        std::abort();
    }
    if (ok && found.coded_size != bytes.size()) {
        std::fprintf(stderr, "stream_fuzz: the survey read another length than the stream's\n");
        std::abort();
    }
    raw = found.raw_size;
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> whole;
    std::vector<uint8_t> pieces;
    bool whole_said = false;
    bool pieces_said = false;
    const status_code a = decode(data, size, 1, size ? size : 1, whole, whole_said);
    const status_code b = decode(data, size, 2, 1 + size % 97, pieces, pieces_said);
    if (!whole_said || !pieces_said) {
        std::fprintf(stderr, "stream_fuzz: a failure without a message\n");
        std::abort();
    }
    if (a != b || whole != pieces) {
        std::fprintf(stderr, "stream_fuzz: pushed at once and in pieces, the stream decodes differently (%d, %d)\n",
                     int(a), int(b));
        std::abort();
    }
    uint64_t raw = 0;
    if (a == status_ok && (!survey(std::vector<uint8_t>(data, data + size), raw) || raw != whole.size())) {
        std::fprintf(stderr, "stream_fuzz: a stream that decodes does not survey to its length\n");
        std::abort();
    }
    std::vector<uint8_t> packed;
    stream_compressor* c = start_stream_compressor(fuzz_settings(1), stream_sink{collect, &packed});
    if (!c) std::abort();
    status_code status = push_to_compressor(c, data, size);
    if (status == status_ok) status = finish_compressing(c);
    end_stream_compressor(c);
    if (status != status_ok) {
        std::fprintf(stderr, "stream_fuzz: compressing failed (%d)\n", int(status));
        std::abort();
    }
    std::vector<uint8_t> back;
    bool said = false;
    if (decode(packed.data(), packed.size(), 2, 4096, back, said) != status_ok ||
        back != std::vector<uint8_t>(data, data + size)) {
        std::fprintf(stderr, "stream_fuzz: the bytes do not come back from their stream\n");
        std::abort();
    }
    if (!survey(packed, raw) || raw != size) {
        std::fprintf(stderr, "stream_fuzz: a stream made does not survey to its contents' length\n");
        std::abort();
    }
    return 0;
}
