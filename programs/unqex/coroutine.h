// Stack-copying coroutines. A coroutine has no stack of its own: it runs on
// the thread's stack, a fixed gap below the frames of its resumer, and its
// in-use stack bytes are copied to its save_area when it yields and back to
// the same addresses when it is resumed. Siblings started from the same depth
// therefore share stack addresses and take turns there.
#pragma once
#include <cstdint>

constexpr int32_t window_size = 65536;
constexpr int32_t stack_gap = 65536;
constexpr int32_t save_area_size = 16384;

// What a coroutine's last yield said; the result of coroutine_resume.
enum coroutine_status : int32_t {
    coroutine_finished = 0,      // the run is over; the next resume starts the entry afresh
    coroutine_needs_input = 1,   // waiting for bytes in window 0
    coroutine_needs_output = 2,  // waiting until window 1 has been taken and has room again
};

// A view of bytes exchanged between stages. An input window holds the bytes
// from cursor to end; an output window has room from cursor to end.
struct stream_window {
    uint8_t* cursor;
    uint8_t* begin;
    uint8_t* end;
    uint16_t owner;        // distance in bytes back to the holding coroutine
    uint16_t wait_status;  // status the owner yields while waiting on it
};

struct coroutine {
    stream_window windows[2];  // 0: input, 1: output
    int32_t status;            // status of the last yield; 0 before the first start
    uint32_t input_ended;
    // The saved contexts of the resumer (while the coroutine runs) and of the
    // coroutine (while it waits): where the context switch stored them.
    void* resumer_context;
    void* context;
    uint8_t* stack_top;  // upper end (exclusive) of the coroutine's stack region
    uint8_t* stack_low;  // lower end of the bytes saved at the last yield
    void (*entry)(coroutine* self);
    uint8_t save_area[save_area_size];
};

// Runs the coroutine until it next yields and returns that status. A record
// whose status is coroutine_finished starts afresh at its entry.
int32_t coroutine_resume(coroutine* record);

// Suspends the running coroutine with the given status. It returns when the
// coroutine is next resumed, except with coroutine_finished, when it never
// returns.
void coroutine_yield(coroutine* record, int32_t status);

// Puts a record into its initial state: windows empty, owners and wait
// statuses set, status coroutine_finished, input_ended 0.
void coroutine_init(coroutine* record, void (*entry)(coroutine*));

// Yields the window's wait_status on the coroutine that holds the window.
inline void wait_on_window(stream_window* window) {
    auto* holder = reinterpret_cast<coroutine*>(reinterpret_cast<uint8_t*>(window) - window->owner);
    coroutine_yield(holder, window->wait_status);
}

inline bool window_empty(const stream_window& window) { return window.cursor >= window.end; }

inline void set_window(stream_window& window, uint8_t* begin, uint8_t* end) {
    window.begin = begin;
    window.cursor = begin;
    window.end = end;
}
