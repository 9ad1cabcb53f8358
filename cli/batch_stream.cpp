/*
 * Joins byte strings of any content into one stream and splits them again. append_batch_segment
 * ends each segment with a four-byte separator and escapes data that could be taken for one;
 * next_batch_segment undoes this, reading through refill from memory or a descriptor. One of the
 * start_batch_reader functions must be called before the first segment is read.
 */
#include "cli/batch_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint8_t separator[4] = {0x99, 0x19, 0xD3, 0xFF};
constexpr uint8_t escape_byte = 0xFE;

}  // namespace

void append_batch_segment(std::vector<uint8_t>& stream, const uint8_t* data, size_t size) {
    // Room for the separator and one escape per 1024 bytes; more escapes just make the vector
    // grow.
    stream.reserve(stream.size() + size + size / 1024 + 4);
    uint32_t history = 0;  // the last data bytes, the newest in the low byte
    for (size_t i = 0; i < size; ++i) {
        uint8_t byte = data[i];
        // After 99 19 D3 an FE or FF gets an FE in front: data 99 19 D3 FF goes out as 99 19 D3 FE
        // FF. FE itself must be escaped too, or the reader would drop it.
        if ((history & 0xFFFFFF) == 0x9919D3 && (byte == 0xFE || byte == 0xFF)) {
            stream.push_back(escape_byte);
        }
        stream.push_back(byte);
        history = history << 8 | byte;
    }
    stream.insert(stream.end(), separator, separator + 4);
}

void start_batch_reader(batch_reader& reader, const uint8_t* data, size_t size) {
    reader.fd = -1;
    reader.data = data;
    reader.size = size;
    reader.pos = 0;
    // Makes refill stop at the end of the data instead of reading from descriptor -1. The bytes
    // are not copied and must outlive the reader.
    reader.ended = true;
    reader.failed = false;
    reader.limit = SIZE_MAX;
    reader.segment_too_large = false;
}

void start_batch_reader(batch_reader& reader, int fd) {
    reader.fd = fd;
    reader.buffer.resize(1 << 20);
    reader.data = reader.buffer.data();
    reader.size = 0;
    reader.pos = 0;
    reader.ended = false;
    reader.failed = false;
    reader.limit = SIZE_MAX;
    reader.segment_too_large = false;
}

namespace {

// Makes at least one more byte available; false at the end of the stream.
bool refill(batch_reader& reader) {
    if (reader.pos < reader.size) return true;
    while (!reader.ended) {
        ssize_t n = ::read(reader.fd, reader.buffer.data(), reader.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reader.failed = n < 0;
            reader.ended = true;
            return false;
        }
        reader.size = size_t(n);
        reader.pos = 0;
        return true;
    }
    return false;
}

}  // namespace

bool next_batch_segment(batch_reader& reader, std::vector<uint8_t>& segment) {
    segment.clear();
    reader.segment_too_large = false;
    if (!refill(reader)) return false;
    int held = 0;  // bytes of a possible separator held back
    while (refill(reader)) {
        // The contents are dropped but scanning goes on to the separator, so the next call starts
        // at the next segment. Callers must test the flag.
        if (segment.size() > reader.limit) {
            segment.clear();
            reader.segment_too_large = true;
        }
        if (held == 0) {
            // Copy everything up to the next possible separator start at once.
            const uint8_t* start = reader.data + reader.pos;
            const void* found = std::memchr(start, separator[0], reader.size - reader.pos);
            size_t n = found ? size_t(static_cast<const uint8_t*>(found) - start) : reader.size - reader.pos;
            segment.insert(segment.end(), start, start + n);
            reader.pos += n;
            if (!found) continue;
        }
        uint8_t byte = reader.data[reader.pos++];
        if (held == 3) {
            if (byte == separator[3]) return true;
            segment.insert(segment.end(), separator, separator + 3);
            held = 0;
            if (byte == escape_byte) continue;  // the escaped byte follows as data
        } else if (held > 0) {
            if (byte == separator[held]) {
                ++held;
                continue;
            }
            // The held bytes were data after all. The current byte is still examined below, since
            // it may start a separator itself.
            segment.insert(segment.end(), separator, separator + held);
            held = 0;
        }
        if (byte == separator[0]) {
            held = 1;
        } else {
            segment.push_back(byte);
        }
    }
    // Without a closing separator, held bytes are data and the rest counts as a last segment,
    // unless reading failed.
    segment.insert(segment.end(), separator, separator + held);
    return !reader.failed;
}
