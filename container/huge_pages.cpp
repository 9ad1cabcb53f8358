/*
 * Advises only pages wholly inside the buffer and ignores whether madvise fails.
 */
#include "container/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

void advise_huge_pages(void* bytes, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t page = 4096;
    // madvise needs a page-aligned start: 4097 becomes 8192.
    const uintptr_t start = (uintptr_t(bytes) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(bytes) + size) & ~(page - 1);
    if (size >= huge_pages_from && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)size;
#endif
}
