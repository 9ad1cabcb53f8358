/*
 * Works out how many bytes a conversion may use, and from that how large its input may be. The
 * physical memory and the control group's limit give the available memory; a quarter of it,
 * clamped, becomes the default, and half the limit in force caps the input. The only shared state
 * is one atomic, filled by a setter or by the first query, so a setting made early keeps the
 * system from being asked at all.
 */
#include "base/memory_limit.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The process's setting: 0 until a program sets one or the default is
// first asked for.
std::atomic<size_t> chosen_limit{0};

// A number of bytes from a control group file: "max" or a missing file
// give 0.
size_t bytes_in_file(const char* path) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return 0;
    char text[64] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    // strtoull would also take leading spaces or a sign, so the first character must be a digit.
    if (text[0] < '0' || text[0] > '9') return 0;
    return size_t(std::strtoull(text, nullptr, 10));
}

// The cgroup v2 limit of this process's group: the "0::" line of
// /proc/self/cgroup names the group below /sys/fs/cgroup.
size_t group_limit() {
    std::FILE* file = std::fopen("/proc/self/cgroup", "re");
    size_t limit = 0;
    if (file) {
        char line[4096];
        while (std::fgets(line, sizeof line, file)) {
            if (std::strncmp(line, "0::", 3) != 0) continue;
            // The newline fgets keeps would otherwise end up inside the path.
            line[std::strcspn(line, "\n")] = 0;
            char path[4200];
            std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.max", line + 3);
            limit = bytes_in_file(path);
            break;
        }
        std::fclose(file);
    }
    if (limit == 0) limit = bytes_in_file("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    return limit;
}

}  // namespace

size_t available_memory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGE_SIZE);
    size_t physical = pages > 0 && page_size > 0 ? size_t(pages) * size_t(page_size) : 0;
    size_t group = group_limit();
    // A group limit above the physical memory, such as a huge number standing for no limit, is
    // passed over here.
    if (group != 0 && (physical == 0 || group < physical)) return group;
    return physical;
}

size_t default_memory_limit() {
    size_t share = available_memory() / 4;
    if (share < least_default_memory_limit) return least_default_memory_limit;
    return share < most_default_memory_limit ? share : most_default_memory_limit;
}

bool parse_memory_size(const char* text, size_t& bytes) {
    if (!text || *text < '0' || *text > '9') return false;
    const char* p = text;
    unsigned long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Checked before multiplying, so the product plus a digit cannot wrap.
        if (value > (~0ull >> 1) / 10) return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (value == 0) return false;
    if (*p == '%') {
        if (p[1] != 0 || value > 100) return false;
        size_t memory = available_memory();
        if (memory == 0) return false;
        // Dividing first keeps the product from overflowing; it rounds down, so 50% of 1050 bytes
        // gives 500.
        bytes = size_t(memory / 100 * value);
        return bytes != 0;
    }
    int shift = 0;
    switch (std::tolower(static_cast<unsigned char>(*p))) {
        case 0: break;
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return false;
    }
    if (shift) {
        ++p;
        if (std::tolower(static_cast<unsigned char>(*p)) == 'i' && std::tolower(static_cast<unsigned char>(p[1])) == 'b') {
            p += 2;
        } else if (std::tolower(static_cast<unsigned char>(*p)) == 'b') {
            ++p;
        }
    }
    // The bound shrinks with the suffix: for G, value may reach 2^33 - 1, which shifted by 30
    // stays below 2^63.
    if (*p != 0 || value > (~0ull >> (shift + 1))) return false;
    bytes = size_t(value << shift);
    return true;
}

size_t memory_limit() {
    size_t limit = chosen_limit.load(std::memory_order_relaxed);
    if (limit) return limit;
    limit = default_memory_limit();
    size_t none = 0;
    // If another thread stored a limit meanwhile, the exchange fails and the load below returns
    // that one, so callers agree.
    chosen_limit.compare_exchange_strong(none, limit, std::memory_order_relaxed);
    return chosen_limit.load(std::memory_order_relaxed);
}

void set_memory_limit(size_t limit) {
    if (limit) chosen_limit.store(limit, std::memory_order_relaxed);
}

size_t largest_input() { return largest_input_for(0); }

size_t largest_input_for(size_t limit) {
    size_t half = (limit ? limit : memory_limit()) / 2;
    // A 1 GiB limit gives 512 MiB; 4 GiB gives 2^31, one more than INT32_MAX, so the cap applies.
    return half < size_t(largest_container_size) ? half : size_t(largest_container_size);
}
