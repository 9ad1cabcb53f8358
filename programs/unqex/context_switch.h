// The context switch under the coroutines. On x86-64 and AArch64 it is a few
// instructions of assembly (context_switch_x86_64.S, context_switch_aarch64.S)
// that push the registers a called function must preserve onto the stack
// being left: the stack pointer is then the whole saved context. On other
// processors, or with QEX_PORTABLE_CONTEXT defined, the portable version
// (context_switch_portable.cpp) does the same with POSIX ucontext, keeping the
// ucontext record on the stack being left, so that the stack copying of the
// coroutines treats both alike.
#pragma once
#include <cstdint>

#if !defined(QEX_PORTABLE_CONTEXT) && !defined(__x86_64__) && !defined(__aarch64__)
#define QEX_PORTABLE_CONTEXT 1
#endif

struct coroutine;

extern "C" {
// Saves the current context into *save_context and continues the context
// saved at load_context (which returns from the function that saved it).
void qex_switch_context(void** save_context, void* load_context);

// Saves the current context into *save_context, moves the stack pointer
// stack_gap bytes down (16-byte aligned), stores that in *stack_top and calls
// run(record) there. run never returns.
void qex_start_context(coroutine* record, void** save_context, uint8_t** stack_top, void (*run)(coroutine*));

// Saves the current context into *save_context, calls save(record, low) below
// it, where low is at or below the lowest stack byte the saved context needs
// (so the in-use stack can be copied out), then continues the context at
// load_context.
void qex_yield_context(coroutine* record, void** save_context, void (*save)(coroutine*, uint8_t*),
                       void* load_context);
}
