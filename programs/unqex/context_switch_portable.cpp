// The portable context switch on POSIX ucontext, for processors without an
// assembly one (see context_switch.h). Each saved context is a ucontext record
// in the frame of the function that saved it, on the stack being left; the
// coroutines copy that stack out and back like any other stack bytes.
#include "unqex/context_switch.h"

#if QEX_PORTABLE_CONTEXT
#include <ucontext.h>

#include <cstdlib>

#include "unqex/coroutine.h"

namespace {

// An address below the frame of the caller: the frame of this function lies
// below the stack pointer of whoever calls it.
__attribute__((noinline)) uint8_t* below_caller() { return static_cast<uint8_t*>(__builtin_frame_address(0)); }

// The coroutine being started and its routine, handed to start_entry (a
// makecontext entry takes no pointer arguments portably).
coroutine* starting_record;
void (*starting_run)(coroutine*);

void start_entry() {
    starting_run(starting_record);
    std::abort();  // run never returns
}

}  // namespace

extern "C" {

void qex_switch_context(void** save_context, void* load_context) {
    ucontext_t here;
    *save_context = &here;
    swapcontext(&here, static_cast<ucontext_t*>(load_context));
}

void qex_start_context(coroutine* record, void** save_context, uint8_t** stack_top, void (*run)(coroutine*)) {
    ucontext_t here;
    ucontext_t start;
    auto top = reinterpret_cast<uintptr_t>(below_caller()) - uintptr_t(stack_gap);
    top &= ~uintptr_t(15);
    *stack_top = reinterpret_cast<uint8_t*>(top);
    getcontext(&start);
    // makecontext uses only the upper end of this area; the coroutine's
    // frames grow down from there into the thread's stack.
    start.uc_stack.ss_sp = reinterpret_cast<uint8_t*>(top) - stack_gap;
    start.uc_stack.ss_size = size_t(stack_gap);
    start.uc_link = nullptr;
    makecontext(&start, start_entry, 0);
    starting_record = record;
    starting_run = run;
    *save_context = &here;
    swapcontext(&here, &start);
}

void qex_yield_context(coroutine* record, void** save_context, void (*save)(coroutine*, uint8_t*),
                       void* load_context) {
    ucontext_t here;
    volatile bool resumed = false;
    *save_context = &here;
    getcontext(&here);
    if (resumed) return;
    // The copy taken now holds resumed = true: when the context is loaded
    // again, getcontext returns a second time and the yield returns.
    resumed = true;
    save(record, below_caller());
    setcontext(static_cast<ucontext_t*>(load_context));
}

}  // extern "C"
#endif
