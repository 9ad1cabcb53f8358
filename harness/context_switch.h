// The processor-specific context switch under the coroutines
// (context_switch_x86_64.S, context_switch_aarch64.S). Each function stores
// the registers that a called function must preserve on the stack being left,
// stores the stack pointer and continues on another stack; the continuation
// point is the return address saved with them.
#pragma once
#include <cstdint>

struct coroutine;

extern "C" {
// Saves the current context into *save_sp and continues the context saved at
// load_sp (which returns from the function that saved it).
void qex_switch_context(void** save_sp, void* load_sp);

// Saves the current context into *save_sp, moves the stack pointer stack_gap
// bytes down (16-byte aligned), stores that in *stack_top and calls run(record)
// there. run never returns.
void qex_start_context(coroutine* record, void** save_sp, uint8_t** stack_top,
                       void (*run)(coroutine*));

// Saves the current context into *save_sp, calls save(record, sp) below it so
// the in-use stack can be copied out, then continues the context at load_sp.
void qex_yield_context(coroutine* record, void** save_sp, void (*save)(coroutine*, uint8_t*),
                       void* load_sp);
}

// Where a saved context keeps its continuation point, from its stack pointer.
#if defined(__x86_64__)
constexpr int32_t return_address_offset = 48;  // above the six pushed registers
#elif defined(__aarch64__)
constexpr int32_t return_address_offset = 88;  // the stored link register x30
#endif
