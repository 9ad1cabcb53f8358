// Which build of the scan loops codes the scans. The plain build runs on any
// processor the program runs on; on x86-64 a second build of the same loops
// uses AVX2, BMI1/BMI2 and POPCNT (x86-64-v3's vector and bit instructions),
// and a third one also AVX-512 (F, BW, VL, CD, DQ, VBMI, VBMI2), whose
// sequential block coder works in registers. The choice is made once, the
// widest build the processor runs; the environment variable
// QEX_ENCODER_PATH=plain keeps the plain build and =wide the AVX2 one (so
// that the test suite and the benchmarks run each), and tests may force any.
#pragma once
#include <cstdint>

constexpr int32_t encoder_path_plain = 0;
constexpr int32_t encoder_path_wide = 1;
constexpr int32_t encoder_path_avx512 = 2;

// True when this build has the wide loops and the processor runs them.
bool wide_encoder_path_supported();

// True when this build has the AVX-512 loops and the processor runs them.
bool avx512_encoder_path_supported();

// The build of the loops in use.
int32_t encoder_path();

// Uses `path` from now on (the widest supported build up to it); for tests
// and benchmarks. Returns the path in use.
int32_t force_encoder_path(int32_t path);
