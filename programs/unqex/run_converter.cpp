#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#if QEX_COMPACT
#include "compact/compact_file.h"
#endif
#include "base/memory_limit.h"
#include "container/huge_pages.h"
#include "converter/convert.h"
#include "environment_settings.h"
#include "unqex/shim.h"

namespace {

// The filter's converter, kept from segment to segment with its buffers and
// helpers. It keeps the Huffman tables of one segment for the next: the
// batch stream's seed behaviour (converter/convert.h).
conversion_context converter{};

#if QEX_COMPACT
// The compact format's models and rooms; the filter codes bands on the
// converting thread alone.
compact_context compact{};
#endif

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
    if (!segment_reserved || conversion_threads(converter) < 2) return;
    if (populate.busy) {
        if (!populate.done.load(std::memory_order_acquire)) return;
        wait_helper_task(converter.pool, 1);
        populate.busy = false;
    }
    if (total + populate_step < populate.ready || populate.ready >= limit) return;
    populate.from = segment + populate.ready;
    populate.size = limit - populate.ready < populate_step ? limit - populate.ready : populate_step;
    populate.ready += populate.size;
    populate.done.store(false, std::memory_order_relaxed);
    populate.busy = true;
    start_helper_tasks(converter.pool, populate_run, nullptr, 2);
}

// The helper's step is over before the conversion gives the helpers work.
void end_populate() {
    if (!populate.busy) return;
    wait_helper_task(converter.pool, 1);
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
// What the filter holds beside a segment's container and JPEG file: its
// code, stacks, the coder's model and a band's room.
constexpr size_t filter_overhead = size_t(16) << 20;

// Converts a compact file on this one thread: band by band where its header
// allows it (no container made), else its container is decoded and
// converted; a damaged file is decoded once and gives nothing, and so does a
// JPEG file without the length and checksum the compact file states.
// `container` holds the container meanwhile.

conversion_result convert_compact_segment(const uint8_t* data, size_t size, container_buffer& container) {
    compact_file_facts facts;
    const char* reason = "";
    conversion_result result{};
    // The segment, its container and its JPEG file must fit the limit
    // together; what earlier segments left in the buffers is given back
    // first when it would not fit beside them.
    if (read_compact_facts(data, size, facts, &reason)) {
        // The JPEG file twice: the helpers code parts of it beside it.
        const size_t need = size + facts.container_size + 2 * size_t(facts.jpeg_size) + filter_overhead;
        if (need > memory_limit()) {
            char text[96];
            std::snprintf(text, sizeof text, "the compact file needs %zu MiB, more than the memory limit",
                          need >> 20);
            return refuse_conversion(converter, status_too_large, text);
        }
        if (need + container.capacity > memory_limit()) release_buffer(container);
        release_converted_jpeg(converter);
    }
    switch (jpeg_of_compact_file(converter, compact, data, size, 1, result, facts, &reason)) {
        case rebuilt_by_bands: return result;
        case rebuild_failed: {
            // The reason may lie in the verdict the refusal clears.
            const std::string why = reason;
            return refuse_conversion(converter, status_damaged, why.c_str());
        }
        case rebuild_needs_container: break;
    }
    if (!container_of_compact_file(compact, data, size, 1, container, facts, &reason)) {
        return refuse_conversion(converter, status_damaged, reason);
    }
    result = convert_container_within(converter, container.bytes.get(), container.size, size_t(facts.jpeg_size));
    if (!result.jpeg || !compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size))) {
        return refuse_conversion(converter, status_damaged, compact_jpeg_mismatch);
    }
    return result;
}
#endif

}  // namespace

int32_t prepare_converter() {
    // The settings, the default memory limit (which asks the system for its
    // memory) among them, are decided now, before the filter is confined.
    take_environment_settings();
    converter.keep_tables = true;
    set_conversion_threads(converter, threads_from_environment(most_pool_threads));
    start_helper_threads(converter);
    return conversion_threads(converter);
}

int32_t run_converter(int32_t /*arg_count*/, char** arg_list) {
    std::FILE* input = fopen1(list_entry(arg_list, 2), "rb");
    if (!input) return 1;
    std::FILE* output = fopen1(list_entry(arg_list, 3), "wb");
    if (!output) return 2;

    bool too_large = false;
    size_t total = read_segment(input, &too_large);

    conversion_result result{};
#if QEX_COMPACT
    // Kept from segment to segment: a large container is faulted in once.
    static container_buffer container{};
#endif
    if (too_large) {
        // Nothing of an oversized container is converted: release the last
        // image and leave the reason in the context.
        result = refuse_conversion(converter, status_too_large, "container too large");
#if QEX_COMPACT
    } else if (looks_like_compact_file(segment, total)) {
        result = convert_compact_segment(segment, total, container);
#endif
    } else {
        result = convert_container_from(converter, segment, total);
    }
    fclose1(input);

    for (int32_t written = 0; written < result.jpeg_size;) {
        int32_t left = result.jpeg_size - written;
        uint32_t n = uint32_t(left) < largest_read ? uint32_t(left) : largest_read;
        uint32_t taken = fwrite1(result.jpeg + written, 1, n, output);
        if (taken == 0) break;
        written += int32_t(taken);
    }
    fclose1(output);
    return 0;
}
