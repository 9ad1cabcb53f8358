// Growable bit buffer, most significant bit first, with a sticky error flag.
// Holds entropy-coded data exactly as coded: no stuffing, no markers.
#pragma once
#include <cstdint>

struct bit_writer {
    uint8_t error;
    uint8_t fill_bit;
    uint8_t* data;
    int32_t capacity;
    int32_t growth_step;
    int32_t byte_pos;
    int32_t free_bits;  // 1 to 8, bits still free in data[byte_pos]
    uint8_t owns_data;
};

// A new writer with a zeroed 65,536-byte buffer; error set when that
// allocation fails. Null only when the object itself cannot be allocated.
bit_writer* bit_writer_create();
void bit_writer_destroy(bit_writer* writer);

// Slow path of write_bits: grows the buffer; false (and error set) on failure.
bool bit_writer_grow(bit_writer* writer);

// Appends the low `count` bits (0 to 32) of value.
inline void write_bits(bit_writer* writer, uint32_t value, int32_t count) {
    if (writer->error) return;
    if (writer->capacity - 5 < writer->byte_pos && !bit_writer_grow(writer)) return;
    uint64_t v = count >= 32 ? value : (value & ((uint32_t(1) << count) - 1));
    uint8_t* data = writer->data;
    int32_t pos = writer->byte_pos;
    int32_t free_bits = writer->free_bits;
    while (count >= free_bits) {
        data[pos] |= uint8_t(v >> (count - free_bits));
        count -= free_bits;
        ++pos;
        free_bits = 8;
    }
    if (count > 0) {
        data[pos] |= uint8_t(v << (free_bits - count));
        free_bits -= count;
    }
    writer->byte_pos = pos;
    writer->free_bits = free_bits;
}

void pad_to_byte(bit_writer* writer);

// Hands the buffer, shrunk to byte_pos bytes, to the caller (who frees it
// with std::free); *length receives byte_pos.
uint8_t* take_data(bit_writer* writer, int32_t* length);
