/*
 * Settles which build of the scan loops runs and keeps the answer in one process-wide atomic. The
 * first query turns the environment's wish into a request, which is lowered to what the processor
 * supports and stored; later queries return the stored value. Forcing a path first means the
 * environment is not read.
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
    // Must precede the feature queries if this runs before static constructors; repeating it is
    // harmless.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

bool avx512_encoder_path_supported() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor's answers include whether the system saves the wide
    // registers.
    return wide_encoder_path_supported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
#else
    return false;
#endif
}

int32_t encoder_path() {
    // Relaxed order suffices: the number publishes no other data, and threads racing here each
    // work out a path themselves.
    int32_t path = chosen_path.load(std::memory_order_relaxed);
    if (path >= 0) [[likely]] return path;
    const char* wanted = std::getenv("QEX_ENCODER_PATH");
    // An unset or unrecognised variable leaves this request standing.
    int32_t widest = encoder_path_avx512;
    if (wanted && std::strcmp(wanted, "plain") == 0) widest = encoder_path_plain;
    if (wanted && std::strcmp(wanted, "wide") == 0) widest = encoder_path_wide;
    return force_encoder_path(widest);
}

int32_t force_encoder_path(int32_t path) {
    // The order matters: a refused 2 becomes 1, which the next line may lower to 0.
    if (path == encoder_path_avx512 && !avx512_encoder_path_supported()) path = encoder_path_wide;
    if (path == encoder_path_wide && !wide_encoder_path_supported()) path = encoder_path_plain;
    // Other numbers, such as 7 or -1, become plain, so a negative "not chosen" value is not
    // stored.
    if (path != encoder_path_wide && path != encoder_path_avx512) path = encoder_path_plain;
    chosen_path.store(path, std::memory_order_relaxed);
    return path;
}
