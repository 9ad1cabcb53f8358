#include "base/helper_pool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// One helper thread and its task. The calling thread posts a task by raising
// `posted`; the helper runs it and copies `posted` into `finished`.
struct pool_helper {
    pthread_t thread;
    std::atomic<uint32_t> posted;
    std::atomic<uint32_t> finished;
    std::atomic<uint32_t> waiting;  // 1 once the thread waits for its first task
    void (*run)(void* context, int32_t index);
    void* context;
    int32_t index;
    bool stop;
    bool started;
};

namespace {

void* helper_main(void* argument) {
    pool_helper& self = *static_cast<pool_helper*>(argument);
    // The thread's first allocation sets up its memory arena, which asks the
    // system for the number of cores: done now, before it waits, so that a
    // process confined once its helpers wait need not allow that.
    void* volatile first = std::malloc(1);
    std::free(first);
    self.waiting.store(1, std::memory_order_release);
    self.waiting.notify_one();
    uint32_t seen = 0;
    for (;;) {
        self.posted.wait(seen, std::memory_order_acquire);
        seen = self.posted.load(std::memory_order_acquire);
        if (self.stop) return nullptr;
        self.run(self.context, self.index);
        self.finished.store(seen, std::memory_order_release);
        self.finished.notify_one();
    }
}

pool_helper* helper_at(helper_pool& pool, int32_t index) {
    pool_helper*& h = pool.helpers[index - 1];
    if (!h) h = new (std::nothrow) pool_helper{};
    return h;
}

// Starts the thread of a helper that has none; false when it cannot.
bool start_helper(helper_pool& pool, pool_helper& h) {
    if (!h.started && !pool.closed) h.started = pthread_create(&h.thread, nullptr, helper_main, &h) == 0;
    return h.started;
}

}  // namespace

int32_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int32_t(cores) : 1;
}

void free_helper_pool(helper_pool& pool) {
    for (pool_helper*& h : pool.helpers) {
        if (!h) continue;
        if (h->started) {
            h->stop = true;
            h->posted.fetch_add(1, std::memory_order_release);
            h->posted.notify_one();
            pthread_join(h->thread, nullptr);
        }
        delete h;
        h = nullptr;
    }
    pool.used = 0;
    pool.closed = false;
}

void set_pool_threads(helper_pool& pool, int32_t threads) {
    // The cores are counted here, once, and not while a call works (a
    // confined process may not ask).
    if (threads <= 0) threads = available_cores();
    pool.threads = threads < most_pool_threads ? threads : most_pool_threads;
}

int32_t pool_threads(const helper_pool& pool) { return pool.threads > 0 ? pool.threads : 1; }

void start_pool_threads(helper_pool& pool) {
    for (int32_t i = 1; i < pool_threads(pool); ++i) {
        pool_helper* h = helper_at(pool, i);
        if (!h || !start_helper(pool, *h)) continue;
        // The thread has made the system calls of its start once it waits.
        h->waiting.wait(0, std::memory_order_acquire);
    }
    pool.closed = true;
}

void start_helper_tasks(helper_pool& pool, void (*run)(void* context, int32_t index), void* context, int32_t count) {
    if (count > most_pool_threads) count = most_pool_threads;
    pool.used = count > 1 ? count - 1 : 0;
    pool.run = run;
    pool.context = context;
    for (int32_t i = 1; i < count; ++i) {
        pool.run_here[i] = true;
        pool_helper* h = helper_at(pool, i);
        if (!h || !start_helper(pool, *h)) continue;
        pool.run_here[i] = false;
        h->run = run;
        h->context = context;
        h->index = i;
        h->posted.fetch_add(1, std::memory_order_release);
        h->posted.notify_one();
    }
}

void wait_helper_task(helper_pool& pool, int32_t index) {
    if (index < 1 || index > pool.used) return;
    if (pool.run_here[index]) {
        // No helper for it: the task runs here, once.
        pool.run_here[index] = false;
        pool.run(pool.context, index);
        return;
    }
    pool_helper& h = *pool.helpers[index - 1];
    uint32_t posted = h.posted.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t finished = h.finished.load(std::memory_order_acquire);
        if (finished == posted) return;
        h.finished.wait(finished, std::memory_order_acquire);
    }
}

void wait_helper_tasks(helper_pool& pool) {
    for (int32_t i = 1; i <= pool.used; ++i) wait_helper_task(pool, i);
}
