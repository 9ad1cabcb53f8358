// Compressing a byte stream into a qex stream (stream/stream_format.h), as
// the bytes are pushed: chunks are cut as soon as they are complete, coded
// on the workers, and written to the sink in order, so that output begins
// long before the input ends and the memory held stays within the
// settings' bound whatever the stream's length.
#pragma once
#include <cstddef>
#include <cstdint>

#include "stream/stream_settings.h"

struct stream_compressor;

// A compressor writing to `sink` (called on the pushing thread, inside
// push_to_compressor and finish_compressing). Null when the settings are out
// of range or memory or threads cannot be had.
stream_compressor* start_stream_compressor(const stream_settings& settings, stream_sink sink);

// Ends the compressor, finished or not (a stream not finished is left
// without its end mark, which a reader takes for a stream cut short).
void end_stream_compressor(stream_compressor* compressor);

// Takes the next bytes of the stream; may code and write chunks, and waits
// for workers when the memory bound asks for it. After an error every call
// returns it again.
status_code push_to_compressor(stream_compressor* compressor, const uint8_t* data, size_t size);

// Codes what is left and writes the end mark.
status_code finish_compressing(stream_compressor* compressor);

// The message of the last error ("" when none); valid while the compressor
// lives.
const char* compressor_message(const stream_compressor* compressor);

stream_counts compressor_counts(const stream_compressor* compressor);

// The largest raw length a chunk of the settings can have.
size_t largest_chunk_of(const stream_settings& settings);
