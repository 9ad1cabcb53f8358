// The settings the commands take from the environment; the libraries read
// none of it. QEX_MEMORY_LIMIT sets the process's memory limit
// (base/memory_limit.h), QEX_ENCODER_PATH its build of the hot loops
// (base/instruction_set.h: plain, avx2 or avx512; wide, the old name of
// avx2, is taken too) and QEX_THREADS the threads unqex's conversions use.
// Text that cannot be read leaves the default.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "base/instruction_set.h"
#include "base/memory_limit.h"

// Sets the memory limit and the build of the loops; a program calls it once
// as it starts.
inline void take_environment_settings() {
    set_memory_limit(parse_memory_limit(std::getenv("QEX_MEMORY_LIMIT"), default_memory_limit));
    instruction_set wanted = instructions_avx512;
    if (parse_instruction_set(std::getenv("QEX_ENCODER_PATH"), wanted)) choose_instruction_set(wanted);
}

// QEX_THREADS as a positive number (at most `most`), 0 when unset or
// unreadable.
inline int32_t threads_from_environment(int32_t most) {
    const char* text = std::getenv("QEX_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != 0 || value <= 0) return 0;
    return value < most ? int32_t(value) : most;
}
