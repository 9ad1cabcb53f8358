// Size and speed of the compact format's coefficient codec, beside JPEG XL's
// lossless JPEG transcoding (cjxl/djxl) and xz, in one run.
//
//   compact_bench [--no-peers] [--repeat N] --set NAME [--min-size BYTES] PATH... [--set ...]
//
// Each set is the JPEG files named (folders: their *.jpg and *.jpeg) of at
// least --min-size bytes. Per set it prints the JPEG bytes, the estimated
// compact bytes (coefficient streams + zstd -19 of the header segments,
// extra restart markers and trailing bytes + 32 bytes of fixed fields;
// files that do not pack count at their JPEG size) and the saving, cjxl's
// and xz's sizes, and the speeds in MB of JPEG per second: encoder on one
// thread, decoder on one and two threads (each the best of --repeat runs), cjxl and
// djxl by wall time. The files with the smallest savings follow.
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "compact/container_input.h"
#include "compact/image_codec.h"
#include "converter/convert.h"
#include "packer/jpeg_packer.h"

namespace {

constexpr size_t fixed_fields = 32;

struct file_result {
    std::string path;
    size_t jpeg = 0;
    size_t compact = 0;  // estimated; the JPEG size when the file does not pack
    size_t streams = 0;
    size_t header = 0;
    size_t cjxl = 0;
    size_t xz = 0;
    bool packed = false;
};

struct set_totals {
    size_t jpeg = 0, compact = 0, cjxl = 0, xz = 0, packed_jpeg = 0;
    double encode_seconds = 0, decode1_seconds = 0, decode2_seconds = 0, cjxl_seconds = 0, djxl_seconds = 0;
    double encode_cpu = 0, decode1_cpu = 0;
    int files = 0, packed = 0;
};

// Processor time of the process: with one thread busy, it does not count the
// time other processes of a shared machine take.
double cpu_now() { return double(std::clock()) / CLOCKS_PER_SEC; }

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t file_size(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size_t(size);
}

// Runs a shell command; returns its wall time in seconds, or -1 when it fails.
double run_timed(const std::string& command) {
    double start = now();
    int status = std::system(command.c_str());
    return status == 0 ? now() - start : -1;
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::vector<std::string> expand(const std::vector<std::string>& paths, size_t min_size) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                std::string name = entry.path().string();
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) files.push_back(name);
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> kept;
    for (const std::string& f : files) {
        if (file_size(f) >= min_size) kept.push_back(f);
    }
    return kept;
}

void measure_file(const std::string& path, bool peers, int repeat, file_result& r, set_totals& t) {
    std::vector<uint8_t> jpeg = read_file(path);
    r.path = path;
    r.jpeg = jpeg.size();
    r.compact = jpeg.size();
    pack_result packed;
    pack_report report;
    if (pack_jpeg(jpeg.data(), jpeg.size(), container_buffer, converter_buffer_size, packed, report)) {
        container_coefficients input;
        const char* reason = nullptr;
        if (read_container_coefficients(container_buffer, packed.container_size, input, &reason) && !input.whole_file) {
            compact_streams streams;
            double best = 1e9;
            double best_cpu = 1e9;
            for (int i = 0; i < repeat; ++i) {
                double start = now();
                double cpu_start = cpu_now();
                encode_image(input.image, input.arrays, 1, streams);
                best = std::min(best, now() - start);
                best_cpu = std::min(best_cpu, cpu_now() - cpu_start);
            }
            t.encode_seconds += best;
            t.encode_cpu += best_cpu;
            std::vector<std::vector<uint8_t>> out(size_t(input.image.component_count));
            uint8_t* outputs[compact_max_components] = {};
            for (int32_t c = 0; c < input.image.component_count; ++c) {
                out[size_t(c)].resize(compact_component_bytes(input.image, c));
                outputs[c] = out[size_t(c)].data();
            }
            for (int threads = 1; threads <= 2; ++threads) {
                double best = 1e9;
                double best_cpu = 1e9;
                for (int i = 0; i < repeat; ++i) {
                    double s = now();
                    double cpu_start = cpu_now();
                    compact_status status =
                        decode_image(input.image, streams.bands.data(), streams.sizes.data(), streams.bands.size(),
                                     streams.bytes.data(), streams.bytes.size(), outputs, threads);
                    best = std::min(best, now() - s);
                    best_cpu = std::min(best_cpu, cpu_now() - cpu_start);
                    if (status != compact_ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), compact_status_text(status));
                }
                (threads == 1 ? t.decode1_seconds : t.decode2_seconds) += best;
                if (threads == 1) t.decode1_cpu += best_cpu;
            }
            for (int32_t c = 0; c < input.image.component_count; ++c) {
                if (std::memcmp(outputs[c], input.arrays[c], out[size_t(c)].size()) != 0) {
                    std::fprintf(stderr, "%s: component %d differs after decoding\n", path.c_str(), c);
                }
            }
            // The rest of the container: header, padding, restarts, trailing bytes.
            std::vector<uint8_t> rest(input.header, input.header + input.header_size);
            const uint8_t* after = input.arrays[input.image.component_count - 1] +
                                   compact_component_bytes(input.image, input.image.component_count - 1);
            rest.insert(rest.end(), after, static_cast<const uint8_t*>(container_buffer + packed.container_size));
            std::vector<uint8_t> z(ZSTD_compressBound(rest.size()));
            r.header = ZSTD_compress(z.data(), z.size(), rest.data(), rest.size(), 19);
            r.streams = streams.bytes.size() + 4 * streams.bands.size();
            r.compact = r.streams + r.header + fixed_fields;
            r.packed = true;
            t.packed_jpeg += r.jpeg;
            ++t.packed;
        }
    }
    if (peers) {
        std::string jxl = "/tmp/compact_bench_" + std::to_string(getpid()) + ".jxl";
        std::string back = jxl + ".jpg";
        double c = run_timed("cjxl --lossless_jpeg=1 -e 7 --quiet " + quoted(path) + " " + jxl + " >/dev/null 2>&1");
        if (c >= 0) {
            r.cjxl = file_size(jxl);
            t.cjxl_seconds += c;
            double d = run_timed("djxl " + jxl + " " + back + " >/dev/null 2>&1");
            if (d >= 0) t.djxl_seconds += d;
        } else {
            r.cjxl = r.jpeg;
        }
        std::remove(jxl.c_str());
        std::remove(back.c_str());
        std::string xz = jxl + ".xz";
        run_timed("xz -9e -c " + quoted(path) + " > " + xz);
        r.xz = file_size(xz);
        std::remove(xz.c_str());
    }
    t.jpeg += r.jpeg;
    t.compact += r.compact;
    t.cjxl += r.cjxl;
    t.xz += r.xz;
    ++t.files;
}

double saving(size_t smaller, size_t total) { return total ? 100.0 * (1.0 - double(smaller) / double(total)) : 0; }

double speed(size_t bytes, double seconds) { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }

void report_set(const std::string& name, const std::vector<file_result>& results, const set_totals& t, bool peers,
                int worst) {
    std::printf("\n== %s: %d files, %d packed\n", name.c_str(), t.files, t.packed);
    std::printf("  JPEG      %11zu bytes\n", t.jpeg);
    std::printf("  compact   %11zu bytes  saving %6.2f%%\n", t.compact, saving(t.compact, t.jpeg));
    if (peers) {
        std::printf("  cjxl -e 7 %11zu bytes  saving %6.2f%%\n", t.cjxl, saving(t.cjxl, t.jpeg));
        std::printf("  xz -9e    %11zu bytes  saving %6.2f%%\n", t.xz, saving(t.xz, t.jpeg));
    }
    std::printf("  speed (MB of JPEG/s): encode %.1f, decode 1 thread %.1f, 2 threads %.1f (x%.2f)", 
                speed(t.packed_jpeg, t.encode_seconds), speed(t.packed_jpeg, t.decode1_seconds),
                speed(t.packed_jpeg, t.decode2_seconds), t.decode2_seconds > 0 ? t.decode1_seconds / t.decode2_seconds : 0);
    if (peers) std::printf("; cjxl %.1f, djxl %.1f", speed(t.jpeg, t.cjxl_seconds), speed(t.jpeg, t.djxl_seconds));
    std::printf("\n  by processor time (one thread): encode %.1f, decode %.1f\n", speed(t.packed_jpeg, t.encode_cpu),
                speed(t.packed_jpeg, t.decode1_cpu));
    std::vector<const file_result*> order;
    for (const file_result& r : results) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const file_result* a, const file_result* b) {
        return saving(a->compact, a->jpeg) < saving(b->compact, b->jpeg);
    });
    for (int i = 0; i < worst && i < int(order.size()); ++i) {
        const file_result& r = *order[size_t(i)];
        std::printf("  %7zu -> %7zu (%5.1f%%; streams %zu, header %zu)%s%s %s\n", r.jpeg, r.compact,
                    saving(r.compact, r.jpeg), r.streams, r.header, peers ? " cjxl " : "",
                    peers ? std::to_string(r.cjxl).c_str() : "", std::filesystem::path(r.path).filename().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool peers = true;
    int repeat = 1;
    int worst = 5;
    struct set {
        std::string name;
        size_t min_size = 0;
        std::vector<std::string> paths;
    };
    std::vector<set> sets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-peers") {
            peers = false;
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--worst" && i + 1 < argc) {
            worst = std::atoi(argv[++i]);
        } else if (a == "--set" && i + 1 < argc) {
            sets.push_back({argv[++i], 0, {}});
        } else if (a == "--min-size" && i + 1 < argc && !sets.empty()) {
            sets.back().min_size = size_t(std::atoll(argv[++i]));
        } else if (!sets.empty()) {
            sets.back().paths.push_back(a);
        } else {
            std::fprintf(stderr, "usage: compact_bench [--no-peers] [--repeat N] [--worst N] --set NAME [--min-size BYTES] PATH...\n");
            return 2;
        }
    }
    if (peers && (std::system("command -v cjxl >/dev/null && command -v djxl >/dev/null && command -v xz >/dev/null") != 0)) {
        std::fprintf(stderr, "compact_bench: cjxl, djxl or xz missing (libjxl-tools, xz-utils): peers not run\n");
        peers = false;
    }
    for (const set& s : sets) {
        std::vector<std::string> files = expand(s.paths, s.min_size);
        std::vector<file_result> results(files.size());
        set_totals t;
        for (size_t i = 0; i < files.size(); ++i) measure_file(files[i], peers, repeat, results[i], t);
        report_set(s.name, results, t, peers, worst);
    }
    return 0;
}
