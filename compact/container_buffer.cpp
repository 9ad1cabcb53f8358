#include "compact/container_buffer.h"

#include <sys/mman.h>

namespace {

// From this size on a buffer is aligned to, and rounded up to, whole huge
// pages (2 MiB on x86-64 and AArch64 with 4 KiB pages) and offered to the
// kernel as huge-page memory.
constexpr size_t huge_page = size_t(1) << 21;
constexpr size_t huge_from = 2 * huge_page;

}  // namespace

bool make_room(container_buffer& buffer, size_t size) {
    if (size <= buffer.capacity && buffer.bytes) {
        buffer.size = size;
        return true;
    }
    buffer.bytes.reset();
    buffer.size = 0;
    buffer.capacity = 0;
    const bool huge = size >= huge_from;
    const size_t capacity = huge ? (size + huge_page - 1) / huge_page * huge_page : (size ? size : 1);
    uint8_t* bytes = static_cast<uint8_t*>(huge ? std::aligned_alloc(huge_page, capacity) : std::malloc(capacity));
    if (!bytes) return false;
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the buffer works the same.
    if (huge) madvise(bytes, capacity, MADV_HUGEPAGE);
#endif
    buffer.bytes.reset(bytes);
    buffer.size = size;
    buffer.capacity = capacity;
    return true;
}
