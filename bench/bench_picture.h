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

// The picture coded by libjpeg-turbo, baseline or progressive, at the given
// quality, with chroma subsampled 2 x 2 (4:2:0) or not (4:4:4).
std::vector<uint8_t> compress_bench_pixels(const std::vector<uint8_t>& pixels, bool progressive, int quality = 90,
                                           bool full_chroma = false);
