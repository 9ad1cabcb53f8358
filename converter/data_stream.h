// The converter's stream type: over a buffered standard I/O file, or over a
// memory area (read through a memory_reader, written through a byte_writer).
#pragma once
#include <cstdint>
#include <cstdio>

#include "converter/byte_writer.h"

struct memory_reader {
    uint8_t eof;
    const uint8_t* data;
    int32_t size;
    int32_t position;
};

memory_reader* memory_reader_create(const uint8_t* data, int32_t size);
void memory_reader_destroy(memory_reader* reader);
int32_t read_bytes(memory_reader* reader, void* destination, int32_t n);

enum : int32_t { stream_mode_read = 0, stream_mode_write = 1 };
enum : int32_t { stream_kind_file = 0, stream_kind_memory = 1 };

struct data_stream {
    std::FILE* file;
    byte_writer* writer;
    memory_reader* reader;
    uint8_t* data;
    int32_t mode;
    int32_t kind;
    int32_t size;
};

data_stream* data_stream_create_memory(uint8_t* data, int32_t size, int32_t mode);
data_stream* data_stream_create_file(std::FILE* file, int32_t mode);
void data_stream_destroy(data_stream* stream);

int32_t read(data_stream* stream, void* destination, int32_t element_size, int32_t count);
void write(data_stream* stream, const void* source, int32_t element_size, int32_t count);
int32_t get_position(data_stream* stream);
bool is_good(data_stream* stream);
