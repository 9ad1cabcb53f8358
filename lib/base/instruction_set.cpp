/*
 * Finds out what the processor supports and keeps one choice of instruction set for the whole
 * process. A wish is lowered to a supported set before it is stored, so readers of the choice need
 * no check of their own. If nothing was chosen, the first query asks for AVX-512 and stores what
 * that comes down to. Parsing only maps text to a set; support is checked when the set is chosen.
 */
#include "base/instruction_set.h"

#include <atomic>
#include <cstring>

namespace {

// -1 until the first call asks or a program chooses.
std::atomic<int32_t> chosen{-1};

}  // namespace

bool avx2_supported() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // The BMI and POPCNT extensions are part of the condition: a processor with AVX2 but without
    // one of them counts as plain.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

bool avx512_supported() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor's answers include whether the system saves the wide
    // registers.
    return avx2_supported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
#else
    return false;
#endif
}

instruction_set supported_up_to(instruction_set wanted) {
    // The order matters, as each test may lower the wish for the next: AVX-512 becomes AVX2, which
    // becomes plain if that is missing too. The last test turns any value outside the known sets
    // into plain.
    if (wanted == instructions_avx512 && !avx512_supported()) wanted = instructions_avx2;
    if (wanted == instructions_avx2 && !avx2_supported()) wanted = instructions_plain;
    if (wanted != instructions_avx2 && wanted != instructions_avx512) wanted = instructions_plain;
    return wanted;
}

instruction_set chosen_instruction_set() {
    int32_t set = chosen.load(std::memory_order_relaxed);
    // Relaxed order is enough because the number stands alone and publishes no other data.
    if (set >= 0) [[likely]] return instruction_set(set);
    return choose_instruction_set(instructions_avx512);
}

instruction_set choose_instruction_set(instruction_set wanted) {
    instruction_set set = supported_up_to(wanted);
    chosen.store(set, std::memory_order_relaxed);
    return set;
}

bool parse_instruction_set(const char* text, instruction_set& set) {
    if (!text) return false;
    if (std::strcmp(text, "plain") == 0) {
        set = instructions_plain;
    } else if (std::strcmp(text, "avx2") == 0 || std::strcmp(text, "wide") == 0) {
        // "wide" is a second spelling of this set, which instruction_set_name gives back as
        // "avx2".
        set = instructions_avx2;
    } else if (std::strcmp(text, "avx512") == 0) {
        set = instructions_avx512;
    } else {
        // Unknown text leaves set as the caller had it.
        return false;
    }
    return true;
}

const char* instruction_set_name(instruction_set set) {
    switch (set) {
        case instructions_plain: return "plain";
        case instructions_avx2: return "avx2";
        case instructions_avx512: return "avx512";
    }
    return "plain";
}
