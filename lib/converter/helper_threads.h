// The helper threads of one converting thread: a conversion may code parts
// of its file (parts of a scan, whole scans) on them while it codes the
// first part itself. Each converting thread has its own helpers, started on
// its first call and ended with it; a helper only runs the tasks its own
// converting thread hands it, so that conversions on different threads never
// share one. How many threads a conversion uses is a setting of the
// converting thread.
#pragma once
#include <cstdint>

#include "converter/jpeg_output.h"

// Most threads a conversion uses, the converting thread included.
constexpr int32_t most_conversion_threads = 64;

// The threads the calling thread's conversions use (the converting thread
// included), 1 to most_conversion_threads; 0 gives the default: QEX_THREADS,
// else one per available core. Read by conversions started after the call.
void set_conversion_threads(int32_t threads);
int32_t conversion_threads();

// The least blocks a piece of work (a scan, or the part of a scan one thread
// codes) must hold before a conversion splits it between threads. A setting
// for tests, which split small images; below 1 gives the default.
void set_least_split_blocks(int64_t blocks);
int64_t least_split_blocks();

// For tests: every piece a helper codes is refused, so that the converting
// thread codes it again in line, as it does when a helper fails.
void set_helper_work_refused(bool refused);
bool helper_work_refused();

// The cores this process may run on (its CPU affinity, as taskset and
// container limits set it), at least 1.
int32_t available_cores();

// The threads the environment asks for: QEX_THREADS as a positive number, 0
// (the default: one per available core) when unset, 0 or unreadable.
int32_t threads_from_environment();

// Starts the helpers that the calling thread's conversions use, and no more
// after them (for a process that is then confined): a task that finds no
// helper runs on the converting thread.
void start_helper_threads();

// Starts run(context, i) for i = 1 .. count - 1, each on its own helper
// (count at most conversion_threads()); helpers that cannot be started run
// nothing and their tasks run on the calling thread at the wait. Every
// task must be waited for before the context goes.
void start_helper_tasks(void (*run)(void* context, int32_t index), void* context, int32_t count);

// Waits until task `index` (1 .. count - 1) of the last start has finished.
void wait_helper_task(int32_t index);

// Waits for every task of the last start.
void wait_helper_tasks();

// The output of helper `index` (1 .. most_conversion_threads - 1): a buffer
// that lives with the converting thread, for the bytes its tasks code; null
// when memory cannot be had.
jpeg_output* helper_output(int32_t index);

// Gives back the memory of the helpers' outputs.
void release_helper_outputs();
