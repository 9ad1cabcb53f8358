// The workers of a stream coder: chunks are handed over in stream order,
// worked on by any free worker, and taken back in the same order, so that
// the coder writes its output in order while later chunks are still being
// worked on. The pool counts the memory of the chunks it holds: what a chunk
// needs while it is worked on, then what it keeps until it is taken back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "embedded/jpeg_coding.h"

struct chunk_pool;

// Works on one chunk (the job record is the coder's) with the worker's
// context; returns the bytes the job still holds afterwards (its output).
using chunk_work = size_t (*)(void* job, packing_context& context);

// A pool of `threads` workers, each with its own piece context; with fewer
// than 2 there are none and each chunk is worked on by the call that hands
// it over, with the pool's one context. Null when threads cannot be had.
chunk_pool* start_chunk_pool(int32_t threads, chunk_work work);

// Ends the workers once the chunks handed over are done (the pool is gone
// after the call; chunks not taken back are the caller's to free).
void end_chunk_pool(chunk_pool* pool);

// Hands a chunk over; `memory` is what it needs while it is worked on.
void hand_over_chunk(chunk_pool* pool, void* job, size_t memory);

// Chunks handed over and not yet taken back.
size_t chunks_under_way(chunk_pool* pool);

// The memory of the chunks under way, as counted above.
size_t memory_under_way(chunk_pool* pool);

// True when the oldest chunk under way is done.
bool oldest_is_done(chunk_pool* pool);

// Waits until one more chunk is done; returns at once when every chunk
// under way is.
void wait_for_a_chunk(chunk_pool* pool);

// Waits until the oldest chunk handed over is done and takes it back; null
// when there is none.
void* take_back_oldest(chunk_pool* pool);

// What the owner does with a chunk it takes back, in order (writes it out);
// false stops the owner.
struct chunk_taker {
    bool (*take_back)(void* owner);
    void* owner;
};

// Makes room for a chunk that needs `need` bytes: takes back the chunks
// done, in order, and waits for more to be done until the chunk fits beside
// those under way within `room` and fewer than `most_under_way` are under
// way (a chunk too large for the room alone runs alone). False when taking
// back stopped.
bool make_room_for_chunk(chunk_pool* pool, size_t need, size_t room, size_t most_under_way, chunk_taker taker);

// The threads one chunk gets for its JPEG files, of `threads` in all: as
// many as leave one for each other chunk of its size that fits beside it in
// `room` (a chunk of a large photo, of which only a few fit, gets several;
// chunks of small files get one each), each thread beyond the first taking
// `per_thread` more bytes, which `need` gets (no more threads than keep it
// within the room).
int32_t threads_per_chunk(int32_t threads, size_t& need, size_t per_thread, size_t room);
