/*
 * Keeps one allocation for decoded bytes, reused whenever the requested size fits its capacity.
 */
#include "compact/container_buffer.h"

#include "container/huge_pages.h"

bool make_room(container_buffer& buffer, size_t size) {
    if (size <= buffer.capacity && buffer.bytes) {
        buffer.size = size;
        return true;
    }
    // Freed before allocating, so old and new never coexist and a failure leaves the buffer empty.
    release_buffer(buffer);
    // A large buffer aligned to, and rounded up to, whole huge pages.
    const bool huge = size >= huge_pages_from;
    // Size 0 still asks for one byte, so a null result means failure.
    const size_t capacity = huge ? (size + huge_page_size - 1) / huge_page_size * huge_page_size : (size ? size : 1);
    uint8_t* bytes =
        static_cast<uint8_t*>(huge ? std::aligned_alloc(huge_page_size, capacity) : std::malloc(capacity));
    if (!bytes) return false;
    advise_huge_pages(bytes, capacity);
    buffer.bytes.reset(bytes);
    buffer.size = size;
    buffer.capacity = capacity;
    return true;
}

void release_buffer(container_buffer& buffer) {
    buffer.bytes.reset();
    buffer.size = 0;
    buffer.capacity = 0;
}
