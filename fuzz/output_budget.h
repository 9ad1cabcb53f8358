// The most output that one fuzz input may buy: a fixed multiple of its size
// plus a constant. A target that goes past it has found an output bomb (a
// small input that makes the converter or the packer write far more than it
// holds) and stops the run.
#pragma once
#include <cstddef>

constexpr size_t output_budget(size_t input_size) { return 16 * input_size + (size_t(1) << 20); }
