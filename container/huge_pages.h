// Room for a container is tens of megabytes written once from end to end;
// in 4 KiB pages each first write of a page faults (in a virtual machine
// that is dear), in huge pages one fault covers 2 MiB.
#pragma once
#include <cstddef>

// The size of a huge page (x86-64 and AArch64 with 4 KiB pages).
constexpr size_t huge_page_size = size_t(1) << 21;

// Buffers from this size on are worth the advice.
constexpr size_t huge_pages_from = 2 * huge_page_size;

// Asks the kernel to back the whole pages within [bytes, bytes + size) with
// huge pages where it can (transparent huge pages in "madvise" mode); only
// advice: without it the memory works the same. Nothing for small sizes.
void advise_huge_pages(void* bytes, size_t size);
