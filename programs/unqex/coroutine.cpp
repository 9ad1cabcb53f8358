#include "unqex/coroutine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unqex/context_switch.h"

// AddressSanitizer, as GCC and clang tell it.
#if defined(__SANITIZE_ADDRESS__)
#define QEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEX_ADDRESS_SANITIZER 1
#endif
#endif

#if QEX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

static_assert(stack_gap == 65536, "the assembly context switches reserve 65536 bytes");

namespace {

#if QEX_ADDRESS_SANITIZER
// Under AddressSanitizer the copied stack holds the poisoned guard zones of
// live frames: it is copied without checks.
__attribute__((no_sanitize_address)) void copy_stack(uint8_t* destination, const uint8_t* source, size_t size) {
    volatile uint8_t* to = destination;
    const volatile uint8_t* from = source;
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
}
// Frames of coroutines that finished (and so never returned) or of siblings
// that ran at the same addresses leave their guard zones behind below the
// resumer: before a coroutine runs there, forget the poison of the gap and of
// as much again below it, where the coroutine's own frames lie.
__attribute__((noinline)) void forget_stack_poison() {
    auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(top - 2 * uintptr_t(stack_gap)), 2 * stack_gap);
}
#else
void copy_stack(uint8_t* destination, const uint8_t* source, size_t size) { std::memcpy(destination, source, size); }
void forget_stack_poison() {}
#endif

// Runs a coroutine's entry; an entry that returns ends its run like a yield
// of coroutine_finished.
void run_entry(coroutine* record) {
    record->entry(record);
    coroutine_yield(record, coroutine_finished);
}

// Copies the in-use stack (8 bytes below `low` up to stack_top) into the save
// area. Runs below the saved context, so its own frame lies outside the copied
// region. A stack that does not fit can only come from a programming error:
// copying it would overrun the record, so the process stops.
void save_stack(coroutine* record, uint8_t* low) {
    record->stack_low = low - 8;
    size_t used = static_cast<size_t>(record->stack_top - record->stack_low);
    if (record->stack_low > record->stack_top || used > sizeof record->save_area) {
        std::fprintf(stderr, "unqex: coroutine stack of %zu bytes does not fit its save area of %zu bytes\n",
                     used, sizeof record->save_area);
        std::abort();
    }
    copy_stack(record->save_area, record->stack_low, used);
}

// After a yield of coroutine_finished the stack is stale: nothing is saved.
void discard_stack(coroutine*, uint8_t*) {}

}  // namespace

void coroutine_init(coroutine* record, void (*entry)(coroutine*)) {
    for (int32_t i = 0; i < 2; ++i) {
        stream_window& window = record->windows[i];
        window.cursor = window.begin = window.end = nullptr;
        window.owner = static_cast<uint16_t>(reinterpret_cast<uint8_t*>(&window) - reinterpret_cast<uint8_t*>(record));
        window.wait_status = static_cast<uint16_t>(i == 0 ? coroutine_needs_input : coroutine_needs_output);
    }
    record->status = coroutine_finished;
    record->input_ended = 0;
    record->entry = entry;
}

int32_t coroutine_resume(coroutine* record) {
    forget_stack_poison();
    if (record->status == coroutine_finished) {
        qex_start_context(record, &record->resumer_context, &record->stack_top, run_entry);
    } else {
        // This frame lies a whole gap above stack_top, so the copy cannot
        // overwrite it.
        copy_stack(record->stack_low, record->save_area, static_cast<size_t>(record->stack_top - record->stack_low));
        qex_switch_context(&record->resumer_context, record->context);
    }
    return record->status;
}

void coroutine_yield(coroutine* record, int32_t status) {
    record->status = status;
    qex_yield_context(record, &record->context, status == coroutine_finished ? discard_stack : save_stack,
                      record->resumer_context);
}
