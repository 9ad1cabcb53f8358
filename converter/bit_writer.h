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

// Appends the low `count` bits (0 to 32) of value. The bits are placed by
// one shift and five byte stores instead of a loop over bytes: the `used`
// bits of the current byte and the `count` new ones fit in 40 bits, and the
// growth test leaves five bytes of room from byte_pos, all zero after the
// current byte.
inline void write_bits(bit_writer* writer, uint32_t value, int32_t count) {
    if (writer->error) return;
    if (writer->capacity - 5 < writer->byte_pos && !bit_writer_grow(writer)) return;
    if (count <= 0) return;
    uint64_t bits = count >= 32 ? value : value & ((uint32_t(1) << count) - 1);
    int32_t total = 8 - writer->free_bits + count;
    uint64_t word = bits << (64 - total);
    uint8_t* target = writer->data + writer->byte_pos;
    target[0] |= uint8_t(word >> 56);
    uint32_t rest = uint32_t(word >> 24);
    target[1] = uint8_t(rest >> 24);
    target[2] = uint8_t(rest >> 16);
    target[3] = uint8_t(rest >> 8);
    target[4] = uint8_t(rest);
    writer->byte_pos += total >> 3;
    writer->free_bits = 8 - (total & 7);
}

void pad_to_byte(bit_writer* writer);

// Hands the buffer, shrunk to byte_pos bytes, to the caller (who frees it
// with std::free); *length receives byte_pos.
uint8_t* take_data(bit_writer* writer, int32_t* length);
