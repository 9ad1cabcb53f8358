// Rebuild speed beside libjpeg-turbo in the same run: one container of a
// 12-megapixel photo-like picture (coded by libjpeg-turbo at quality 90,
// baseline 4:2:0 and progressive 4:2:0, and at quality 95 baseline 4:4:4)
// rebuilt in memory by the converter (read, encode, write), against
// libjpeg-turbo writing the same coefficients with jpeg_write_coefficients
// (its progressive writer for the progressive file). The rebuild runs on one
// thread and on two (the converting thread and a helper). Where the
// processor runs the encoder's wide build (AVX2, BMI1/BMI2, POPCNT), the
// plain build is timed too, on one thread, and where it runs the AVX-512
// build, the wide one as well. Times are the best of five runs;
// a summary of the ratios follows the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_picture.h"
#include "best_run.h"
#include "converter/convert.h"
#include "base/instruction_set.h"
#include "environment_settings.h"
#include "jpeg_to_container.h"

namespace {

struct bench_input {
    const char* name;
    bool progressive;
    int quality;
    bool full_chroma;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> container;
    // libjpeg-turbo's coefficients of the file, read once.
    jpeg_decompress_struct source;
    jpeg_error_mgr source_error;
    jvirt_barray_ptr* arrays;
};

bench_input inputs[] = {
    {"baseline_420_q90", false, 90, false, {}, {}, {}, {}, nullptr},
    {"progressive_420_q90", true, 90, false, {}, {}, {}, {}, nullptr},
    {"baseline_444_q95", false, 95, true, {}, {}, {}, {}, nullptr},
};

void prepare(bench_input& in, const std::vector<uint8_t>& pixels) {
    in.jpeg = compress_bench_pixels(pixels, in.progressive, in.quality, in.full_chroma);
    container_result made = jpeg_to_container(in.jpeg);
    if (made.ok) in.container = made.container;
    in.source.err = jpeg_std_error(&in.source_error);
    jpeg_create_decompress(&in.source);
    jpeg_mem_src(&in.source, in.jpeg.data(), static_cast<unsigned long>(in.jpeg.size()));
    jpeg_read_header(&in.source, TRUE);
    in.arrays = jpeg_read_coefficients(&in.source);
}

// The benchmark's conversion context, kept from run to run as a program
// keeps its own.
conversion_context context{};

void rebuild_with(benchmark::State& state, const bench_input* in, instruction_set set, int32_t threads) {
    if (in->container.empty()) {
        state.SkipWithError("no container");
        return;
    }
    instruction_set chosen = chosen_instruction_set();
    choose_instruction_set(set);
    set_conversion_threads(context, threads);
    conversion_result result = convert_container_from(context, in->container.data(), in->container.size());
    if (size_t(result.jpeg_size) != in->jpeg.size() || std::memcmp(result.jpeg, in->jpeg.data(), in->jpeg.size())) {
        choose_instruction_set(chosen);
        state.SkipWithError("the converted file differs from its source");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_container_from(context, in->container.data(), in->container.size()));
    }
    choose_instruction_set(chosen);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in->jpeg.size()));
}

// libjpeg-turbo writes the coefficients it holds into a file in memory.
void libjpeg_write(benchmark::State& state, bench_input* in) {
    size_t written = 0;
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        jpeg_copy_critical_parameters(&in->source, &cinfo);
        if (in->progressive) jpeg_simple_progression(&cinfo);
        jpeg_write_coefficients(&cinfo, in->arrays);
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        written = size;
        std::free(buffer);
    }
    state.counters["jpeg_bytes"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in->jpeg.size()));
}

// The build the encoder chose on one thread and on two, and the plain one.
void rebuild(benchmark::State& state, bench_input* in) { rebuild_with(state, in, chosen_instruction_set(), 1); }
void rebuild_two_threads(benchmark::State& state, bench_input* in) {
    rebuild_with(state, in, chosen_instruction_set(), 2);
}
void rebuild_plain(benchmark::State& state, bench_input* in) { rebuild_with(state, in, instructions_plain, 1); }
void rebuild_wide(benchmark::State& state, bench_input* in) { rebuild_with(state, in, instructions_avx2, 1); }

// One line of the summary: qex's time beside libjpeg-turbo's.
void print_ratio(const ratio_reporter& reporter, const char* kind, const bench_input& in) {
    auto qex = reporter.seconds.find(std::string(kind) + in.name);
    auto libjpeg = reporter.seconds.find(std::string("libjpeg_write_coefficients/") + in.name);
    if (qex == reporter.seconds.end() || libjpeg == reporter.seconds.end()) return;
    std::printf("  %-23s %-22s %8.2f %8.2f %6.2f  (%zu-byte JPEG, %zu-byte container)\n", kind, in.name, qex->second,
                libjpeg->second, libjpeg->second / qex->second, in.jpeg.size(), in.container.size());
}

}  // namespace

int main(int argc, char** argv) {
    take_environment_settings();
    benchmark::Initialize(&argc, argv);
    std::vector<uint8_t> pixels = make_bench_pixels();
    for (bench_input& in : inputs) {
        prepare(in, pixels);
        const std::pair<std::string, void (*)(benchmark::State&, bench_input*)> kinds[] = {
            {"qex_rebuild/", rebuild},
            {"qex_rebuild_2_threads/", rebuild_two_threads},
            {"qex_rebuild_plain/", rebuild_plain},
            {"qex_rebuild_wide/", rebuild_wide},
            {"libjpeg_write_coefficients/", libjpeg_write}};
        for (const auto& [kind, function] : kinds) {
            if (function == rebuild_plain && chosen_instruction_set() == instructions_plain) continue;
            if (function == rebuild_wide && chosen_instruction_set() != instructions_avx512) continue;
            run_five_times(benchmark::RegisterBenchmark((kind + in.name).c_str(), function, &in));
        }
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nbest of 5 runs, milliseconds: qex rebuild (the chosen build on one thread and on two, then the "
                "plain one and the wide one), libjpeg-turbo jpeg_write_coefficients, their ratio (above 1: qex is faster)\n");
    for (const bench_input& in : inputs) {
        print_ratio(reporter, "qex_rebuild/", in);
        print_ratio(reporter, "qex_rebuild_2_threads/", in);
        print_ratio(reporter, "qex_rebuild_plain/", in);
        print_ratio(reporter, "qex_rebuild_wide/", in);
    }
    for (bench_input& in : inputs) jpeg_destroy_decompress(&in.source);
    benchmark::Shutdown();
    return 0;
}
