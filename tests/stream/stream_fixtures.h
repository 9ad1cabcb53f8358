// Streams for the stream coder's tests: bytes made of text, noise and JPEG
// files in any order, and the coders run over them in one call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "stream/stream_settings.h"

// Text that zstd compresses well (words from a small list, seeded).
std::vector<uint8_t> make_text(size_t size, uint32_t seed);

// Bytes no coder compresses.
std::vector<uint8_t> make_noise(size_t size, uint32_t seed);

// A baseline JPEG file of a generated picture (libjpeg-turbo) of the given
// size in pixels.
std::vector<uint8_t> make_photo(int width, int height, uint32_t seed, bool progressive = false);

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes);

// The result of one run of a coder over a whole input, pushed in pieces of
// `piece` bytes (0: all at once).
struct coded_run {
    status_code status;
    std::string message;
    std::vector<uint8_t> output;
    stream_counts counts;
};

coded_run compress_all(const std::vector<uint8_t>& input, const stream_settings& settings, size_t piece = 0);
coded_run decompress_all(const std::vector<uint8_t>& input, const stream_settings& settings, size_t piece = 0);

// Small chunks, so that tests cut many of them.
stream_settings small_chunks(int32_t threads);
