// How large a conversion may be. The converter's sizes are signed 32-bit, so
// no container and no JPEG file exceeds largest_container_size bytes. Below
// that, the memory one conversion may take is a setting of the process, 1 GiB
// unless the program sets another (the commands take it from
// QEX_MEMORY_LIMIT: bytes, or a number with K, M or G for binary kilo-, mega-
// and gigabytes). A conversion holds its input and its output, each at most
// half the limit.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int64_t largest_container_size = INT32_MAX;
constexpr size_t default_memory_limit = size_t(1) << 30;

// The limit in force.
size_t memory_limit();

// Sets the limit for what the process does from now on; a program sets it
// once, before its work starts. 0 restores the default.
void set_memory_limit(size_t limit);

// The largest container (or JPEG file) that a conversion takes in, and the
// most output it may write: half the limit, at most largest_container_size.
size_t largest_input();

// The value of a limit written as text (QEX_MEMORY_LIMIT's form);
// `fallback` for null or unreadable text.
size_t parse_memory_limit(const char* text, size_t fallback);
