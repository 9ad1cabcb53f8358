#include "base/memory_limit.h"

#include <atomic>
#include <cstdlib>

namespace {

// The process's setting: 0 until a program sets one.
std::atomic<size_t> chosen_limit{0};

}  // namespace

size_t parse_memory_limit(const char* text, size_t fallback) {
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
    if (*end != 0 || value == 0 || value > (~0ull >> (shift + 1))) return fallback;
    return size_t(value << shift);
}

size_t memory_limit() {
    size_t limit = chosen_limit.load(std::memory_order_relaxed);
    return limit ? limit : default_memory_limit;
}

void set_memory_limit(size_t limit) { chosen_limit.store(limit, std::memory_order_relaxed); }

size_t largest_input() {
    size_t half = memory_limit() / 2;
    return half < size_t(largest_container_size) ? half : size_t(largest_container_size);
}
