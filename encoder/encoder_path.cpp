/*
 * Chooses between the plain and the wide encoder path on first use and keeps the answer in an
 * atomic, which a forced choice replaces.
 */
#include "encoder/encoder_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// -1 until the first scan asks.
std::atomic<int32_t> chosen_path{-1};

}  // namespace

bool wide_encoder_path_supported() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

int32_t encoder_path() {
    // Relaxed order is enough: the number itself is all that threads share here.
    int32_t path = chosen_path.load(std::memory_order_relaxed);
    if (path >= 0) [[likely]] return path;
    const char* wanted = std::getenv("QEX_ENCODER_PATH");
    // Unset or any other text asks for the wide path, which still depends on the processor check.
    bool plain = wanted && std::strcmp(wanted, "plain") == 0;
    return force_encoder_path(plain ? encoder_path_plain : encoder_path_wide);
}

int32_t force_encoder_path(int32_t path) {
    if (path != encoder_path_plain && !wide_encoder_path_supported()) path = encoder_path_plain;
    chosen_path.store(path, std::memory_order_relaxed);
    return path;
}
