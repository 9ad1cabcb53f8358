// Which build of the hot loops runs: the scan encoder's loops and the
// packer's scan decoder's. The plain build runs on any processor the program
// runs on; on x86-64 a second build of the same loops uses AVX2, BMI1/BMI2
// and POPCNT (x86-64-v3's vector and bit instructions), and a third one also
// AVX-512 (F, BW, VL, CD, DQ, VBMI, VBMI2), whose sequential block coder
// works in registers. The choice is the process's, made once: the widest
// build the processor runs, unless the program chose a narrower one (the
// commands take it from QEX_ENCODER_PATH, so that the test suite and the
// benchmarks run each build); every call reads it as it starts.
#pragma once
#include <cstdint>

enum instruction_set : int32_t {
    instructions_plain = 0,
    instructions_avx2 = 1,
    instructions_avx512 = 2,
};

// True when this build has the AVX2 loops and the processor runs them.
bool avx2_supported();

// True when this build has the AVX-512 loops and the processor runs them.
bool avx512_supported();

// The widest supported build up to `wanted`.
instruction_set supported_up_to(instruction_set wanted);

// The build in use.
instruction_set chosen_instruction_set();

// Uses the widest supported build up to `wanted` from now on; returns the
// build in use. A program chooses once, before its work starts; tests and
// benchmarks may choose again between runs.
instruction_set choose_instruction_set(instruction_set wanted);

// The build a name asks for: "plain", "avx2" (also "wide", its old name),
// "avx512"; false for any other text (null included).
bool parse_instruction_set(const char* text, instruction_set& set);

// The name of a build: "plain", "avx2" or "avx512".
const char* instruction_set_name(instruction_set set);
