/*
 * Works out the calling thread's memory limit, its own setting before the process's, and the input
 * size that follows from it.
 */
#include "converter/memory_limit.h"

#include <cstdlib>

size_t parse_memory_limit(const char* text, size_t fallback) {
    // Requiring a leading digit keeps out "-1", which strtoull would wrap to a huge value.
    if (!text || *text < '0' || *text > '9') return fallback;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    int shift = 0;
    switch (*end) {
        case 'k': case 'K': shift = 10; ++end; break;
        case 'm': case 'M': shift = 20; ++end; break;
        case 'g': case 'G': shift = 30; ++end; break;
        default: break;
    }
    // Keeps the shifted result below 2^63: with G, the largest number accepted is 2^33 - 1.
    if (*end != 0 || value == 0 || value > (~0ull >> (shift + 1))) return fallback;
    return size_t(value << shift);
}

namespace {

thread_local size_t thread_limit = 0;

}  // namespace

void set_memory_limit(size_t bytes) { thread_limit = bytes; }

size_t memory_limit() {
    if (thread_limit) return thread_limit;
    // The environment is read once, on first need.
    static const size_t limit = parse_memory_limit(std::getenv("QEX_MEMORY_LIMIT"), default_memory_limit);
    return limit;
}

size_t largest_input() {
    size_t half = memory_limit() / 2;
    return half < size_t(largest_container_size) ? half : size_t(largest_container_size);
}
