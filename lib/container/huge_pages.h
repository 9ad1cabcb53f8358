// Large buffers (a container, the JPEG file being written, a packer's
// container) are touched once from one end to the other. Backed by 4 KiB
// pages, each page costs a fault on first touch: for a container of a few
// hundred megabytes that is tens of thousands of faults, a third of a
// rebuild's time. Transparent huge pages cut the faults 512-fold where the
// system offers them on request; elsewhere these do nothing more than a
// plain allocation.
//
// The advice suits a fresh mapping only: a buffer that realloc has moved
// with mremap gets no huge pages, and advised again it is filled whole
// (seen on Linux 6.18), so a buffer that grows is advised once, when it is
// first allocated.
#pragma once
#include <cstddef>

// The size of a huge page (x86-64 and AArch64 with 4 KiB pages).
constexpr size_t huge_page_size = size_t(1) << 21;

// Buffers from this size on are worth aligning to huge pages.
constexpr size_t huge_pages_from = 2 * huge_page_size;

// Asks for huge pages over the whole pages of [data, data + size) when the
// range is large enough to hold one (transparent huge pages in "madvise"
// mode); only advice: without it the memory works the same.
void advise_huge_pages(void* data, size_t size);

// Gives the whole pages inside [data, data + size) back to the system: their
// contents are no longer needed, and they read as zeros if touched again. A
// buffer copied out piece by piece this way never holds its copied part
// beside the copy.
void give_back_pages(void* data, size_t size);

// Puts the pages of [data, data + size) in place for writing, as a first
// write would, without changing their contents: a thread can take the
// kernel's clearing of fresh pages off another thread that is about to write
// them. Only advice: where the system does not have it, nothing happens.
void populate_pages(void* data, size_t size);

// Address space for `size` bytes that costs memory only where it is written
// and lasts as long as the process; null when it cannot be had (then use
// malloc). Past its first 2 MiB it is advised for huge pages, so that small
// contents (most containers) cost no more memory than on 4 KiB pages.
void* reserve_buffer(size_t size);
