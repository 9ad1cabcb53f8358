#include "converter/helper_threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Blocks each part of a split piece of work holds at least: about half a
// millisecond of coding, against some microseconds to wake a helper that
// has a core and a few per cent of the coding to join its bytes. Measured on
// 4:2:0 pictures (best of 40, two free cores): 0.53 ms on one thread, 0.35 on
// two at 800 x 600 (11250 blocks); 1.35 and 1.04 ms at 1200 x 900. Below
// twice this (a container of about 2 MB) a conversion stays on one thread,
// where a helper that waits for a busy core would cost more than it gives.
constexpr int64_t default_least_split_blocks = 8192;

// One helper thread and its task. The converting thread posts a task by
// raising `posted`; the helper runs it and copies `posted` into `finished`.
struct helper {
    pthread_t thread;
    std::atomic<uint32_t> posted;
    std::atomic<uint32_t> finished;
    std::atomic<uint32_t> waiting;  // 1 once the thread waits for its first task
    void (*run)(void* context, int32_t index);
    void* context;
    int32_t index;
    bool stop;
    bool started;
    jpeg_output output;
};

void* helper_main(void* argument) {
    helper& self = *static_cast<helper*>(argument);
    // A helper's tasks split nothing further.
    set_conversion_threads(1);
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

// The converting thread's helpers, ended with it. helpers[i] serves task
// i + 1; `used` of them belong to the last start.
struct helper_pool {
    helper* helpers[most_conversion_threads - 1];
    int32_t used;
    bool closed;  // no thread is started any more
    void (*run)(void* context, int32_t index);
    void* context;
    bool run_here[most_conversion_threads];  // tasks without a helper, run at the wait
    int32_t threads;  // the setting; 0: the default
    int64_t least_split;
    bool refused;
    ~helper_pool();
};

thread_local helper_pool pool{};

helper_pool::~helper_pool() {
    for (int32_t i = 0; i < most_conversion_threads - 1; ++i) {
        helper* h = helpers[i];
        if (!h) continue;
        if (h->started) {
            h->stop = true;
            h->posted.fetch_add(1, std::memory_order_release);
            h->posted.notify_one();
            pthread_join(h->thread, nullptr);
        }
        release_jpeg_output_of(h->output);
        delete h;
    }
}

int32_t default_threads() {
    static const int32_t threads = [] {
        int32_t from_environment = threads_from_environment();
        return from_environment > 0 ? from_environment : available_cores();
    }();
    return threads;
}

helper* helper_at(int32_t index) {
    helper*& h = pool.helpers[index - 1];
    if (!h) h = new (std::nothrow) helper{};
    return h;
}

// Starts the thread of a helper that has none; false when it cannot.
bool start_helper(helper& h) {
    if (!h.started && !pool.closed) h.started = pthread_create(&h.thread, nullptr, helper_main, &h) == 0;
    return h.started;
}

}  // namespace

void set_conversion_threads(int32_t threads) {
    if (threads < 0) threads = 0;
    if (threads > most_conversion_threads) threads = most_conversion_threads;
    pool.threads = threads;
}

int32_t conversion_threads() {
    int32_t threads = pool.threads ? pool.threads : default_threads();
    return threads < most_conversion_threads ? threads : most_conversion_threads;
}

void set_least_split_blocks(int64_t blocks) { pool.least_split = blocks > 0 ? blocks : 0; }

int64_t least_split_blocks() { return pool.least_split > 0 ? pool.least_split : default_least_split_blocks; }

void set_helper_work_refused(bool refused) { pool.refused = refused; }

bool helper_work_refused() { return pool.refused; }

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

int32_t threads_from_environment() {
    const char* text = std::getenv("QEX_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != 0 || value <= 0) return 0;
    return value < most_conversion_threads ? int32_t(value) : most_conversion_threads;
}

void start_helper_threads() {
    for (int32_t i = 1; i < conversion_threads(); ++i) {
        helper* h = helper_at(i);
        if (!h || !start_helper(*h)) continue;
        // The thread has made the system calls of its start once it waits.
        h->waiting.wait(0, std::memory_order_acquire);
    }
    pool.closed = true;
}

void start_helper_tasks(void (*run)(void* context, int32_t index), void* context, int32_t count) {
    if (count > most_conversion_threads) count = most_conversion_threads;
    pool.used = count > 1 ? count - 1 : 0;
    pool.run = run;
    pool.context = context;
    for (int32_t i = 1; i < count; ++i) {
        pool.run_here[i] = true;
        helper* h = helper_at(i);
        if (!h || !start_helper(*h)) continue;
        pool.run_here[i] = false;
        h->run = run;
        h->context = context;
        h->index = i;
        h->posted.fetch_add(1, std::memory_order_release);
        h->posted.notify_one();
    }
}

void wait_helper_task(int32_t index) {
    if (index < 1 || index > pool.used) return;
    if (pool.run_here[index]) {
        // No helper for it: the task runs here, once.
        pool.run_here[index] = false;
        pool.run(pool.context, index);
        return;
    }
    helper& h = *pool.helpers[index - 1];
    uint32_t posted = h.posted.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t finished = h.finished.load(std::memory_order_acquire);
        if (finished == posted) return;
        h.finished.wait(finished, std::memory_order_acquire);
    }
}

void wait_helper_tasks() {
    for (int32_t i = 1; i <= pool.used; ++i) wait_helper_task(i);
}

jpeg_output* helper_output(int32_t index) {
    helper* h = helper_at(index);
    return h ? &h->output : nullptr;
}

void release_helper_outputs() {
    for (helper* h : pool.helpers) {
        if (h) release_jpeg_output_of(h->output);
    }
}
