// Size and speed of qex's compact files, beside JPEG XL's lossless JPEG
// transcoding (cjxl/djxl) and xz, in one run.
//
//   compact_bench [--no-peers] [--repeat N] [--levels L,L,...] [--threads N]
//                 --set NAME [--min-size BYTES] PATH... [--set ...]
//
// Each level given (default: the default level) is measured on every file,
// the levels one after the other for each file so that they see the same
// load. --threads (default: one per core) is the "all cores" count.
//
// Each set is the JPEG files named (folders: their *.jpg and *.jpeg) of at
// least --min-size bytes. Per set it prints the JPEG bytes, the compact
// files' bytes (files that do not pack count at their JPEG size) and the
// saving, cjxl's and xz's sizes, and the speeds in MB of JPEG per second:
// pack as qex does it (container, proof, compact file, its decoding and
// comparison) on one thread and on all, unpack (compact file to checked JPEG file) on one
// thread and on all as qex does it (band by band where the header allows it)
// and through the whole container, each the best of --repeat runs; cjxl and djxl by wall
// time. The files with the smallest savings follow.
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
#include <thread>
#include <vector>

#include <unistd.h>

#include "compact/compact_file.h"
#include "compact/compact_level.h"
#include "converter/convert.h"
#include "packer/rebuild_proof.h"
#include "environment_settings.h"

namespace {

// The benchmark's records, kept from run to run as a program keeps its own;
// its conversions use every core, as the commands' default does.
conversion_context context{};
compact_context coder{};
container_storage storage{};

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
    double whole1_seconds = 0, whole2_seconds = 0, encode_all_seconds = 0;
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

// The best of `repeat` runs of job(): wall and processor seconds.
template <class job_type>
void best_of(int repeat, double& wall, double& cpu, const job_type& job) {
    wall = 1e9;
    cpu = 1e9;
    for (int i = 0; i < repeat; ++i) {
        double start = now();
        double cpu_start = cpu_now();
        job();
        wall = std::min(wall, now() - start);
        cpu = std::min(cpu, cpu_now() - cpu_start);
    }
}

// What qex unpack does with a compact file: the JPEG file band by band where
// the header allows it (unless `whole_container`), else its container (in a
// buffer kept from run to run, as qex keeps it from file to file) and the
// JPEG file; the check of length and checksum. True when the JPEG file is
// `jpeg`.
bool unpack_compact(const std::vector<uint8_t>& compact, const std::vector<uint8_t>& jpeg, int32_t threads,
                    bool whole_container) {
    static container_buffer container{};
    compact_file_facts facts;
    conversion_result result;
    status outcome = status_success;
    if (whole_container || jpeg_of_compact_file(context, coder, compact.data(), compact.size(), threads, result, facts,
                                                outcome) != rebuilt_by_bands) {
        if (failed(container_of_compact_file(coder, compact.data(), compact.size(), threads, container, facts))) {
            return false;
        }
        result = convert_container_from(context, container.bytes.get(), container.size);
    }
    return !failed(result.verdict) && compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size)) &&
           size_t(result.jpeg_size) == jpeg.size() && std::memcmp(result.jpeg, jpeg.data(), jpeg.size()) == 0;
}

void measure_file(const std::string& path, int32_t level, int32_t all_threads, bool peers, int repeat, file_result& r,
                  set_totals& t) {
    std::vector<uint8_t> jpeg = read_file(path);
    r.path = path;
    r.jpeg = jpeg.size();
    r.compact = jpeg.size();
    size_t container_size = 0;
    pack_report report;
    std::vector<uint8_t> compact;
    // What qex pack does on one thread: pack and prove the container, make
    // the compact file, decode it and compare its container.
    bool packed = false;
    double wall = 0;
    double cpu = 0;
    best_of(repeat, wall, cpu, [&] {
        compact_file_facts facts;
        packed = pack_and_prove(context, storage, jpeg.data(), jpeg.size(), container_size, report) &&
                 !failed(make_compact_file(coder, storage.data, container_size, jpeg.data(), jpeg.size(), 1, level,
                                           compact)) &&
                 !failed(compact_file_gives(coder, compact.data(), compact.size(), 1, storage.data, container_size,
                                            facts)) &&
                 compact_jpeg_matches(facts, jpeg.data(), jpeg.size());
    });
    if (packed) {
        t.encode_seconds += wall;
        t.encode_cpu += cpu;
        best_of(repeat, wall, cpu, [&] {
            compact_file_facts facts;
            std::vector<uint8_t> again;
            pack_and_prove(context, storage, jpeg.data(), jpeg.size(), container_size, report);
            make_compact_file(coder, storage.data, container_size, jpeg.data(), jpeg.size(), all_threads, level, again);
            compact_file_gives(coder, again.data(), again.size(), all_threads, storage.data, container_size, facts);
        });
        t.encode_all_seconds += wall;
        // Band by band and through the container, one after the other for
        // each thread count, so that both see the same load (with --threads
        // 1, once: the one-thread figures are the all-cores ones).
        const std::vector<int> thread_counts =
            all_threads == 1 ? std::vector<int>{1} : std::vector<int>{1, int(all_threads)};
        for (int threads : thread_counts) {
            for (bool whole : {false, true}) {
                bool ok = true;
                best_of(repeat, wall, cpu, [&] { ok = unpack_compact(compact, jpeg, threads, whole) && ok; });
                if (!ok) std::fprintf(stderr, "%s: the compact file does not give the JPEG file back\n", path.c_str());
                if (whole) {
                    if (threads == 1) t.whole1_seconds += wall;
                    if (threads == all_threads) t.whole2_seconds += wall;
                } else {
                    if (threads == 1) t.decode1_seconds += wall, t.decode1_cpu += cpu;
                    if (threads == all_threads) t.decode2_seconds += wall;
                }
            }
        }
        compact_file_facts facts;
        read_compact_facts(compact.data(), compact.size(), facts);
        r.streams = facts.band_bytes;
        r.header = facts.skeleton_packed_size;
        r.compact = compact.size();
        r.packed = true;
        t.packed_jpeg += r.jpeg;
        ++t.packed;
    } else {
        std::fprintf(stderr, "%s: not packed: %s\n", path.c_str(), report.message);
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

void report_set(const std::string& name, int32_t level, int32_t all_threads, const std::vector<file_result>& results,
                const set_totals& t, bool peers, int worst) {
    std::printf("\n== %s, level %d: %d files, %d packed\n", name.c_str(), int(level), t.files, t.packed);
    std::printf("  JPEG      %11zu bytes\n", t.jpeg);
    std::printf("  compact   %11zu bytes  saving %6.2f%%\n", t.compact, saving(t.compact, t.jpeg));
    if (peers) {
        std::printf("  cjxl -e 7 %11zu bytes  saving %6.2f%%\n", t.cjxl, saving(t.cjxl, t.jpeg));
        std::printf("  xz -9e    %11zu bytes  saving %6.2f%%\n", t.xz, saving(t.xz, t.jpeg));
    }
    std::printf(
        "  speed (MB of JPEG/s): pack 1 thread %.1f, %d threads %.1f; unpack 1 thread %.1f, %d threads %.1f (x%.2f)",
        speed(t.packed_jpeg, t.encode_seconds), int(all_threads), speed(t.packed_jpeg, t.encode_all_seconds),
        speed(t.packed_jpeg, t.decode1_seconds), int(all_threads), speed(t.packed_jpeg, t.decode2_seconds),
        t.decode2_seconds > 0 ? t.decode1_seconds / t.decode2_seconds : 0);
    std::printf("; through the whole container: 1 thread %.1f, %d threads %.1f", speed(t.packed_jpeg, t.whole1_seconds),
                int(all_threads), speed(t.packed_jpeg, t.whole2_seconds));
    if (peers) std::printf("; cjxl %.1f, djxl %.1f", speed(t.jpeg, t.cjxl_seconds), speed(t.jpeg, t.djxl_seconds));
    std::printf("\n  by processor time (one thread): pack %.1f, unpack %.1f\n", speed(t.packed_jpeg, t.encode_cpu),
                speed(t.packed_jpeg, t.decode1_cpu));
    std::vector<const file_result*> order;
    for (const file_result& r : results) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const file_result* a, const file_result* b) {
        return saving(a->compact, a->jpeg) < saving(b->compact, b->jpeg);
    });
    for (int i = 0; i < worst && i < int(order.size()); ++i) {
        const file_result& r = *order[size_t(i)];
        std::printf("  %7zu -> %7zu (%5.1f%%; bands %zu, zstd part %zu)%s%s %s\n", r.jpeg, r.compact,
                    saving(r.compact, r.jpeg), r.streams, r.header, peers ? " cjxl " : "",
                    peers ? std::to_string(r.cjxl).c_str() : "", std::filesystem::path(r.path).filename().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    take_environment_settings();
    set_conversion_threads(context, 0);
    coder.pool = &context.pool;
    bool peers = true;
    int repeat = 1;
    int worst = 5;
    std::vector<int32_t> levels;
    int32_t all_threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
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
        } else if (a == "--levels" && i + 1 < argc) {
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                levels.push_back(int32_t(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p) break;
            }
        } else if (a == "--threads" && i + 1 < argc) {
            all_threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--worst" && i + 1 < argc) {
            worst = std::atoi(argv[++i]);
        } else if (a == "--set" && i + 1 < argc) {
            sets.push_back({argv[++i], 0, {}});
        } else if (a == "--min-size" && i + 1 < argc && !sets.empty()) {
            sets.back().min_size = size_t(std::atoll(argv[++i]));
        } else if (!sets.empty()) {
            sets.back().paths.push_back(a);
        } else {
            std::fprintf(stderr,
                         "usage: compact_bench [--no-peers] [--repeat N] [--worst N] [--levels L,L,...] [--threads N] "
                         "--set NAME [--min-size BYTES] PATH...\n");
            return 2;
        }
    }
    if (peers &&
        (std::system("command -v cjxl >/dev/null && command -v djxl >/dev/null && command -v xz >/dev/null") != 0)) {
        std::fprintf(stderr, "compact_bench: cjxl, djxl or xz missing (libjxl-tools, xz-utils): peers not run\n");
        peers = false;
    }
    if (levels.empty()) levels.push_back(compact_level_default);
    for (int32_t level : levels) {
        if (!compact_level_valid(level)) {
            std::fprintf(stderr, "compact_bench: level %d is not one of 1 to 9\n", int(level));
            return 2;
        }
    }
    for (const set& s : sets) {
        std::vector<std::string> files = expand(s.paths, s.min_size);
        std::vector<std::vector<file_result>> results(levels.size(), std::vector<file_result>(files.size()));
        std::vector<set_totals> t(levels.size());
        // The peers once per file, with the first level.
        for (size_t i = 0; i < files.size(); ++i) {
            for (size_t l = 0; l < levels.size(); ++l) {
                measure_file(files[i], levels[l], all_threads, peers && l == 0, repeat, results[l][i], t[l]);
            }
        }
        for (size_t l = 0; l < levels.size(); ++l) {
            report_set(s.name, levels[l], all_threads, results[l], t[l], peers && l == 0, worst);
        }
        if (levels.size() > 1) {
            // Against the first level, file by file: the largest growth.
            double worst_growth = -1e9;
            std::string worst_file;
            for (size_t l = 1; l < levels.size(); ++l) {
                for (size_t i = 0; i < files.size(); ++i) {
                    const double growth = 100.0 * (double(results[l][i].compact) / double(results[0][i].compact) - 1);
                    if (growth > worst_growth) {
                        worst_growth = growth;
                        worst_file = std::filesystem::path(files[i]).filename().string() + " (level " +
                                     std::to_string(levels[l]) + ")";
                    }
                }
            }
            std::printf("  largest growth of a file against level %d: %+.2f%%, %s\n", int(levels[0]), worst_growth,
                        worst_file.c_str());
        }
    }
    return 0;
}
