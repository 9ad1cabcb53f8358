#include "compact/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The jobs of one run on the context's pool: job(i, worker) for i in
// [0, count), each thread taking the next index when it is done with one.
template <class job_type>
struct job_run {
    compact_context* context;
    size_t count;
    const size_t* order;
    const job_type* job;
    std::atomic<size_t> next;
};

// A thread without a worker of its own (no memory) takes no job; the others
// (the calling thread at least) take them all.
template <class job_type>
void take_jobs(job_run<job_type>& run, int32_t thread) {
    compact_worker* worker = compact_worker_at(*run.context, thread);
    if (!worker) return;
    for (size_t i = run.next++; i < run.count; i = run.next++) (*run.job)(run.order ? run.order[i] : i, *worker);
}

template <class job_type>
void take_jobs_on_helper(void* context, int32_t thread) {
    take_jobs(*static_cast<job_run<job_type>*>(context), thread);
}

// Runs job(i, worker) for i in [0, count) on `threads` threads (the calling
// thread and the pool's helpers), each taking the next index when it is done
// with one: in the order of `order` where one is given (a permutation of
// [0, count)), else in index order. False when the calling thread has no
// worker (no memory): no job ran then.
template <class job_type>
bool run_jobs(compact_context& context, size_t count, int32_t threads, const job_type& job,
              const size_t* order = nullptr) {
    if (!compact_worker_at(context, 0)) return false;
    size_t workers = std::min<size_t>(count, size_t(std::max(threads, 1)));
    if (!context.pool) workers = std::min<size_t>(workers, 1);
    job_run<job_type> run{&context, count, order, &job, {0}};
    if (workers <= 1) {
        take_jobs(run, 0);
        return true;
    }
    start_helper_tasks(*context.pool, take_jobs_on_helper<job_type>, &run, int32_t(workers));
    take_jobs(run, 0);
    wait_helper_tasks(*context.pool);
    return true;
}

}  // namespace

int64_t mcu_row_blocks(const compact_image& image) {
    int64_t blocks = 0;
    for (int32_t c = 0; c < image.component_count; ++c) {
        blocks += int64_t(image.components[c].blocks_per_row) * image.components[c].v;
    }
    return blocks;
}

int64_t model_band_target(int32_t model) {
    return model == compact_model_mixing ? mixing_band_target_blocks : band_target_blocks;
}

int64_t largest_band_blocks(const compact_image& image) {
    // plan_bands cuts B blocks of R rows into n >= B / T bands of at most
    // ceil(R / n) rows: fewer than B / n + one row's blocks.
    return model_band_target(image.model) + mcu_row_blocks(image);
}

std::vector<compact_band> plan_bands(const compact_image& image, int64_t target) {
    const int64_t blocks_per_mcu_row = mcu_row_blocks(image);
    int64_t blocks = blocks_per_mcu_row * image.mcu_rows;
    if (target <= 0) target = model_band_target(image.model);
    int64_t count = (blocks + target - 1) / target;
    if (count > 2) count = (count + 3) / 4 * 4;
    count = std::clamp<int64_t>(count, 1, image.mcu_rows);
    std::vector<compact_band> bands(static_cast<size_t>(count));
    int32_t row = 0;
    for (int64_t i = 0; i < count; ++i) {
        int32_t rows = int32_t(image.mcu_rows / count + (i < image.mcu_rows % count ? 1 : 0));
        bands[size_t(i)] = {row, rows};
        row += rows;
    }
    return bands;
}

bool encode_image(compact_context& context, const compact_image& image, const uint8_t* const arrays[],
                  int32_t threads, compact_streams& out) {
    out = compact_streams{};
    if (!check_compact_image(image)) return false;
    out.bands = plan_bands(image, context.band_target);
    std::vector<std::vector<uint8_t>> streams(out.bands.size());
    std::atomic<bool> coded{true};
    bool ran = run_jobs(context, out.bands.size(), threads, [&](size_t i, compact_worker& worker) {
        if (!encode_band(image, arrays, out.bands[i], worker.models, streams[i])) coded.store(false);
    });
    if (!ran || !coded.load()) return false;
    size_t total = 0;
    for (const std::vector<uint8_t>& stream : streams) total += stream.size();
    out.bytes.reserve(total);
    for (const std::vector<uint8_t>& stream : streams) {
        out.sizes.push_back(stream.size());
        out.bytes.insert(out.bytes.end(), stream.begin(), stream.end());
    }
    return true;
}

// Checks that the bands cut the image's MCU rows into runs in order and that
// their sizes add up to `size`; their offsets into `offsets`.
compact_status band_offsets(const compact_image& image, const compact_band* bands, const size_t* sizes,
                            size_t band_count, size_t size, std::vector<size_t>& offsets) {
    if (!check_compact_image(image)) return compact_bad_image;
    if (band_count < 1 || band_count > size_t(image.mcu_rows)) return compact_bad_bands;
    offsets.resize(band_count);
    const int64_t largest = largest_band_blocks(image);
    const int64_t row_blocks = mcu_row_blocks(image);
    int32_t row = 0;
    size_t offset = 0;
    for (size_t i = 0; i < band_count; ++i) {
        if (!band_fits(image, bands[i]) || bands[i].first_mcu_row != row) return compact_bad_bands;
        if (row_blocks * bands[i].mcu_row_count > largest) return compact_band_too_large;
        row += bands[i].mcu_row_count;
        if (sizes[i] > size - offset) return compact_bad_bands;
        offsets[i] = offset;
        offset += sizes[i];
    }
    if (row != image.mcu_rows || offset != size) return compact_bad_bands;
    return compact_ok;
}

namespace {

// Bytes of a band's blocks alone, all components.
size_t band_room_bytes(const compact_image& image, const compact_band& band) {
    size_t total = 0;
    for (int32_t c = 0; c < image.component_count; ++c) total += band_component_bytes(image, c, band);
    return total;
}

}  // namespace

compact_status decode_band_into_room(const compact_image& image, const compact_band& band, const uint8_t* data,
                                     size_t size, container_buffer& room, band_models& models,
                                     uint8_t* arrays[]) {
    if (!make_room(room, band_room_bytes(image, band))) return compact_no_memory;
    size_t offset = 0;
    for (int32_t c = 0; c < image.component_count; ++c) {
        arrays[c] = room.bytes.get() + offset;
        offset += band_component_bytes(image, c, band);
    }
    return decode_band_alone(image, arrays, band, data, size, models);
}

namespace {

// Decodes a band into room of its own and compares its coefficients with the
// band's rows of arrays[c].
compact_status check_band(const compact_image& image, const compact_band& band, const uint8_t* data, size_t size,
                          const uint8_t* const arrays[], compact_worker& worker) {
    uint8_t* decoded[compact_max_components] = {};
    const compact_status status = decode_band_into_room(image, band, data, size, worker.room, worker.models, decoded);
    if (status != compact_ok) return status;
    for (int32_t c = 0; c < image.component_count; ++c) {
        const compact_component& component = image.components[c];
        const size_t width = size_t(component.blocks_per_row);
        const size_t count = width * size_t(component.block_rows);
        const size_t band_count = band_component_bytes(image, c, band) / 128;
        const size_t first = size_t(band.first_mcu_row) * size_t(component.v) * width;
        for (size_t k = 0; k < 64; ++k) {
            if (std::memcmp(decoded[c] + 2 * k * band_count, arrays[c] + 2 * (k * count + first), 2 * band_count)) {
                return compact_differs;
            }
        }
    }
    return compact_ok;
}

}  // namespace

namespace {

// Runs job(i, offset of band i's bytes) for every band once the band table
// passes band_offsets; the first problem in band order.
template <class job_type>
compact_status run_bands(compact_context& context, const compact_image& image, const compact_band* bands,
                         const size_t* sizes, size_t band_count, size_t size, int32_t threads,
                         const job_type& job) {
    std::vector<size_t> offsets;
    const compact_status layout = band_offsets(image, bands, sizes, band_count, size, offsets);
    if (layout != compact_ok) return layout;
    // The longest bands first (by coded bytes, which go with the work of
    // decoding them), so that the last band taken is a short one and the
    // threads finish close together.
    std::vector<size_t> order(band_count);
    for (size_t i = 0; i < band_count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    std::vector<compact_status> results(band_count, compact_ok);
    // The first band that fails stops the rest: no band starts after it.
    std::atomic<bool> failed{false};
    bool ran = run_jobs(
        context, band_count, threads,
        [&](size_t i, compact_worker& worker) {
            if (failed.load(std::memory_order_relaxed)) return;
            results[i] = job(i, offsets[i], worker);
            if (results[i] != compact_ok) failed.store(true, std::memory_order_relaxed);
        },
        order.data());
    if (!ran) return compact_no_memory;
    for (compact_status status : results) {
        if (status != compact_ok) return status;
    }
    return compact_ok;
}

}  // namespace

compact_status decode_image(compact_context& context, const compact_image& image, const compact_band* bands,
                            const size_t* sizes, size_t band_count, const uint8_t* data, size_t size,
                            uint8_t* const arrays[], int32_t threads) {
    return run_bands(context, image, bands, sizes, band_count, size, threads,
                     [&](size_t i, size_t offset, compact_worker& worker) {
                         return decode_band(image, arrays, bands[i], data + offset, sizes[i], worker.models);
                     });
}

compact_status check_image(compact_context& context, const compact_image& image, const compact_band* bands,
                           const size_t* sizes, size_t band_count, const uint8_t* data, size_t size,
                           const uint8_t* const arrays[], int32_t threads) {
    return run_bands(context, image, bands, sizes, band_count, size, threads,
                     [&](size_t i, size_t offset, compact_worker& worker) {
                         return check_band(image, bands[i], data + offset, sizes[i], arrays, worker);
                     });
}
