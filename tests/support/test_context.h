// The records the tests convert and pack with: one per test thread, freed
// when the thread ends, so that a test reads like the code that calls the
// library (a context per thread) without making one in every test.
#pragma once
#include "compact/compact_context.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

// The calling thread's conversion context: one thread, no tables kept
// (tests that change its settings set them back).
conversion_context& test_conversion();

// The calling thread's compact context, on the pool of its conversion
// context.
compact_context& test_compact();

// The calling thread's storage for the containers pack_and_prove makes.
container_storage& test_packing_storage();

// For the tests of the converter's phases, which call them one by one: the
// main thread's records (those of test_conversion()), named as the phases'
// parameters are.
extern image_state& image;
extern scan_coding& coding;
extern status_record& verdict;

// The verdict as a level: 0 converted, 1 with a warning, 2 failed.
int32_t error_level();

// What a conversion does first: the verdict cleared, the image reset, no
// Huffman table defined.
void reset_records();

// The test conversion context's output, started as a conversion starts it.
jpeg_output& start_test_output(size_t expected, size_t limit, const jpeg_drain* drain);

// Writes the JPEG file of the main thread's records into `output` with the
// test context's writer (write_jpeg).
bool write_test_jpeg(jpeg_output& output);
