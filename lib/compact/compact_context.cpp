/*
 * Makes workers on first use and frees them in two stages: rooms when a context goes idle, models
 * and workers at its end.
 */
#include "compact/compact_context.h"

#include <new>

#include "compact/mixing_model.h"

size_t compact_worker_bytes() { return sizeof(compact_worker) + sizeof(mixing_model); }

compact_worker* compact_worker_at(compact_context& context, int32_t index) {
    if (index < 0 || index >= most_pool_threads) return nullptr;
    compact_worker*& worker = context.workers[index];
    // If the allocation fails, the slot stays null and a later call tries again.
    if (!worker) worker = new (std::nothrow) compact_worker{};
    return worker;
}

void release_compact_memory(compact_context& context) {
    for (compact_worker* worker : context.workers) {
        if (worker) release_buffer(worker->room);
    }
    context.feed_rooms.clear();
    context.feed_rooms.shrink_to_fit();
}

void free_compact_context(compact_context& context) {
    release_compact_memory(context);
    for (compact_worker*& worker : context.workers) {
        // The models go first, as they are reached through the worker.
        if (worker) free_band_models(worker->models);
        delete worker;
        worker = nullptr;
    }
}
