// How large a conversion may be. The converter's sizes are signed 32-bit, so
// no container and no JPEG file exceeds largest_container_size bytes. Below
// that, the memory one conversion may take is a setting of the process: set
// by the program (qex -M; the commands take QEX_MEMORY_LIMIT from the
// environment, programs/environment_settings.h), else the default, a quarter
// of the memory available to the process (as xz takes for its threads), at
// least 1 GiB and at most 4 GiB (a limit beyond 4 GiB buys no larger
// container). A conversion holds its input and its output, each at most half
// the limit.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int64_t largest_container_size = INT32_MAX;
constexpr size_t least_default_memory_limit = size_t(1) << 30;
constexpr size_t most_default_memory_limit = size_t(4) << 30;

// The process's limit: the one set, else the default, decided on the first
// call and kept (it asks the system for its memory: a confined process asks
// before it is confined). A context may carry a limit of its own
// (conversion_context.memory_limit, compact_context.memory_limit: libqex's
// contexts do), which its calls take instead.
size_t memory_limit();

// Sets the limit before the first conversion (a later setting is taken
// too, but conversions under way keep theirs).
void set_memory_limit(size_t limit);

// The default limit, from available_memory().
size_t default_memory_limit();

// The physical memory, or less where the process's control group limits
// it (cgroup v2 memory.max, or v1 memory.limit_in_bytes); 0 when unknown.
size_t available_memory();

// The largest container (or JPEG file) that a conversion takes in, and the
// most output it may write: half the limit, at most largest_container_size.
size_t largest_input();

// The same under `limit` (0: the process's limit).
size_t largest_input_for(size_t limit);

// Reads a memory size, as zstd and xz read them: a whole number of bytes,
// or one followed by K, M or G, bare or with B or iB, in any case ("64m",
// "2GB", "2GiB", "512KiB"), all binary multiples; or a whole percentage of
// available_memory() from 1 to 100 ("50%"). False for anything else (empty
// text, signs, spaces, fractions, other suffixes, 0, a size past 2^63).
bool parse_memory_size(const char* text, size_t& bytes);
