// How large a conversion may be. The converter's sizes are signed 32-bit, so
// no container and no JPEG file exceeds largest_container_size bytes. Below
// that, the memory one conversion may take is a setting of the calling
// thread (libqex sets its context's before each call); where none was set,
// the process's: the environment variable QEX_MEMORY_LIMIT (bytes, or a
// number with K, M or G for binary kilo-, mega- and gigabytes), 1 GiB when
// unset or unreadable. A conversion holds its input and its output, each at
// most half the limit.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int64_t largest_container_size = INT32_MAX;
constexpr size_t default_memory_limit = size_t(1) << 30;

// The limit in force on the calling thread.
size_t memory_limit();

// Sets the calling thread's limit; 0 goes back to the process's.
void set_memory_limit(size_t bytes);

// The largest container (or JPEG file) that a conversion takes in, and the
// most output it may write: half the limit, at most largest_container_size.
size_t largest_input();

// The value of a QEX_MEMORY_LIMIT text; `fallback` for null or unreadable
// text.
size_t parse_memory_limit(const char* text, size_t fallback);
