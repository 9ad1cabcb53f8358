#include "stream/chunk_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

struct pool_entry {
    void* job;
    size_t memory;  // needed while worked on, then held
    bool done;
};

struct chunk_pool {
    chunk_work work;
    std::vector<std::thread> workers;
    packing_context own;  // for the chunks worked on by the call that hands them over
    std::mutex lock;
    std::condition_variable wake_worker;
    std::condition_variable wake_owner;
    std::deque<pool_entry> entries;  // handed over, oldest first
    size_t next_to_start;            // index into entries of the first not started
    size_t memory;                   // of the entries
    uint64_t finished;               // chunks done so far
    bool closing;
};

namespace {

void worker_main(chunk_pool* pool) {
    packing_context context{};
    std::unique_lock<std::mutex> hold(pool->lock);
    while (true) {
        pool->wake_worker.wait(hold, [pool] { return pool->closing || pool->next_to_start < pool->entries.size(); });
        if (pool->next_to_start >= pool->entries.size()) {
            hold.unlock();
            free_packing_context(context);
            return;
        }
        const size_t index = pool->next_to_start++;
        void* job = pool->entries[index].job;
        hold.unlock();
        const size_t held = pool->work(job, context);
        hold.lock();
        // The entry may have moved in the deque (the owner takes entries off
        // its front): find it by its job.
        for (pool_entry& entry : pool->entries) {
            if (entry.job == job) {
                pool->memory = pool->memory - entry.memory + held;
                entry.memory = held;
                entry.done = true;
                break;
            }
        }
        ++pool->finished;
        pool->wake_owner.notify_all();
    }
}

}  // namespace

chunk_pool* start_chunk_pool(int32_t threads, chunk_work work) {
    chunk_pool* pool = new (std::nothrow) chunk_pool{};
    if (!pool) return nullptr;
    pool->work = work;
    // Blocks of a megabyte and more are mapped for themselves and given back
    // when freed (a setting of the process, as the qex command's own pool
    // makes it). Left to itself the allocator raises that threshold after
    // the first large block is freed, and each worker's arena then keeps the
    // buffers of its earlier chunks, which the memory bound does not count.
    if (threads >= 2) mallopt(M_MMAP_THRESHOLD, 1 << 20);
    for (int32_t i = 0; threads >= 2 && i < threads; ++i) {
        try {
            pool->workers.emplace_back(worker_main, pool);
        } catch (...) {
            break;
        }
    }
    if (threads >= 2 && pool->workers.empty()) {
        delete pool;
        return nullptr;
    }
    return pool;
}

void end_chunk_pool(chunk_pool* pool) {
    if (!pool) return;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->closing = true;
    }
    pool->wake_worker.notify_all();
    for (std::thread& worker : pool->workers) worker.join();
    free_packing_context(pool->own);
    delete pool;
}

void hand_over_chunk(chunk_pool* pool, void* job, size_t memory) {
    if (pool->workers.empty()) {
        const size_t held = pool->work(job, pool->own);
        pool->entries.push_back(pool_entry{job, held, true});
        pool->memory += held;
        ++pool->finished;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->entries.push_back(pool_entry{job, memory, false});
        pool->memory += memory;
    }
    pool->wake_worker.notify_one();
}

size_t chunks_under_way(chunk_pool* pool) {
    std::lock_guard<std::mutex> hold(pool->lock);
    return pool->entries.size();
}

size_t memory_under_way(chunk_pool* pool) {
    std::lock_guard<std::mutex> hold(pool->lock);
    return pool->memory;
}

bool oldest_is_done(chunk_pool* pool) {
    std::lock_guard<std::mutex> hold(pool->lock);
    return !pool->entries.empty() && pool->entries.front().done;
}

void wait_for_a_chunk(chunk_pool* pool) {
    std::unique_lock<std::mutex> hold(pool->lock);
    const uint64_t seen = pool->finished;
    pool->wake_owner.wait(hold, [pool, seen] {
        if (pool->finished != seen) return true;
        for (const pool_entry& entry : pool->entries) {
            if (!entry.done) return false;
        }
        return true;
    });
}

void* take_back_oldest(chunk_pool* pool) {
    std::unique_lock<std::mutex> hold(pool->lock);
    if (pool->entries.empty()) return nullptr;
    pool->wake_owner.wait(hold, [pool] { return pool->entries.front().done; });
    void* job = pool->entries.front().job;
    pool->memory -= pool->entries.front().memory;
    pool->entries.pop_front();
    if (pool->next_to_start > 0) --pool->next_to_start;
    return job;
}

bool make_room_for_chunk(chunk_pool* pool, size_t need, size_t room, size_t most_under_way, chunk_taker taker) {
    while (oldest_is_done(pool)) {
        if (!taker.take_back(taker.owner)) return false;
    }
    while (true) {
        const size_t under_way = chunks_under_way(pool);
        if (under_way == 0) return true;
        const bool full = under_way >= most_under_way;
        if (!full && memory_under_way(pool) + need <= room) return true;
        if (full || oldest_is_done(pool)) {
            if (!taker.take_back(taker.owner)) return false;
        } else {
            wait_for_a_chunk(pool);
        }
    }
}

int32_t threads_per_chunk(int32_t threads, size_t& need, size_t per_thread, size_t room) {
    if (threads <= 1 || need == 0 || per_thread == 0) return 1;
    const size_t fitting = need < room ? room / need : 1;
    size_t share = std::min<size_t>((size_t(threads) + fitting - 1) / fitting, size_t(threads));
    while (share > 1 && need + (share - 1) * per_thread > room) --share;
    share = std::max<size_t>(share, 1);
    need += (share - 1) * per_thread;
    return int32_t(share);
}
