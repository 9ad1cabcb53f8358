// The skeleton codings on skeleton files (the bytes of a compact file's
// skeleton, one file each): total sizes of each coding, each file coded on
// its own, and the skeleton model's speed in megabytes of skeleton per
// second, every decoding checked against its input.
//   skeleton_bench FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "compact/skeleton_model.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t raw = 0, model = 0;
    double encode_time = 0, decode_time = 0;
    int failures = 0;
    std::vector<uint8_t> packed, back;
    for (int i = 1; i < argc; ++i) {
        const std::vector<uint8_t> data = read_file(argv[i]);
        auto start = std::chrono::steady_clock::now();
        encode_skeleton_model(data.data(), data.size(), packed);
        encode_time += seconds_since(start);
        back.assign(data.size(), 0);
        start = std::chrono::steady_clock::now();
        const bool ok = decode_skeleton_model(packed.data(), packed.size(), back.data(), back.size());
        decode_time += seconds_since(start);
        if (!ok || back != data) {
            std::fprintf(stderr, "%s: the model's round trip failed\n", argv[i]);
            ++failures;
        }
        raw += data.size();
        model += packed.size();
        if (std::getenv("SKELETON_BENCH_EACH")) std::printf("%zu %zu %s\n", data.size(), packed.size(), argv[i]);
    }
    std::printf("files %d raw %zu model %zu (%.2f%%) encode %.2f MB/s decode %.2f MB/s\n", argc - 1, raw, model,
                raw ? 100.0 * double(model) / double(raw) : 0.0, double(raw) / 1e6 / encode_time,
                double(raw) / 1e6 / decode_time);
    return failures ? 1 : 0;
}
