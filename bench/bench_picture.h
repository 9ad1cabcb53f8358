// The large picture that the benchmarks code with libjpeg-turbo: 12
// megapixels of smooth gradients and shapes with noise on top, so that the
// coefficients resemble those of a photograph rather than of flat colour or
// pure noise.
#pragma once
#include <cstdint>
#include <vector>

constexpr int bench_width = 4000;
constexpr int bench_height = 3000;

// RGB samples, row by row.
std::vector<uint8_t> make_bench_pixels();

// The picture coded at quality 90 by libjpeg-turbo, baseline or progressive.
std::vector<uint8_t> compress_bench_pixels(const std::vector<uint8_t>& pixels, bool progressive);
