/*
 * Collects bytes in a heap block that grows in steps, or in a fixed buffer that a caller lends.
 * Both appenders test the room first and go through grow_for when it runs short. The first failure
 * sets error, after which appends do nothing, so a caller may test the flag once after many
 * writes.
 */
#include "converter/byte_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t initial_capacity = 65536;
constexpr int32_t default_growth_step = 65536;

// Grows capacity by growth_step until more than `needed` + 2 bytes fit.
// A writer over a caller's buffer never grows: it sets error instead.
bool grow_for(byte_writer* writer, int64_t needed) {
    if (!writer->owns_data) {
        writer->error = 1;
        return false;
    }
    // The sum is kept in 64 bits so that passing INT32_MAX is seen before narrowing. With capacity
    // 65536 and needed 65534, one step gives 131072.
    int64_t capacity = writer->capacity;
    while (needed >= capacity - 2) capacity += writer->growth_step;
    if (capacity > INT32_MAX) {
        writer->error = 1;
        return false;
    }
    uint8_t* data = static_cast<uint8_t*>(std::realloc(writer->data, size_t(capacity)));
    // A failed realloc leaves the old block valid and still in writer->data, so
    // byte_writer_destroy can free it.
    if (!data) {
        writer->error = 1;
        return false;
    }
    writer->data = data;
    writer->capacity = int32_t(capacity);
    return true;
}
}  // namespace

byte_writer* byte_writer_create() {
    byte_writer* writer = static_cast<byte_writer*>(std::calloc(1, sizeof(byte_writer)));
    if (!writer) return nullptr;
    writer->growth_step = default_growth_step;
    writer->owns_data = 1;
    writer->data = static_cast<uint8_t*>(std::malloc(initial_capacity));
    if (writer->data) {
        writer->capacity = initial_capacity;
    } else {
        writer->error = 1;
    }
    return writer;
}

byte_writer* byte_writer_create_over(uint8_t* buffer, int32_t size) {
    byte_writer* writer = static_cast<byte_writer*>(std::calloc(1, sizeof(byte_writer)));
    if (!writer) return nullptr;
    writer->data = buffer;
    writer->capacity = size < 0 ? 0 : size;
    writer->growth_step = default_growth_step;
    writer->owns_data = 0;
    writer->error = buffer ? 0 : 1;
    return writer;
}

void byte_writer_destroy(byte_writer* writer) {
    if (!writer) return;
    if (writer->owns_data) std::free(writer->data);
    std::free(writer);
}

void append_byte(byte_writer* writer, uint8_t b) {
    if (writer->error) return;
    if (writer->length >= writer->capacity - 2 && !grow_for(writer, writer->length)) return;
    writer->data[writer->length++] = b;
}

void write_bytes(byte_writer* writer, const uint8_t* source, int32_t n) {
    if (writer->error || n < 0) return;
    // The bytes go in whole or not at all: when growth fails, length stays unchanged.
    int64_t needed = int64_t(writer->length) + n;
    if (needed >= writer->capacity - 2 && !grow_for(writer, needed)) return;
    if (n > 0) std::memcpy(writer->data + writer->length, source, size_t(n));
    writer->length += n;
}

// Keeps the block and its capacity for reuse; a set error also stays.
void byte_writer_clear(byte_writer* writer) { writer->length = 0; }
