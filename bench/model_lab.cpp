// The coefficient models side by side, for research: every band of every
// file coded with each model named, the coded bytes and the processor time
// per model, and with a QEX_MODEL_STATS build the bits per kind of decision.
//
//   model_lab [--threads N] [--models M,M,...] [--check] [--cache DIR]
//             [--band-blocks N] --set NAME [--min-size BYTES] PATH... [--set ...]
//
// Files run on N threads, one file per thread, each model after the other on
// the same thread. The saving counts the compact file's other bytes (its
// header and zstd part at level 1) with each model's bands. --cache keeps
// each file's container (made once by pack_and_prove) between runs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compact/band_codec.h"
#include "compact/compact_context.h"
#include "compact/compact_file.h"
#include "compact/container_input.h"
#include "compact/image_codec.h"
#include "compact/model_stats.h"
#include "packer/rebuild_proof.h"

namespace {

// An unopenable file gives an empty vector, the same as an empty file; container_of relies on this
// to see that a cache entry is missing.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Processor time of the calling thread alone, so a difference of two calls leaves out time spent
// waiting and the work of the other file threads. Both calls must be made on the same thread.
double thread_cpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Directories are read one level deep and filtered by extension in any letter case; a path that is
// not a directory is taken whatever its extension. The result is sorted because directory_iterator
// promises no order.
std::vector<std::string> expand(const std::vector<std::string>& paths, size_t min_size) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                std::string lower = entry.path().string();
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) files.push_back(entry.path().string());
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> kept;
    for (const std::string& f : files) {
        std::error_code error;
        // On failure file_size returns the largest value of its type, which would pass the size
        // test, so the error is tested too. A file that cannot be measured is dropped without a
        // message.
        if (std::filesystem::file_size(f, error) >= min_size && !error) kept.push_back(f);
    }
    return kept;
}

// One model on one file. Without --check, decode_seconds stays 0 and ok stays true, so ok means
// "no mismatch found", not "checked".
struct model_result {
    size_t bands = 0;
    double seconds = 0;
    double decode_seconds = 0;
    bool ok = true;
};

struct file_result {
    std::string path;
    size_t jpeg = 0;
    size_t other = 0;  // the compact file's bytes besides the bands (level 1)
    // While this is false the report counts the file at its JPEG size for each model, as a file
    // with no saving.
    bool packed = false;
    bool progressive = false;
    std::vector<model_result> models;
};

struct set_spec {
    std::string name;
    size_t min_size = 0;
    std::vector<std::string> paths;
};

std::string cache_dir;
int64_t band_target = 0;  // the model's
bool check = false;
// Filled by main before the threads start and only read afterwards, so it needs no lock. The same
// index m serves this list, stats and file_result::models.
std::vector<int32_t> models;
// Sized anew by main for each set. The file threads add to it under stats_lock, and main reads it
// after joining them.
std::vector<model_stats> stats;  // per model, all files
std::mutex stats_lock;

// The container of a JPEG file and the other bytes of its compact file.
bool container_of(const std::string& path, const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& container,
                  size_t& other) {
    std::string base;
    if (!cache_dir.empty()) {
        base = cache_dir + "/" + std::filesystem::path(path).filename().string();
        std::vector<uint8_t> c = read_file(base + ".qxc");
        std::vector<uint8_t> o = read_file(base + ".other");
        // A hit needs both files: the container, and the 8 raw bytes of the count that goes into
        // other. It skips packing and proving altogether.
        if (!c.empty() && o.size() == 8) {
            container = std::move(c);
            std::memcpy(&other, o.data(), 8);
            return true;
        }
    }
    size_t size = 0;
    pack_report report;
    // One set of working records per thread, kept from file to file, so that threads share nothing
    // here and need no lock.
    static thread_local conversion_context conversion{};
    static thread_local container_storage storage{};
    static thread_local compact_context coder{};
    if (!pack_and_prove(conversion, storage, jpeg.data(), jpeg.size(), size, report)) return false;
    // Copied out because storage belongs to the thread and is used again for its next file.
    container.assign(storage.data, storage.data + size);
    std::vector<uint8_t> compact;
    if (failed(make_compact_file(coder, container.data(), container.size(), jpeg.data(), jpeg.size(), 1, 1, compact))) {
        return false;
    }
    compact_file_facts facts;
    read_compact_facts(compact.data(), compact.size(), facts);
    // Taking the bands out leaves the part that does not depend on the model compared. For
    // example, a compact file of 1000 bytes with 900 in bands gives other = 100, and a model that
    // codes the bands in 880 is then counted at 980.
    other = compact.size() - facts.band_bytes;
    if (!base.empty()) {
        write_file(base + ".qxc", container);
        std::vector<uint8_t> o(8);
        std::memcpy(o.data(), &other, 8);
        write_file(base + ".other", o);
    }
    return true;
}

// Fills one result, which no other thread touches. An early return leaves packed false.
void run_file(file_result& r) {
    std::vector<uint8_t> jpeg = read_file(r.path);
    r.jpeg = jpeg.size();
    // Done before the early returns, because report indexes models for unpacked files as well.
    r.models.assign(models.size(), {});
    std::vector<uint8_t> container;
    if (!container_of(r.path, jpeg, container, r.other)) return;
    container_coefficients input;
    const char* reason = "";
    // An input marked whole_file is left unpacked too, since no bands are coded for it.
    if (!read_container_coefficients(container.data(), container.size(), input, &reason) || input.whole_file) return;
    r.packed = true;
    // The first FF C0, FF C1 or FF C2 pair decides the frame type, so the flag is set before the
    // break is tested. Writing i + 1 < size also holds for an empty vector, where size - 1 would
    // wrap round.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) r.progressive = true;
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) break;
    }
    for (size_t m = 0; m < models.size(); ++m) {
        // A copy per model, so that setting the model leaves input.image as it was read for the
        // next one.
        compact_image image = input.image;
        image.model = models[m];
        // Decisions are gathered here without a lock and merged once per file and model, which
        // keeps locking out of the timed loop.
        model_stats local{};
#if defined(QEX_MODEL_STATS)
        active_model_stats = &local;
#endif
        // Made once per thread and used again for each band, model and file. From here to the end
        // of the loop body the name hides the global list of model numbers; the loop's own
        // condition still means the list.
        static thread_local band_models* models = new band_models{};
        std::vector<compact_band> bands = plan_bands(image, band_target);
        std::vector<std::vector<uint8_t>> coded(bands.size());
        // The clock covers the encode_band calls alone; planning the bands and allocating the
        // outer vector come before it.
        double start = thread_cpu();
        for (size_t b = 0; b < bands.size(); ++b) encode_band(image, input.arrays, bands[b], *models, coded[b]);
        r.models[m].seconds = thread_cpu() - start;
#if defined(QEX_MODEL_STATS)
        active_model_stats = nullptr;
#endif
        for (const std::vector<uint8_t>& c : coded) r.models[m].bands += c.size();
        if (check) {
            for (size_t b = 0; b < bands.size(); ++b) {
                // The band is decoded into arrays that hold just its own rows, so its offsets
                // differ from those in the full input arrays.
                std::vector<std::vector<uint8_t>> arrays(size_t(image.component_count));
                uint8_t* pointers[compact_max_components] = {};
                for (int32_t c = 0; c < image.component_count; ++c) {
                    arrays[size_t(c)].resize(band_component_bytes(image, c, bands[b]));
                    pointers[c] = arrays[size_t(c)].data();
                }
                const double one = thread_cpu();
                const compact_status decoded =
                    decode_band_alone(image, pointers, bands[b], coded[b].data(), coded[b].size(), *models);
                r.models[m].decode_seconds += thread_cpu() - one;
                if (decoded != compact_ok) {
                    r.models[m].ok = false;
                    // There is nothing meaningful to compare after a failed decoding; the other
                    // bands are still tried, so decode_seconds covers them all.
                    continue;
                }
                for (int32_t c = 0; c < image.component_count; ++c) {
                    const compact_component& k = image.components[c];
                    // Coefficients lie in 64 planes, one per position z, with 2 bytes for each
                    // block. With 10 blocks per row, 20 block rows, v = 1 and a band of 5 MCU rows
                    // starting at row 5, all = 200, here = 50 and first = 50. Plane z = 1 then
                    // starts at byte 100 of the decoded array and is compared with byte 2 * (200 +
                    // 50) = 500 of the input.
                    const size_t all = size_t(k.blocks_per_row) * size_t(k.block_rows);
                    const size_t here = size_t(k.blocks_per_row) * size_t(bands[b].mcu_row_count) * size_t(k.v);
                    const size_t first = size_t(k.blocks_per_row) * size_t(bands[b].first_mcu_row) * size_t(k.v);
                    for (size_t z = 0; z < 64; ++z) {
                        if (std::memcmp(pointers[c] + 2 * z * here, input.arrays[c] + 2 * (z * all + first), 2 * here)) {
                            r.models[m].ok = false;
                        }
                    }
                }
            }
        }
        // Taken at the end of the loop body and released with it, so no coding runs under the
        // lock. Without QEX_MODEL_STATS nothing points at local, and the merge has nothing to add.
        std::lock_guard<std::mutex> lock(stats_lock);
        for (int k = 0; k < model_stat_kinds; ++k) {
            stats[m].bits[k] += local.bits[k];
            stats[m].decisions[k] += local.decisions[k];
        }
    }
}

// Called in the QEX_MODEL_STATS build alone, hence maybe_unused. A number past the 17 names, such
// as 17, becomes "kind 17" in a static buffer that the next such call overwrites, so use the
// result at once and from one thread.
[[maybe_unused]] const char* kind_name(int k) {
    static const char* names[] = {"count", "zero", "length", "low", "even", "sign", "edge count", "edge zero",
                                  "edge length", "edge low", "edge even", "edge sign", "dc zero", "dc length",
                                  "dc low", "dc even", "dc sign"};
    if (k < int(sizeof names / sizeof *names)) return names[k];
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "kind %d", k);
    return buffer;
}

void report(const set_spec& s, const std::vector<file_result>& results) {
    // Three passes over the same results: -1 takes all files, 0 the sequential ones, 1 the
    // progressive ones.
    for (int progressive = -1; progressive <= 1; ++progressive) {
        size_t jpeg = 0, files = 0;
        std::vector<size_t> totals(models.size(), 0);
        std::vector<double> seconds(models.size(), 0);
        std::vector<double> decode_seconds(models.size(), 0);
        for (const file_result& r : results) {
            if (progressive >= 0 && int(r.progressive) != progressive) continue;
            ++files;
            jpeg += r.jpeg;
            for (size_t m = 0; m < models.size(); ++m) {
                totals[m] += r.packed ? r.other + r.models[m].bands : r.jpeg;
                seconds[m] += r.models[m].seconds;
                decode_seconds[m] += r.models[m].decode_seconds;
            }
        }
        // Leaves out an empty group, and a group that would repeat the "all" row: with ten
        // sequential files, "sequential" holds all ten and "progressive" none, so one row is
        // printed.
        if (!files || (progressive >= 0 && files == results.size())) continue;
        std::printf("%-10s %-12s %3zu files %10zu bytes:", s.name.c_str(),
                    progressive < 0 ? "all" : progressive ? "progressive" : "sequential", files, jpeg);
        for (size_t m = 0; m < models.size(); ++m) {
            // The saving is measured against the JPEG bytes: 80 bytes left of 100 print as 20.00%.
            // The floor of 1e-9 seconds keeps the division finite when no time was measured.
            std::printf("  m%d %6.2f%% %5.2f MB/s", int(models[m]), 100.0 * (1.0 - double(totals[m]) / double(jpeg)),
                        double(jpeg) / 1e6 / std::max(seconds[m], 1e-9));
            if (check) std::printf(" (decode %5.2f)", double(jpeg) / 1e6 / std::max(decode_seconds[m], 1e-9));
        }
        std::printf("\n");
    }
    if (models.size() > 1) {
        double worst = -1e9;
        std::string name;
        for (const file_result& r : results) {
            if (!r.packed) continue;
            // The first model named is the reference. If a file takes 1000 bytes with it and 1010
            // with another model, the growth is +1.000%; the largest over all packed files and
            // other models is kept with its file's name.
            const double base = double(r.other + r.models[0].bands);
            for (size_t m = 1; m < models.size(); ++m) {
                const double growth = 100.0 * (double(r.other + r.models[m].bands) / base - 1.0);
                if (growth > worst) {
                    worst = growth;
                    name = std::filesystem::path(r.path).filename().string();
                }
            }
        }
        std::printf("%-10s largest growth against m%d: %+.3f%% %s\n", s.name.c_str(), int(models[0]), worst,
                    name.c_str());
    }
    for (const file_result& r : results) {
        for (size_t m = 0; m < models.size(); ++m) {
            if (!r.models[m].ok) std::printf("  %s: model %d does not decode back\n", r.path.c_str(), int(models[m]));
        }
        // The variable's presence is enough to turn on the line per file; its value is not looked
        // at.
        if (std::getenv("MODEL_LAB_FILES") && r.packed) {
            std::printf("  %-60s %9zu", std::filesystem::path(r.path).filename().string().c_str(), r.jpeg);
            for (size_t m = 0; m < models.size(); ++m) {
                std::printf("  %6.3f%% %zu", 100.0 * (1.0 - double(r.other + r.models[m].bands) / double(r.jpeg)), r.models[m].bands);
            }
            std::printf("\n");
        }
    }
}

void report_stats(const std::vector<model_stats>& all) {
#if defined(QEX_MODEL_STATS)
    for (size_t m = 0; m < models.size(); ++m) {
        double total = 0;
        // The bits are summed over both halves of the kinds first, because each line below gives
        // its share of this total.
        for (int k = 0; k < model_stat_kinds; ++k) total += all[m].bits[k];
        std::printf("model %d: %.0f bytes of decisions\n", int(models[m]), total / 8);
        for (int k = 0; k < model_stat_kinds; ++k) {
            // Skips kinds that never occurred, which also keeps the bits per decision from
            // dividing by zero.
            if (!all[m].decisions[k]) continue;
            // Bit 6 of the kind separates chroma from luma and the low six bits pick the name: 70
            // is chroma with name 6, "edge count".
            std::printf("  %-6s %-14s %11.0f bytes %5.1f%%  %11llu decisions %6.3f bits each\n",
                        k >= 64 ? "chroma" : "luma", kind_name(k & 63), all[m].bits[k] / 8,
                        100.0 * all[m].bits[k] / total, (unsigned long long)all[m].decisions[k],
                        all[m].bits[k] / double(all[m].decisions[k]));
        }
    }
#else
    (void)all;
#endif
}

}  // namespace

// Parses all arguments first, then runs the sets one after the other. The general options
// therefore hold for each set wherever they stand, while --min-size and paths belong to the --set
// before them.
int main(int argc, char** argv) {
    int threads = 4;
    std::vector<set_spec> sets;
    bool show_stats = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            // Text that is not a number reads as 0 and is raised to one thread.
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--models" && i + 1 < argc) {
            // strtol stops at the separator and p steps over it: "0,3" pushes 0, moves to "3",
            // pushes 3 and ends at the terminator. The step is left out at the terminator, so p
            // never passes the end.
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                models.push_back(int32_t(std::strtol(p, &end, 10)));
                p = *end ? end + 1 : end;
            }
        } else if (a == "--check") {
            check = true;
        } else if (a == "--stats") {
            show_stats = true;
        } else if (a == "--cache" && i + 1 < argc) {
            cache_dir = argv[++i];
            std::filesystem::create_directories(cache_dir);
        } else if (a == "--band-blocks" && i + 1 < argc) {
            band_target = std::atoll(argv[++i]);
        } else if (a == "--set" && i + 1 < argc) {
            sets.push_back({argv[++i], 0, {}});
        } else if (a == "--min-size" && i + 1 < argc && !sets.empty()) {
            sets.back().min_size = size_t(std::atoll(argv[++i]));
        } else if (!sets.empty() && !a.starts_with("--")) {
            sets.back().paths.push_back(a);
        } else {
            std::fprintf(stderr, "usage: model_lab [--threads N] [--models M,...] [--check] [--stats] [--cache DIR] "
                                 "[--band-blocks N] --set NAME [--min-size BYTES] PATH... [--set ...]\n");
            return 2;
        }
    }
    if (models.empty()) models.push_back(0);
    for (const set_spec& s : sets) {
        std::vector<std::string> files = expand(s.paths, s.min_size);
        // Given its full size before the threads start, so the references passed to run_file stay
        // valid and each thread writes elements of its own.
        std::vector<file_result> results(files.size());
        for (size_t i = 0; i < files.size(); ++i) results[i].path = files[i];
        // The largest files first, so that the threads end together.
        std::vector<size_t> order(files.size());
        // Indexes are sorted rather than the files, so that results stay in path order for the
        // report.
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return std::filesystem::file_size(files[a]) > std::filesystem::file_size(files[b]);
        });
        stats.assign(models.size(), model_stats{});
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                // next++ is atomic and hands each position to one thread. A thread ends when its
                // position is past the last file.
                for (size_t i = next++; i < order.size(); i = next++) run_file(results[order[i]]);
            });
        }
        // report and report_stats read without a lock, so all threads must have ended first.
        for (std::thread& t : pool) t.join();
        report(s, results);
        if (show_stats) report_stats(stats);
    }
    return 0;
}
