#include "image/jpeg_output.h"

#include <cstdlib>
#include <cstring>

#include "container/huge_pages.h"

namespace {

size_t capacity_of(const jpeg_output& output) { return size_t(output.end - output.data); }

// Reallocates to `capacity` bytes, keeping the contents; false when memory
// cannot be had.
bool resize(jpeg_output& output, size_t capacity) {
    size_t used = size_t(output.position - output.data);
    uint8_t* data = static_cast<uint8_t*>(std::realloc(output.data, capacity));
    if (!data) return false;
    output.data = data;
    output.end = data + capacity;
    output.position = data + used;
    return true;
}

}  // namespace

void start_jpeg_output_of(jpeg_output& output, size_t expected, size_t limit, const jpeg_drain* drain) {
    output.position = output.data;
    output.raw_bits = 0;
    output.failed = 0;
    output.limit = limit;
    output.drain = drain;
    output.drained = 0;
    // Pages a conversion never writes cost no memory, so the buffer starts at
    // the expected size rather than growing through many copies; at most at
    // the largest it can grow to (the limit and one request), so that a
    // caller that knows the size never has it copied.
    if (expected > limit + output_least_capacity) expected = limit + output_least_capacity;
    if (expected < output_least_capacity) expected = output_least_capacity;
    if (!output.data || capacity_of(output) < expected) {
        std::free(output.data);
        output.data = output.end = output.position = nullptr;
        if (!resize(output, expected)) output.failed = 1;
        // A fresh buffer; one that grows later moves and keeps 4 KiB pages.
        advise_huge_pages(output.data, capacity_of(output));
    }
}

uint8_t* take_jpeg_output(jpeg_output& output) {
    uint8_t* data = output.data;
    output.data = output.end = output.position = nullptr;
    return data;
}

void release_jpeg_output_of(jpeg_output& output) {
    std::free(output.data);
    output.data = output.end = output.position = nullptr;
}

void drain_jpeg_output(jpeg_output& output) {
    if (!output.drain || output.failed) return;
    size_t used = size_t(output.position - output.data);
    if (used) output.drain->take(output.drain->context, output.data, used);
    output.drained += used;
    output.position = output.data;
}

uint8_t* grow_jpeg_output(jpeg_output& output, uint8_t* cursor, size_t count) {
    if (output.drain && !output.failed) {
        output.position = cursor;
        if (output_length(output) + count > output.limit + output_least_capacity) {
            output.failed = 1;
            return output.data;
        }
        drain_jpeg_output(output);
        return output.data;
    }
    if (!output.failed && output.data) {
        size_t used = size_t(cursor - output.data);
        size_t needed = used + count;
        // Room is asked for before a block's bytes, which may not all come:
        // the buffer may reach the limit plus one request, and the length is
        // checked at the end.
        size_t most = output.limit + output_least_capacity;
        if (needed <= most) {
            size_t grown = capacity_of(output) + capacity_of(output) / 2;
            if (grown < needed) grown = needed;
            if (grown > most) grown = most;
            output.position = cursor;
            if (resize(output, grown)) return output.position;
        }
        output.failed = 1;
    }
    if (!output.data || capacity_of(output) < count) return nullptr;
    return output.data;
}

void write_output_bytes(jpeg_output& output, const uint8_t* bytes, size_t count) {
    if (output.failed) return;
    if (output.drain && count > size_t(output.end - output.data)) {
        // More than the window holds: straight to the drain.
        drain_jpeg_output(output);
        if (output_length(output) + count > output.limit) {
            output.failed = 1;
            return;
        }
        output.drain->take(output.drain->context, bytes, count);
        output.drained += count;
        return;
    }
    if (size_t(output.end - output.position) < count) {
        uint8_t* cursor = grow_jpeg_output(output, output.position, count);
        if (output.failed) return;
        output.position = cursor;
    }
    std::memcpy(output.position, bytes, count);
    output.position += count;
}

void write_output_bytes_once(jpeg_output& output, uint8_t* bytes, size_t count) {
    while (count > 0) {
        size_t piece = count < give_back_piece ? count : give_back_piece;
        write_output_bytes(output, bytes, piece);
        give_back_pages(bytes, piece);
        bytes += piece;
        count -= piece;
    }
}
