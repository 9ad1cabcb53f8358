// The stream-file shim: the converter stage's view of its segment (input) and
// of its result (output). These four are the program's only exported symbols.
#pragma once
#include <cstdint>
#include <cstdio>

extern "C" {
std::FILE* fopen1(const char* name, const char* mode);
uint32_t fread1(void* destination, uint32_t size, uint32_t count, std::FILE* handle);
uint32_t fwrite1(const void* source, uint32_t size, uint32_t count, std::FILE* handle);
int32_t fclose1(std::FILE* handle);
}

// Supplied by whoever links the harness: converts one segment read through
// fread1 into output written through fwrite1. Result 0, 1 or 2.
int32_t run_converter(int32_t arg_count, char** arg_list);

// Supplied with run_converter: called once before the filter is confined,
// starts what the converter needs from the system beyond memory (its helper
// threads); no thread may be started after it. Returns how many threads the
// converter may keep busy (1: the filter keeps to one thread).
int32_t prepare_converter();
