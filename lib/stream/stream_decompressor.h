// Decompressing a qex stream (stream/stream_format.h) as its bytes are
// pushed: each chunk is handed to a worker as soon as its body is in and
// written to the sink, checked, in order. A chunk that does not check stops
// the run with its number and place; a stream that ends before its end mark
// is an error, never a short output passed as good.
#pragma once
#include <cstddef>
#include <cstdint>

#include "stream/stream_settings.h"

struct stream_decompressor;

// A decompressor writing to `sink` (called on the pushing thread). Only the
// settings' threads and memory bound are used. Null when memory or threads
// cannot be had.
stream_decompressor* start_stream_decompressor(const stream_settings& settings, stream_sink sink);

void end_stream_decompressor(stream_decompressor* decompressor);

// Takes the next bytes of the qex stream. After an error every call returns
// it again.
status_code push_to_decompressor(stream_decompressor* decompressor, const uint8_t* data, size_t size);

// The input has ended: writes what is left, and fails unless the last stream
// ended with its end mark.
status_code finish_decompressing(stream_decompressor* decompressor);

const char* decompressor_message(const stream_decompressor* decompressor);

stream_counts decompressor_counts(const stream_decompressor* decompressor);
