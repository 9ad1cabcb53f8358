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
#include "bench_picture.h"
#include "jpeg_to_container.h"

namespace {

struct bench_input {
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> container;
};

const bench_input& input(bool progressive) {
    static const std::vector<uint8_t> pixels = make_bench_pixels();
    static bench_input inputs[2];
    bench_input& in = inputs[progressive];
    if (in.jpeg.empty()) {
        in.jpeg = compress_bench_pixels(pixels, progressive);
        container_result made = jpeg_to_container(in.jpeg);
        if (made.ok) in.container = made.container;
    }
    return in;
}

void convert(benchmark::State& state, bool progressive) {
    const bench_input& in = input(progressive);
    if (in.container.empty()) {
        state.SkipWithError("no container");
        return;
    }
    conversion_result result = convert_container_from(in.container.data(), in.container.size());
    if (size_t(result.jpeg_size) != in.jpeg.size() || std::memcmp(result.jpeg, in.jpeg.data(), in.jpeg.size())) {
        state.SkipWithError("the converted file differs from its source");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_container_from(in.container.data(), in.container.size()));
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
