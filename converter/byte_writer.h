// Growable byte buffer with a sticky error flag. Used for the pending
// correction bits of refinement scans (owning) and as the memory target of
// the JPEG output (laid over jpeg_buffer, never re-allocated).
#pragma once
#include <cstdint>

struct byte_writer {
    uint8_t error;
    uint8_t* data;
    int32_t capacity;
    int32_t growth_step;
    int32_t length;
    uint8_t owns_data;
};

// Owning writer: 65,536 bytes, contents not cleared. Null when the object
// itself cannot be allocated.
byte_writer* byte_writer_create();
// Writer over a caller's buffer; it never grows that buffer.
byte_writer* byte_writer_create_over(uint8_t* buffer, int32_t size);
void byte_writer_destroy(byte_writer* writer);

void append_byte(byte_writer* writer, uint8_t b);
void write_bytes(byte_writer* writer, const uint8_t* source, int32_t n);
void byte_writer_clear(byte_writer* writer);
