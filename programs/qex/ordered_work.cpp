#include "qex/ordered_work.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "qex/temporary_cleanup.h"

namespace {

struct slot_state {
    size_t memory;
    int32_t threads;
    bool done;  // its work is over
};

struct work_pool {
    const ordered_steps* steps;
    std::mutex lock;
    std::condition_variable changed;  // a slot is done, or work was queued
    std::deque<size_t> queue;         // slots waiting for a worker
    std::vector<slot_state> slots;
    size_t under_way;  // queued or being worked on
    bool closing;      // no more work comes
    bool cancelled;    // queued work is skipped
};

void work_loop(work_pool& pool) {
    std::unique_lock<std::mutex> held(pool.lock);
    for (;;) {
        pool.changed.wait(held, [&] { return !pool.queue.empty() || pool.closing; });
        if (pool.queue.empty()) return;
        const size_t slot = pool.queue.front();
        pool.queue.pop_front();
        const bool skip = pool.cancelled;
        const int32_t threads = pool.slots[slot].threads;
        held.unlock();
        if (!skip) pool.steps->work(pool.steps->context, slot, threads);
        if (!skip && pool.steps->let_go) pool.steps->let_go();
        held.lock();
        pool.slots[slot].done = true;
        --pool.under_way;
        pool.changed.notify_all();
    }
}

// The threads for the bands of item `item`: N shared by the items left when
// their number is known, else what the items under way leave.
int32_t threads_for(const ordered_settings& settings, size_t item, size_t under_way) {
    const size_t n = size_t(settings.threads);
    if (settings.items != SIZE_MAX) {
        const size_t left = std::min(n, settings.items - item);
        return int32_t(std::max<size_t>(1, n / std::max<size_t>(1, left)));
    }
    return int32_t(under_way < n ? n - under_way : 1);
}

size_t worker_count(const ordered_settings& settings) {
    return std::min(size_t(std::max(settings.threads, 1)), settings.items);
}

size_t run_alone(const ordered_settings& settings, const ordered_steps& steps) {
    size_t finished = 0;
    for (size_t item = 0; item < settings.items; ++item) {
        size_t memory = 0;
        if (!steps.prepare(steps.context, item, 0, memory)) break;
        steps.work(steps.context, 0, std::max(settings.threads, 1));
        ++finished;
        if (!steps.finish(steps.context, item, 0)) break;
    }
    return finished;
}

}  // namespace

size_t ordered_slots(const ordered_settings& settings) {
    const size_t workers = worker_count(settings);
    return workers <= 1 ? 1 : 2 * workers;
}

size_t run_in_order(const ordered_settings& settings, const ordered_steps& steps) {
    const size_t workers = worker_count(settings);
    if (workers <= 1) return run_alone(settings, steps);
    const size_t slot_count = ordered_slots(settings);
    work_pool pool;
    pool.steps = &steps;
    pool.slots.assign(slot_count, slot_state{0, 1, false});
    pool.under_way = 0;
    pool.closing = false;
    pool.cancelled = false;

    // Blocks of a megabyte and more are mapped for themselves and given back
    // when freed. Left to itself the allocator raises that threshold after
    // the first large block is freed, and each worker's arena then keeps
    // the buffers of its earlier files, which no estimate counts.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::thread> threads;
    sigset_t previous;
    block_cleanup_signals(previous);
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(work_loop, std::ref(pool));
    restore_signal_mask(previous);

    size_t prepared = 0;  // items prepared and handed to a worker
    size_t finished = 0;
    size_t held_memory = 0;  // of the items handed out and not finished
    bool pending = false;    // item `prepared` is prepared and waits for memory
    size_t pending_memory = 0;
    bool ended = false;
    std::unique_lock<std::mutex> held(pool.lock);
    for (;;) {
        // Finish, in order, every item whose work is over.
        bool stopped = false;
        while (finished < prepared && pool.slots[finished % slot_count].done) {
            const size_t slot = finished % slot_count;
            held.unlock();
            const bool go_on = steps.finish(steps.context, finished, slot);
            held.lock();
            held_memory -= pool.slots[slot].memory;
            ++finished;
            if (!go_on) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;
        if (prepared == settings.items && !pending) ended = true;
        if (!pending && !ended && prepared - finished < slot_count) {
            // With items to finish, an input that would keep us waiting waits.
            const bool busy = prepared > finished;
            held.unlock();
            const bool now = !busy || !steps.ready || steps.ready(steps.context, prepared);
            if (now) pending = steps.prepare(steps.context, prepared, prepared % slot_count, pending_memory);
            held.lock();
            if (now) {
                ended = !pending;
            } else if (!pool.slots[finished % slot_count].done) {
                // Until the first item under way is done (it was not
                // while the lock was let go).
                pool.changed.wait(held);
            }
            continue;
        }
        // An item alone under way gets fewer threads rather than go past the
        // budget (its preparation refuses one that cannot fit on one).
        int32_t threads = threads_for(settings, prepared, pool.under_way);
        const auto need_of = [&](int32_t t) {
            return pending_memory + size_t(t - 1) * std::min(pending_memory, settings.memory_per_helper);
        };
        while (threads > 1 && held_memory == 0 && need_of(threads) > settings.memory_budget) --threads;
        const size_t need = need_of(threads);
        if (pending && (held_memory == 0 || held_memory + need <= settings.memory_budget)) {
            slot_state& slot = pool.slots[prepared % slot_count];
            slot.memory = need;
            slot.threads = threads;
            slot.done = false;
            held_memory += need;
            pool.queue.push_back(prepared % slot_count);
            ++pool.under_way;
            ++prepared;
            pending = false;
            pool.changed.notify_all();
            continue;
        }
        if (ended && finished == prepared) break;
        pool.changed.wait(held);
    }
    pool.closing = true;
    pool.cancelled = true;
    pool.changed.notify_all();
    held.unlock();
    for (std::thread& thread : threads) thread.join();
    return finished;
}
