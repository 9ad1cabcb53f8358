// The processor-specific context switch under the coroutines. Each function
// pushes the registers that a called function must preserve, stores the
// stack pointer and continues on another stack; the continuation point is the
// return address below the saved registers.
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

// Bytes that the switch functions push (six registers) before the return address.
constexpr int32_t saved_register_bytes = 48;
