// What the compact format's coding works with, kept from file to file: per
// thread that codes bands (the calling thread's first, then one per helper
// of the pool), its models (compact/band_codec.h: ~1.3 MB of probabilities,
// and ~16 MiB more for the mixing model once a file needs it; every band
// starts the model it is coded with from the initial state) and its room for
// checking a band; the rooms the
// rebuild band by band decodes into; and the pool the bands run on, a
// conversion context's (one pool per context). A context is a zeroed record
// (`compact_context compact{};`, no pool: the calling thread alone); it
// serves one call at a time.
#pragma once
#include <vector>

#include "base/helper_pool.h"
#include "compact/band_codec.h"
#include "compact/container_buffer.h"

struct compact_worker {
    band_models models;
    container_buffer room;
};

// The most memory a worker takes besides its room: itself and the mixing
// model it makes for a file that needs it.
size_t compact_worker_bytes();

struct compact_context {
    helper_pool* pool;
    compact_worker* workers[most_pool_threads];  // [0] the calling thread's, [i] helper i's; made on first use
    std::vector<container_buffer> feed_rooms;
    // Blocks per band the images coded get about; 0: band_target_blocks. A
    // setting for tests, which make images of many small bands.
    int64_t band_target;
    // The memory one conversion may take, which bounds what a compact file
    // may state (base/memory_limit.h); 0: the process's limit.
    size_t memory_limit;
};

// The worker of thread `index` (0: the calling thread), null when memory
// cannot be had.
compact_worker* compact_worker_at(compact_context& context, int32_t index);

// Gives back the rooms (a context that goes idle holds no band); the models
// stay.
void release_compact_memory(compact_context& context);

// Frees everything the context made; it is empty afterwards (its pool kept).
void free_compact_context(compact_context& context);
