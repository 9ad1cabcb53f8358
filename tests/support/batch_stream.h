// Test-only: building and splitting batch streams, the format in which unqex
// reads containers and writes JPEG files. Each segment is escaped and ended by
// the separator 99 19 D3 FF; inside a segment a data byte FE or FF that follows
// the data bytes 99 19 D3 is preceded by the escape byte FE.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

using byte_string = std::vector<uint8_t>;

// Escapes every segment and ends each with the separator.
byte_string build_batch_stream(const std::vector<byte_string>& segments);

// Cuts a batch stream into its segments and removes the escapes. A last
// segment without separator ends at the end of the stream (and is returned
// only when it holds bytes).
std::vector<byte_string> split_batch_stream(const byte_string& stream);
