/*
 * Turns a byte range into page-aligned madvise calls on Linux; on other systems the three advice
 * calls do nothing and reserve_buffer returns null. Errors from madvise are dropped, so callers
 * never learn whether advice took effect.
 */
#include "container/huge_pages.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__linux__)
namespace {

// Gives `advice` for the whole pages inside [data, data + size). Advice
// only: where it is refused, the memory works the same.
void advise_whole_pages(void* data, size_t size, int advice) {
    constexpr uintptr_t page = 4096;
    if (!data) return;
    // The start rounds up and the end down, so MADV_DONTNEED cannot zero a neighbour's bytes on a
    // shared edge page. From 0x1001 with size 0x2000, only 0x2000 to 0x3000 is advised.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace
#endif

void advise_huge_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A kernel without huge pages refuses the advice.
    if (size >= huge_page_size) advise_whole_pages(data, size, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void give_back_pages(void* data, size_t size) {
#if defined(__linux__)
    advise_whole_pages(data, size, MADV_DONTNEED);
#else
    (void)data;
    (void)size;
#endif
}

void populate_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    advise_whole_pages(data, size, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

void* reserve_buffer(size_t size) {
#if defined(__linux__)
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED) return nullptr;
    // The remainder must itself reach 2 MiB: a 3 MiB buffer leaves 1 MiB and gets no advice.
    if (size > huge_page_size) advise_huge_pages(static_cast<uint8_t*>(data) + huge_page_size, size - huge_page_size);
    return data;
#else
    (void)size;
    return nullptr;
#endif
}
