// Room for a decoded container, kept from file to file: its bytes are not
// zero-filled (every one of them is written by the decoder), and a large
// one lies in huge pages where the system gives them, so that it faults in
// 2 MiB at a time rather than 4 KiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct freed_with_free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

struct container_buffer {
    std::unique_ptr<uint8_t[], freed_with_free> bytes;
    size_t size;      // bytes in use
    size_t capacity;  // bytes there is room for
};

// Makes room for `size` bytes (their values undefined; earlier ones are not
// kept) and sets buffer.size. False, with the buffer empty, when the memory
// cannot be had.
bool make_room(container_buffer& buffer, size_t size);

// Frees the buffer's memory; it is empty afterwards.
void release_buffer(container_buffer& buffer);
