// unqex's converter stage: each segment is read whole into a buffer kept
// from segment to segment and unpacked by libqex (include/qex.h) in the
// filter's context, whose JPEG file is written out as it lies in the
// context's memory.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/helper_pool.h"
#include "base/memory_limit.h"
#include "container/huge_pages.h"
#include "environment_settings.h"
#if QEX_COMPACT
#include "qex.h"
#else
#include "converter/convert.h"
#endif
#include "unqex/shim.h"

namespace {

#if QEX_COMPACT
// The library's context of the filter, kept from segment to segment with
// its buffers and helpers: its threads start before the filter is confined
// and none after, it keeps the Huffman tables of one segment for the next
// (the batch stream's seed behaviour, QEX_PARAM_CARRY_TABLES) and writes the
// image a damaged container gives as far as it could be read
// (QEX_PARAM_SALVAGE); a compact file's bands are coded on the converting
// thread alone.
qex_context* filter_context = nullptr;
#else
// (The AArch64 cross check builds the filter without the library and its
// compact format: plain containers, through the converter alone, which
// keeps the Huffman tables as the library's context does.)
conversion_context converter{};
#endif

// The converting threads, the filter's thread included.
int32_t filter_threads = 1;

// The helper that puts the segment buffer's pages in place ahead of the
// copy into them, started with the others.
helper_pool populate_pool{};

constexpr uint32_t first_capacity = 1 << 20;
constexpr uint32_t largest_read = 1 << 20;

// The segment buffer, kept for the next segment: address space for the
// largest container, reserved at once, whose pages cost memory only once a
// segment reaches them; where that cannot be had, a buffer that grows as
// segments need.
uint8_t* segment = nullptr;
size_t segment_capacity = 0;
bool segment_reserved = false;

// The segment buffer's pages from its start up to `ready` have been put in
// place (or asked for); a helper thread puts the next `populate_step` bytes
// in place once a segment comes within a step of them, so that the kernel
// clears the fresh pages of a larger container than any before on another
// core than the copy into them. The first 4 MiB are left to the copy, and a
// segment ends at most two steps before the pages put in place, which the
// memory bound's 16 MiB beside the container allow. A step runs while
// `busy`; `done` tells when it is over.
constexpr size_t populate_step = size_t(2) << 20;
struct segment_populate {
    size_t ready;
    uint8_t* from;
    size_t size;
    bool busy;
    std::atomic<bool> done;
};
segment_populate populate = {2 * populate_step, nullptr, 0, false, {false}};

void populate_run(void*, int32_t) {
    populate_pages(populate.from, populate.size);
    populate.done.store(true, std::memory_order_release);
}

// Called as the segment grows to `total` bytes (of at most `limit`): ends a
// finished step and starts the next one when the segment comes near the
// pages not yet in place. Only on a reserved buffer and where helpers work.
void populate_ahead(size_t total, size_t limit) {
    if (!segment_reserved || filter_threads < 2) return;
    if (populate.busy) {
        if (!populate.done.load(std::memory_order_acquire)) return;
        wait_helper_task(populate_pool, 1);
        populate.busy = false;
    }
    if (total + populate_step < populate.ready || populate.ready >= limit) return;
    populate.from = segment + populate.ready;
    populate.size = limit - populate.ready < populate_step ? limit - populate.ready : populate_step;
    populate.ready += populate.size;
    populate.done.store(false, std::memory_order_relaxed);
    populate.busy = true;
    start_helper_tasks(populate_pool, populate_run, nullptr, 2);
}

// The helper's step is over before the conversion gives the helpers work.
void end_populate() {
    if (!populate.busy) return;
    wait_helper_task(populate_pool, 1);
    populate.busy = false;
}

// Entry `index` of a list that ends with a null entry; null when the list
// is shorter.
const char* list_entry(char** list, int32_t index) {
    if (!list) return nullptr;
    for (int32_t i = 0; i < index; ++i) {
        if (!list[i]) return nullptr;
    }
    return list[index];
}

// Room for at least `wanted` bytes (at most `limit`); false when memory
// cannot be had.
bool grow_segment(size_t wanted, size_t limit) {
    if (segment_reserved) return false;
    if (!segment) {
        segment = static_cast<uint8_t*>(reserve_buffer(limit));
        segment_reserved = segment != nullptr;
        segment_capacity = segment ? limit : 0;
        if (segment_reserved) return true;
    }
    size_t capacity = segment_capacity ? segment_capacity : first_capacity;
    while (capacity < wanted) capacity *= 2;
    if (capacity > limit) capacity = limit;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(segment, capacity));
    if (!grown) return false;
    segment = grown;
    segment_capacity = capacity;
    return true;
}

// Reads the whole segment into the segment buffer, which grows up to the
// largest container a conversion takes. A segment that does not fit is read
// to its end all the same, so that the stream stays in step, but only the
// part that fits is kept; *too_large tells.
size_t read_segment(std::FILE* input, bool* too_large) {
    static uint8_t scratch[4096];
    size_t limit = largest_input();
    size_t total = 0;
    bool full = false;
    *too_large = false;
    for (;;) {
        uint8_t* destination = scratch;
        uint32_t wanted = sizeof scratch;
        if (!full && total == segment_capacity) full = total == limit || !grow_segment(total + 1, limit);
        if (!full) {
            destination = segment + total;
            size_t room = segment_capacity - total;
            wanted = room < largest_read ? uint32_t(room) : largest_read;
        }
        if (!full) populate_ahead(total, limit);
        uint32_t n = fread1(destination, 1, wanted, input);
        if (n > wanted) n = wanted;
        if (destination == scratch) {
            if (n > 0) *too_large = true;
        } else {
            total += n;
        }
        if (n < wanted) break;
    }
    end_populate();
    return total;
}

#if QEX_COMPACT
// What the filter holds beside what a segment's unpack takes: its code,
// stacks, the segment buffer's slack and the coder's model.
constexpr size_t filter_overhead = size_t(16) << 20;

// What the context keeps from the last compact file it unpacked (its
// container and JPEG file), given back when the next would not fit beside
// it.
uint64_t kept_from_last = 0;

// Whether a compact file's unpack fits the memory limit beside the filter;
// a file that does not is refused whole (nothing of it is decoded).
bool compact_segment_fits(const uint8_t* data, size_t size) {
    uint64_t jpeg_size = 0;
    if (qex_unpacked_size(data, size, &jpeg_size) != QEX_OK) return true;
    const uint64_t need = qex_unpack_memory(filter_context, data, size) + filter_overhead;
    if (need > memory_limit()) return false;
    if (need + kept_from_last > memory_limit()) qex_trim_context(filter_context);
    kept_from_last = need - size - filter_overhead;
    return true;
}
#endif

}  // namespace

int32_t prepare_converter() {
    // The settings, the default memory limit (which asks the system for its
    // memory) among them, are decided now, before the filter is confined.
    take_environment_settings();
    const int32_t threads = threads_from_environment(most_pool_threads);
#if QEX_COMPACT
    filter_context = qex_create_context();
    if (filter_context) {
        qex_set_parameter(filter_context, QEX_PARAM_THREADS, threads);
        qex_set_parameter(filter_context, QEX_PARAM_MEMORY_LIMIT, int64_t(memory_limit()));
        qex_set_parameter(filter_context, QEX_PARAM_SALVAGE, 1);
        qex_set_parameter(filter_context, QEX_PARAM_CARRY_TABLES, 1);
        qex_start_threads(filter_context);
        int64_t used = 1;
        qex_get_parameter(filter_context, QEX_PARAM_THREADS, &used);
        filter_threads = int32_t(used);
    }
#else
    converter.keep_tables = true;
    set_conversion_threads(converter, threads);
    start_helper_threads(converter);
    filter_threads = conversion_threads(converter);
#endif
    if (filter_threads > 1) {
        set_pool_threads(populate_pool, 2);
        start_pool_threads(populate_pool);
    }
    return filter_threads;
}

int32_t run_converter(int32_t /*arg_count*/, char** arg_list) {
    std::FILE* input = fopen1(list_entry(arg_list, 2), "rb");
    if (!input) return 1;
    std::FILE* output = fopen1(list_entry(arg_list, 3), "wb");
    if (!output) return 2;

    bool too_large = false;
    size_t total = read_segment(input, &too_large);

    // Nothing of an oversized container is converted, nor a segment that
    // gives no JPEG file (a compact file without the length and checksum it
    // states, a container that gives no image).
    const void* jpeg = nullptr;
    size_t jpeg_size = 0;
    if (!too_large) {
#if QEX_COMPACT
        if (!filter_context || !compact_segment_fits(segment, total) ||
            qex_unpack_in_context(filter_context, segment, total, &jpeg, &jpeg_size) != QEX_OK) {
            jpeg_size = 0;
        }
#else
        const conversion_result result = convert_container_from(converter, segment, total);
        jpeg = result.jpeg;
        jpeg_size = size_t(result.jpeg_size);
#endif
    }
    fclose1(input);

    const uint8_t* bytes = static_cast<const uint8_t*>(jpeg);
    for (size_t written = 0; written < jpeg_size;) {
        size_t left = jpeg_size - written;
        uint32_t n = left < largest_read ? uint32_t(left) : largest_read;
        uint32_t taken = fwrite1(bytes + written, 1, n, output);
        if (taken == 0) break;
        written += taken;
    }
    fclose1(output);
    return 0;
}
