// Work on a run's files on several threads while everything the user sees
// happens in the run's order. The main thread prepares each file in turn
// (names its output, reads it), worker threads do the heavy work (pack and
// prove, unpack, verify), and the main thread finishes the files in order
// (writes the output, prints the messages), so that what a run writes and
// prints does not depend on the number of threads.
//
// The threads: N in all. With many files, a worker per file and the file's
// bands on one thread; the files left at the end of a run (fewer than N)
// share the N threads between them, so that one large file alone gets all N
// for its bands. Where the number of files is not known (a batch stream), a
// file gets the threads that the files under way leave free, at least one.
//
// The memory: a file is handed to a worker only when the memory it will hold
// (its estimate on one thread, from prepare, and what each further thread it
// gets adds) fits in the budget beside that of the files under way and not
// yet finished; otherwise the main thread finishes earlier files until it
// fits. A file that does not fit even alone runs alone.
#pragma once
#include <cstddef>
#include <cstdint>

struct ordered_steps {
    void* context;
    // Main thread, in order: prepares item `item` in slot `slot` and sets
    // `memory` to the bytes it will hold until it is finished. False when
    // there is no such item (the end of a stream).
    bool (*prepare)(void* context, size_t item, size_t slot, size_t& memory);
    // A worker thread (or the main thread, when it works alone): the item's
    // work on `threads` threads (>= 1). It must not touch what the main
    // thread uses (output files, messages).
    void (*work)(void* context, size_t slot, int32_t threads);
    // Main thread, in order, after the item's work: false stops the run
    // (no item after this one is finished).
    bool (*finish)(void* context, size_t item, size_t slot);
    // Main thread: whether item `item` can be prepared without waiting for
    // input (a pipe, a slow device); null when it always can. While items are
    // under way and it cannot, the main thread finishes them first, so that
    // their outputs do not wait for that input, and a program that sends one
    // item and waits for its output is served.
    bool (*ready)(void* context, size_t item);
    // A worker thread, after each item's work: gives back the memory the
    // thread would keep for its next item, which the estimate of that item
    // does not count; null when it keeps none. (The main thread working
    // alone keeps it, one item at a time.)
    void (*let_go)();
};

struct ordered_settings {
    int32_t threads;       // N (>= 1)
    size_t items;          // SIZE_MAX when not known in advance
    size_t memory_budget;  // bytes
    // What each thread of an item beyond its first may add (room of its
    // own to decode bands into), at most the item's own estimate.
    size_t memory_per_helper;
};

// The slots a run uses: the items prepared and not yet finished at any time
// are at most this many, and item i lies in slot i % slots.
size_t ordered_slots(const ordered_settings& settings);

// Runs every item through prepare, work and finish; returns the number of
// items finished. With one thread, or a single item, every step runs on the
// calling thread, item after item. Worker threads start with the signals
// that remove temporaries blocked, so that only the main thread, which
// writes every output, handles them.
size_t run_in_order(const ordered_settings& settings, const ordered_steps& steps);
