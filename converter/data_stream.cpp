/*
 * Gives memory areas and C files one interface for reading, writing and asking the position. The
 * kind chosen at creation decides the path: file calls go to stdio, memory calls to a
 * memory_reader in read mode or to a fixed byte_writer in any other mode. Position and error state
 * live in that reader, writer or FILE, not in the stream itself.
 */
#include "converter/data_stream.h"

#include <cstdlib>
#include <cstring>

memory_reader* memory_reader_create(const uint8_t* data, int32_t size) {
    memory_reader* reader = static_cast<memory_reader*>(std::calloc(1, sizeof(memory_reader)));
    if (!reader) return nullptr;
    reader->data = data;
    // A null area or a size of zero or less becomes an empty reader already at eof, so read_bytes
    // never touches data.
    reader->size = (data && size > 0) ? size : 0;
    reader->position = 0;
    reader->eof = reader->size == 0 ? 1 : 0;
    return reader;
}

void memory_reader_destroy(memory_reader* reader) { std::free(reader); }

// Copies what is there and returns that count. With size 10, position 8 and n 4, it copies 2
// bytes, moves to 10 and sets eof. A read ending exactly at the end leaves eof clear until the
// next request.
int32_t read_bytes(memory_reader* reader, void* destination, int32_t n) {
    if (n <= 0) return 0;
    int32_t avail = reader->size - reader->position;
    if (avail >= n) {
        std::memcpy(destination, reader->data + reader->position, size_t(n));
        reader->position += n;
        return n;
    }
    if (avail > 0) std::memcpy(destination, reader->data + reader->position, size_t(avail));
    reader->position = reader->size;
    reader->eof = 1;
    return avail;
}

data_stream* data_stream_create_memory(uint8_t* data, int32_t size, int32_t mode) {
    data_stream* stream = static_cast<data_stream*>(std::calloc(1, sizeof(data_stream)));
    if (!stream) return nullptr;
    stream->kind = stream_kind_memory;
    stream->mode = mode;
    stream->data = data;
    stream->size = size;
    if (mode == stream_mode_read) {
        stream->reader = memory_reader_create(data, size);
    } else {
        stream->writer = byte_writer_create_over(data, size);
    }
    // The reader or writer may be null here after a failed allocation; the functions below test
    // for that, and is_good then returns false.
    return stream;
}

data_stream* data_stream_create_file(std::FILE* file, int32_t mode) {
    data_stream* stream = static_cast<data_stream*>(std::calloc(1, sizeof(data_stream)));
    if (!stream) return nullptr;
    stream->kind = stream_kind_file;
    stream->mode = mode;
    stream->file = file;
    return stream;
}

// Releases the stream and its reader or writer; the memory area and the file
// belong to whoever made the stream.
void data_stream_destroy(data_stream* stream) {
    if (!stream) return;
    memory_reader_destroy(stream->reader);
    byte_writer_destroy(stream->writer);
    std::free(stream);
}

int32_t read(data_stream* stream, void* destination, int32_t element_size, int32_t count) {
    if (!stream || element_size <= 0 || count <= 0) return 0;
    if (stream->kind == stream_kind_file) {
        if (!stream->file) return 0;
        return int32_t(std::fread(destination, size_t(element_size), size_t(count), stream->file));
    }
    if (!stream->reader) return 0;
    // A request beyond 2 GiB cannot be met by any memory area here; asking
    // for INT32_MAX bytes gives the same short read.
    int64_t wanted = int64_t(element_size) * count;
    int32_t n = read_bytes(stream->reader, destination, wanted > INT32_MAX ? INT32_MAX : int32_t(wanted));
    // Only whole elements count, as with fread, yet the bytes of a partial one are consumed: 10
    // bytes left, read as 3 elements of 4, return 2 and leave none.
    return n / element_size;
}

void write(data_stream* stream, const void* source, int32_t element_size, int32_t count) {
    if (!stream || element_size <= 0 || count < 0) return;
    if (stream->kind == stream_kind_file) {
        if (stream->file) std::fwrite(source, size_t(element_size), size_t(count), stream->file);
        return;
    }
    if (!stream->writer) return;
    int64_t n = int64_t(element_size) * count;
    if (n > INT32_MAX) {
        // An oversized request writes nothing and sets the sticky error, so later writes are
        // dropped too.
        stream->writer->error = 1;
        return;
    }
    write_bytes(stream->writer, static_cast<const uint8_t*>(source), int32_t(n));
}

int32_t get_position(data_stream* stream) {
    if (!stream) return 0;
    if (stream->kind == stream_kind_file) {
        if (!stream->file) return 0;
        long position = std::ftell(stream->file);
        // A failed ftell gives -1, reported as 0; larger positions are capped to fit the return
        // type.
        return position < 0 ? 0 : position > INT32_MAX ? INT32_MAX : int32_t(position);
    }
    if (stream->mode == stream_mode_write) return stream->writer ? stream->writer->length : 0;
    return stream->reader ? stream->reader->position : 0;
}

bool is_good(data_stream* stream) {
    if (!stream) return false;
    if (stream->kind == stream_kind_file) return stream->file && !std::ferror(stream->file);
    // Reading to the end does not make a memory stream bad; only an empty area or a missing reader
    // does.
    if (stream->mode == stream_mode_read) return stream->reader && stream->reader->size != 0;
    return stream->writer && stream->writer->error == 0;
}
