// The helper threads a context owns: work of one call (parts of a scan,
// whole scans, the pages of a buffer) runs on them while the calling thread
// does its own share. A pool belongs to one context, so that contexts on
// different threads never share a helper; its threads start on first use
// (or all at once, for a process that is then confined) and end when the
// pool is freed. Only the thread that owns the context starts and waits
// for tasks.
#pragma once
#include <cstdint>

// Most threads one call uses, the calling thread included.
constexpr int32_t most_pool_threads = 64;

struct pool_helper;

struct helper_pool {
    // The threads a call may use (the calling thread included), 1 to
    // most_pool_threads; 0 (a pool never set) works on the calling thread
    // alone.
    int32_t threads;
    pool_helper* helpers[most_pool_threads - 1];  // helpers[i] serves task i + 1
    int32_t used;  // tasks of the last start, beside the calling thread's
    bool closed;   // no thread is started any more
    void (*run)(void* context, int32_t index);
    void* context;
    bool run_here[most_pool_threads];  // tasks without a helper, run at the wait
};

// Ends the helpers' threads and frees them; the pool is empty afterwards
// (its setting kept) and may start threads again.
void free_helper_pool(helper_pool& pool);

// The cores this process may run on (its CPU affinity, as taskset and
// container limits set it), at least 1.
int32_t available_cores();

// Sets how many threads calls on the pool use (0: one per available core;
// clamped to 1 .. most_pool_threads).
void set_pool_threads(helper_pool& pool, int32_t threads);

// The threads a call uses, the calling thread included.
int32_t pool_threads(const helper_pool& pool);

// Starts every helper the setting asks for, and no more after them (for a
// process that is then confined): a task that finds no helper runs on the
// calling thread.
void start_pool_threads(helper_pool& pool);

// Starts run(context, i) for i = 1 .. count - 1, each on its own helper
// (count at most pool_threads()); helpers that cannot be started run
// nothing and their tasks run on the calling thread at the wait. Every task
// must be waited for before the context goes.
void start_helper_tasks(helper_pool& pool, void (*run)(void* context, int32_t index), void* context, int32_t count);

// Waits until task `index` (1 .. count - 1) of the last start has finished.
void wait_helper_task(helper_pool& pool, int32_t index);

// Waits for every task of the last start.
void wait_helper_tasks(helper_pool& pool);
