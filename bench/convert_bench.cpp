// Conversion speed: megabytes of JPEG output per second for a 12-megapixel
// photo-like image, coded baseline and progressive by libjpeg-turbo and
// turned into a container by the test container maker.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "converter/convert.h"
#include "converter/image_state.h"
#include "jpeg_to_container.h"

namespace {

constexpr int width = 4000;
constexpr int height = 3000;

// Smooth gradients and shapes with noise on top, so that the coefficients
// resemble those of a photograph rather than of flat colour or pure noise.
std::vector<uint8_t> make_pixels() {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int noise = int(seed >> 26) - 32;
            int ring = ((x - 2000) * (x - 2000) + (y - 1500) * (y - 1500)) / 4000 % 64;
            int r = x * 255 / width + noise;
            int g = y * 255 / height + ring - noise / 2;
            int b = ((x / 50 + y / 50) % 2) * 96 + ring * 2 + noise;
            uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
            p[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            p[2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
        }
    }
    return pixels;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& pixels, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

struct bench_input {
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> container;
};

const bench_input& input(bool progressive) {
    static const std::vector<uint8_t> pixels = make_pixels();
    static bench_input inputs[2];
    bench_input& in = inputs[progressive];
    if (in.jpeg.empty()) {
        in.jpeg = compress(pixels, progressive);
        container_result made = jpeg_to_container(in.jpeg);
        if (made.ok) in.container = made.container;
    }
    return in;
}

void convert(benchmark::State& state, bool progressive) {
    const bench_input& in = input(progressive);
    if (in.container.empty() || in.container.size() > size_t(converter_buffer_size)) {
        state.SkipWithError("no container");
        return;
    }
    std::memcpy(container_buffer, in.container.data(), in.container.size());
    int32_t size = convert_container(int32_t(in.container.size()));
    if (size_t(size) != in.jpeg.size() || std::memcmp(jpeg_buffer, in.jpeg.data(), in.jpeg.size())) {
        state.SkipWithError("the converted file differs from its source");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_container(int32_t(in.container.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.jpeg.size()));
    state.counters["jpeg_bytes"] = double(in.jpeg.size());
}

void baseline_4000x3000(benchmark::State& state) { convert(state, false); }
void progressive_4000x3000(benchmark::State& state) { convert(state, true); }

}  // namespace

BENCHMARK(baseline_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(progressive_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
