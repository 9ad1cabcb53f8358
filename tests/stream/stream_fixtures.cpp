/*
 * Makes repeatable test inputs in memory from seeded text, noise and JPEG pictures, and runs a
 * stream coder over a whole input in one call. Compressing and decompressing share one template,
 * which takes the coder's functions as arguments and calls them in a fixed order: push until the
 * input ends or a push fails, finish, read message and counts, end. Coded bytes don't come back
 * from those calls; a sink callback appends them to the run's output while the coder works.
 */
#include "stream_fixtures.h"

#include <algorithm>
#include <random>

#include "jpeg_fixtures.h"
#include "stream/stream_compressor.h"
#include "stream/stream_decompressor.h"

std::vector<uint8_t> make_text(size_t size, uint32_t seed) {
    static const char* const words[] = {"stream", "chunk", "photo", "archive", "the", "of", "and", "tar",
                                        "qex", "bytes", "checksum", "frame", "zstd", "model", "file", "a"};
    std::mt19937 random(seed);
    std::vector<uint8_t> text;
    // The loop may overshoot by a word and its separator: from size - 1, "checksum" and a space
    // end at size + 8, so 16 spare bytes avoid a reallocation.
    text.reserve(size + 16);
    while (text.size() < size) {
        const char* word = words[random() % 16];
        text.insert(text.end(), word, word + std::char_traits<char>::length(word));
        text.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    text.resize(size);
    return text;
}

std::vector<uint8_t> make_noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

std::vector<uint8_t> make_photo(int width, int height, uint32_t seed, bool progressive) {
    fixture_settings settings = fixture_of(width, height, 3, 2, 2, progressive, 0);
    settings.seed = seed;
    settings.quality = 85;
    return make_jpeg(settings);
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

namespace {

// The context is the run's output vector, which must stay in place until the coder is ended.
bool collect(void* context, const uint8_t* data, size_t size) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    out.insert(out.end(), data, data + size);
    return true;
}

template <typename Coder, typename Push, typename Finish, typename Message, typename Counts, typename End>
coded_run run_coder(Coder* coder, const std::vector<uint8_t>& input, size_t piece, coded_run& run, Push push,
                    Finish finish, Message message, Counts counts, End end) {
    // A coder that could not be started is reported through the status, and none of the callables
    // is run on it.
    if (!coder) {
        run.status = status_invalid_argument;
        return run;
    }
    // With 2500 bytes and a piece of 1000 the pushes are 1000, 1000 and 500 bytes. An empty input
    // gets no push, only the finish.
    const size_t step = piece ? piece : std::max<size_t>(input.size(), 1);
    run.status = status_ok;
    for (size_t at = 0; at < input.size() && run.status == status_ok; at += step) {
        run.status = push(coder, input.data() + at, std::min(step, input.size() - at));
    }
    // Finishing is skipped after a failed push, so the first failure's status is kept. Message and
    // counts are read before the coder is ended.
    if (run.status == status_ok) run.status = finish(coder);
    run.message = message(coder);
    run.counts = counts(coder);
    end(coder);
    return run;
}

}  // namespace

coded_run compress_all(const std::vector<uint8_t>& input, const stream_settings& settings, size_t piece) {
    coded_run run{};
    stream_compressor* c = start_stream_compressor(settings, stream_sink{collect, &run.output});
    return run_coder(c, input, piece, run, push_to_compressor, finish_compressing, compressor_message,
                     compressor_counts, end_stream_compressor);
}

coded_run decompress_all(const std::vector<uint8_t>& input, const stream_settings& settings, size_t piece) {
    coded_run run{};
    stream_decompressor* d = start_stream_decompressor(settings, stream_sink{collect, &run.output});
    return run_coder(d, input, piece, run, push_to_decompressor, finish_decompressing, decompressor_message,
                     decompressor_counts, end_stream_decompressor);
}

stream_settings small_chunks(int32_t threads) {
    stream_settings settings;
    settings.threads = threads;
    settings.chunk_target = 64 << 10;
    settings.largest_jpeg = 1 << 20;
    return settings;
}
