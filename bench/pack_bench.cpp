// Packing speed: megabytes of JPEG per second read into containers by the
// packer, beside libjpeg-turbo's jpeg_read_coefficients on the same files in
// the same run, and the whole proof (pack, rebuild, compare) for reference.
// The files are a 12-megapixel photo-like picture coded baseline and
// progressive by libjpeg-turbo, plus any JPEG files named on the command
// line. A summary of packer / libjpeg ratios follows the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_picture.h"
#include "best_run.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"
#include "packer/rebuild_proof.h"
#include "environment_settings.h"

namespace {

// The benchmark's records, kept from run to run as a program keeps its own;
// its conversions use every core, as the commands' default does.
conversion_context context{};
container_storage storage{};

struct libjpeg_error {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void on_libjpeg_error(j_common_ptr cinfo) { longjmp(reinterpret_cast<libjpeg_error*>(cinfo->err)->jump, 1); }

// Reads every coefficient with libjpeg-turbo: what a container maker built on
// it would have to do before writing anything.
bool libjpeg_read(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    libjpeg_error error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_libjpeg_error;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[0], 0, 1, FALSE);
    benchmark::DoNotOptimize(row[0][0][0]);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void pack(benchmark::State& state, const std::vector<uint8_t>* jpeg) {
    pack_result result;
    pack_report report;
    static container_storage storage{};
    for (auto _ : state) {
        if (!pack_jpeg(jpeg->data(), jpeg->size(), storage, result, report)) {
            state.SkipWithError(report.message);
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg->size()));
    state.counters["container_bytes"] = double(result.container_size);
}

void read_with_libjpeg(benchmark::State& state, const std::vector<uint8_t>* jpeg) {
    for (auto _ : state) {
        if (!libjpeg_read(*jpeg)) {
            state.SkipWithError("libjpeg cannot read the file");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg->size()));
}

void pack_and_rebuild(benchmark::State& state, const std::vector<uint8_t>* jpeg) {
    size_t size = 0;
    pack_report report;
    for (auto _ : state) {
        if (!pack_and_prove(context, storage, jpeg->data(), jpeg->size(), size, report)) {
            state.SkipWithError(report.message);
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg->size()));
}

}  // namespace

int main(int argc, char** argv) {
    take_environment_settings();
    set_conversion_threads(context, 0);
    benchmark::Initialize(&argc, argv);
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<uint8_t> pixels = make_bench_pixels();
    files.emplace_back("baseline_4000x3000", compress_bench_pixels(pixels, false));
    files.emplace_back("progressive_4000x3000", compress_bench_pixels(pixels, true));
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pack_bench: cannot read %s\n", argv[i]);
            return 1;
        }
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        files.emplace_back(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    for (const auto& [name, jpeg] : files) {
        using bench_function = void (*)(benchmark::State&, const std::vector<uint8_t>*);
        const std::pair<std::string, bench_function> kinds[] = {
            {"pack/", pack}, {"libjpeg_read_coefficients/", read_with_libjpeg}, {"pack_and_rebuild/", pack_and_rebuild}};
        for (const auto& [kind, function] : kinds) {
            run_five_times(benchmark::RegisterBenchmark((kind + name).c_str(), function, &jpeg));
        }
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are in milliseconds per iteration; rates in megabytes (10^6
    // bytes) of JPEG per second, from the best of the 5 runs.
    std::printf("\nbest of 5 runs, MB of JPEG per second: packer, libjpeg-turbo jpeg_read_coefficients, "
                "their ratio (above 1: the packer is faster), packing with the proof\n");
    for (const auto& [name, jpeg] : files) {
        auto packer = reporter.seconds.find("pack/" + name);
        auto libjpeg = reporter.seconds.find("libjpeg_read_coefficients/" + name);
        auto proof = reporter.seconds.find("pack_and_rebuild/" + name);
        if (packer == reporter.seconds.end() || libjpeg == reporter.seconds.end()) continue;
        double megabytes = double(jpeg.size()) / 1e6;
        std::printf("  %-32s %8.1f %8.1f %6.2f %8.1f\n", name.c_str(), megabytes / (packer->second / 1e3),
                    megabytes / (libjpeg->second / 1e3), libjpeg->second / packer->second,
                    proof == reporter.seconds.end() ? 0.0 : megabytes / (proof->second / 1e3));
    }
    benchmark::Shutdown();
    return 0;
}
