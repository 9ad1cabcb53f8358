/*
 * Sits between the program and the qex library: it keeps one library context per thread, collects
 * output in a growing buffer and puts file facts into words. A context is made at a thread's first
 * request and set up anew at each one. The buffer may hold memory from realloc or from the
 * library, and a flag in it decides how it is freed.
 */
#include "qex/library_calls.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/memory_limit.h"

namespace {

struct context_deleter {
    void operator()(qex_context* context) const { qex_free_context(context); }
};

// Freed, with its helper threads, when its thread ends.
thread_local std::unique_ptr<qex_context, context_deleter> worker_context;

}  // namespace

const char* const no_context_words = "no memory for the library's context";

qex_context* thread_context(const library_settings& settings, int32_t threads) {
    // When creation fails the pointer stays empty, so the next call tries again. The context
    // remains the thread's: callers must not free it or use it after the thread ends.
    if (!worker_context) worker_context.reset(qex_create_context());
    qex_context* context = worker_context.get();
    if (!context) return nullptr;
    // Set at each call because the context is reused, and would otherwise keep the values of the
    // call before.
    qex_set_parameter(context, QEX_PARAM_THREADS, threads);
    qex_set_parameter(context, QEX_PARAM_MEMORY_LIMIT, int64_t(memory_limit()));
    qex_set_parameter(context, QEX_PARAM_LEVEL, settings.level);
    qex_set_parameter(context, QEX_PARAM_FORM, settings.form);
    qex_set_parameter(context, QEX_PARAM_SALVAGE, settings.salvage);
    return context;
}

void release_thread_memory() { qex_trim_context(worker_context.get()); }

int append_to_room(void* user, const void* bytes, size_t count) {
    byte_room& room = *static_cast<byte_room*>(user);
    // A block from the library cannot go to realloc, so it is dropped with its content and the
    // room starts empty.
    if (room.from_library) release_room(room);
    if (room.size + count > room.capacity) {
        // Doubles until the bytes fit: with capacity 100, 90 used and 150 to add, 240 are needed,
        // so 100 goes to 200, then 400. An empty room takes exactly `count`, which is above zero
        // here, so the doubling can end.
        size_t capacity = room.capacity ? room.capacity : count;
        while (capacity < room.size + count) capacity *= 2;
        // Kept in a separate pointer because a failed realloc leaves the old block valid, and the
        // room must still own it.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(room.bytes, capacity));
        if (!grown) return 1;
        room.bytes = grown;
        room.capacity = capacity;
    }
    std::memcpy(room.bytes + room.size, bytes, count);
    room.size += count;
    return 0;
}

// The room takes over `bytes` and frees them later through the library; what it held before is
// freed first, so `bytes` must not be its own block.
void take_library_buffer(byte_room& room, void* bytes, size_t size) {
    release_room(room);
    room.bytes = static_cast<uint8_t*>(bytes);
    room.capacity = room.size = size;
    room.from_library = true;
}

void release_room(byte_room& room) {
    if (room.from_library) {
        qex_free_buffer(room.bytes);
    } else {
        std::free(room.bytes);
    }
    // Reset so that the room no longer points at the freed block and can be filled again.
    room = byte_room{};
}

bool looks_like_packed_file(byte_span bytes) { return qex_is_packed(bytes.data, bytes.size) != 0; }

std::string describe_form(const qex_info& info) {
    const std::string version = std::to_string(info.format_version);
    if (info.kind == QEX_KIND_CONTAINER) return "plain container (format version " + version + ", no checksum)";
    // Tested before the level, so a file with embedded images is described by their count and its
    // own level, without the model name.
    if (info.embedded_count) {
        return "compact file (format version " + version + ", with " + std::to_string(info.embedded_count) +
               " embedded image" + (info.embedded_count == 1 ? "" : "s") + "; the file's own at level " +
               std::to_string(info.level) + ", XXH3-64 checksum)";
    }
    // The first version states no level.
    if (info.level == 0) return "compact file (format version " + version + ", XXH3-64 checksum)";
    return "compact file (format version " + version + ", level " + std::to_string(info.level) + ", " +
           info.model_name + " model, XXH3-64 checksum)";
}

// Gives text to append to a description: entries a and b with reason c become "; recorded: a; b;
// why: c". Without entries it is empty, and the reason is left out too.
std::string recorded_note(const qex_info& info) {
    if (info.recorded_count == 0) return "";
    std::string note = "; recorded: ";
    for (size_t i = 0; i < info.recorded_count; ++i) {
        if (i) note += "; ";
        note += info.recorded[i];
    }
    if (info.why[0]) {
        note += "; why: ";
        note += info.why;
    }
    return note;
}
