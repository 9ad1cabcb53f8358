// The settings the programs take from the environment; the libraries read
// none of it. QEX_ENCODER_PATH chooses the process's build of the hot loops
// (base/instruction_set.h: plain, avx2 or avx512; wide, the old name of
// avx2, is taken too; anything else leaves the widest), QEX_MEMORY_LIMIT its
// memory limit (base/memory_limit.h; qex reads it itself, to say when it is
// no size) and QEX_THREADS the threads unqex's conversions use.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "base/instruction_set.h"
#include "base/memory_limit.h"

// Chooses the build of the loops; a program calls it once as it starts.
inline void take_instruction_set_setting() {
    instruction_set wanted = instructions_avx512;
    if (parse_instruction_set(std::getenv("QEX_ENCODER_PATH"), wanted)) choose_instruction_set(wanted);
}

// The build of the loops and the memory limit (the default where
// QEX_MEMORY_LIMIT is unset or no size; the default asks the system for its
// memory, so a process confined later calls this first).
inline void take_environment_settings() {
    take_instruction_set_setting();
    size_t limit = 0;
    set_memory_limit(parse_memory_size(std::getenv("QEX_MEMORY_LIMIT"), limit) ? limit : default_memory_limit());
}

// QEX_THREADS as a positive number (at most `most`), 0 when unset, 0 or
// unreadable.
inline int32_t threads_from_environment(int32_t most) {
    const char* text = std::getenv("QEX_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != 0 || value <= 0) return 0;
    return value < most ? int32_t(value) : most;
}
