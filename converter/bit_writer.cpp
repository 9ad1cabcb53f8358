#include "converter/bit_writer.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t initial_capacity = 65536;
constexpr int32_t default_growth_step = 0x10000;
}  // namespace

bit_writer* bit_writer_create() {
    bit_writer* writer = static_cast<bit_writer*>(std::calloc(1, sizeof(bit_writer)));
    if (!writer) return nullptr;
    writer->fill_bit = 1;
    writer->growth_step = default_growth_step;
    writer->free_bits = 8;
    writer->owns_data = 1;
    writer->data = static_cast<uint8_t*>(std::calloc(initial_capacity, 1));
    if (writer->data) {
        writer->capacity = initial_capacity;
    } else {
        writer->error = 1;
    }
    return writer;
}

void bit_writer_destroy(bit_writer* writer) {
    if (!writer) return;
    if (writer->owns_data) std::free(writer->data);
    std::free(writer);
}

bool bit_writer_grow(bit_writer* writer) {
    // A buffer handed away by take_data, or one that would outgrow a signed
    // 32-bit capacity, cannot grow.
    if (!writer->owns_data || !writer->data ||
        writer->capacity > INT32_MAX - writer->growth_step) {
        writer->error = 1;
        return false;
    }
    int32_t capacity = writer->capacity + writer->growth_step;
    uint8_t* data = static_cast<uint8_t*>(std::realloc(writer->data, size_t(capacity)));
    if (!data) {
        writer->error = 1;
        return false;
    }
    // Bits are OR-ed into place, so everything after the current byte must be 0.
    int32_t first_clear = writer->byte_pos + 1;
    if (first_clear < capacity) std::memset(data + first_clear, 0, size_t(capacity - first_clear));
    writer->data = data;
    writer->capacity = capacity;
    return true;
}

void pad_to_byte(bit_writer* writer) {
    // write_bits does nothing once error is set, so without this test the loop
    // would never end.
    while (!writer->error && writer->free_bits < 8) write_bits(writer, writer->fill_bit & 1u, 1);
}

uint8_t* take_data(bit_writer* writer, int32_t* length) {
    writer->owns_data = 0;
    *length = writer->byte_pos;
    if (!writer->data) return nullptr;
    // Shrinking to the used length; a failed shrink leaves the larger block,
    // which is just as good. At least one byte is kept so the result is a
    // real block the caller frees.
    size_t size = writer->byte_pos > 0 ? size_t(writer->byte_pos) : 1;
    uint8_t* data = static_cast<uint8_t*>(std::realloc(writer->data, size));
    if (data) writer->data = data;
    return writer->data;
}
