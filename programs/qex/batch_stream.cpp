/*
 * Turns segments into one byte stream in which a four-byte separator ends each segment, and cuts
 * such a stream up again. The writer puts an escape byte where data would otherwise read as a
 * separator and the reader takes it out, so both sides must match bytes by the same rule. One of
 * the start functions has to set up a reader first; next_batch_segment then draws its bytes
 * through refill, which hides whether they come from memory or a descriptor.
 */
#include "qex/batch_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "batch/batch_format.h"

void append_batch_segment(std::vector<uint8_t>& stream, const uint8_t* data, size_t size) {
    // An estimate: 4 for the separator, the fraction for escapes; the vector still grows if more
    // are due. This can move the storage, so data must not point into stream.
    stream.reserve(stream.size() + size + size / 1024 + 4);
    const uint8_t* end = data + size;
    const uint8_t* p = data;
    while (p < end) {
        // Everything before a possible 99 19 D3 goes out as it is.
        const uint8_t* stop = find_separator_start(p, end);
        stream.insert(stream.end(), p, stop);
        p = stop;
        if (p == end) break;
        // At a 99: the bytes that follow 99 19 D3 in order, and the escape
        // where one is due.
        int matched = 0;
        while (p < end) {
            uint8_t byte = *p++;
            // After these three bytes the reader takes the fourth separator byte as the end and
            // drops an escape byte.
            if (matched == 3 && needs_escape(byte)) stream.push_back(escape_byte);
            stream.push_back(byte);
            matched = separator_match_after(matched, byte);
            if (matched == 0) break;
        }
    }
    stream.insert(stream.end(), segment_separator, segment_separator + 4);
}

void start_batch_reader(batch_reader& reader, const uint8_t* data, size_t size) {
    reader.fd = -1;
    reader.data = data;
    reader.size = size;
    reader.pos = 0;
    // Already ended, so refill stops at size and does not call read on descriptor -1.
    reader.ended = true;
    reader.failed = false;
    reader.error = 0;
    reader.limit = SIZE_MAX;
    reader.segment_too_large = false;
}

void start_batch_reader(batch_reader& reader, int fd) {
    start_batch_reader(reader, nullptr, 0);
    reader.fd = fd;
    reader.buffer.resize(1 << 20);
    // Points into this reader's own buffer; a copied reader would still look at the original's
    // storage.
    reader.data = reader.buffer.data();
    reader.ended = false;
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
            reader.error = n < 0 ? errno : 0;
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

bool batch_input_ready(const batch_reader& reader) {
    if (reader.pos < reader.size || reader.ended || reader.fd < 0) return true;
    struct pollfd waiting{reader.fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) != 0;
}

bool next_batch_segment(batch_reader& reader, std::vector<uint8_t>& segment) {
    segment.clear();
    reader.segment_too_large = false;
    // No bytes at all means no segment, so a stream closed by a separator gives no extra empty
    // one. Two separators in a row do give an empty segment.
    if (!refill(reader)) return false;
    int held = 0;  // bytes of a possible separator held back
    while (refill(reader)) {
        if (segment.size() > reader.limit) {
            segment.clear();
            reader.segment_too_large = true;
        }
        if (held == 0) {
            // Copy everything up to the next possible separator start at once.
            const uint8_t* start = reader.data + reader.pos;
            const uint8_t* stop = find_separator_start(start, reader.data + reader.size);
            segment.insert(segment.end(), start, stop);
            reader.pos += size_t(stop - start);
            if (reader.pos == reader.size) continue;
        }
        uint8_t byte = reader.data[reader.pos++];
        if (held == 3) {
            if (byte == segment_separator[3]) return true;
            segment.insert(segment.end(), segment_separator, segment_separator + 3);
            held = 0;
            if (byte == escape_byte) continue;  // the escaped byte follows as data
        } else if (held > 0) {
            if (byte == segment_separator[held]) {
                ++held;
                continue;
            }
            // The held bytes were data after all. In 99 99 19, the second 99 releases the first
            // and is then held itself.
            segment.insert(segment.end(), segment_separator, segment_separator + held);
            held = 0;
        }
        if (byte == segment_separator[0]) {
            held = 1;
        } else {
            segment.push_back(byte);
        }
    }
    // The stream ended inside a possible separator, so what was held is data.
    segment.insert(segment.end(), segment_separator, segment_separator + held);
    return !reader.failed;
}
