/*
 * Codes an image as separate bands of whole MCU rows, so that several threads can work at once.
 * Encoding plans the bands from the image alone, not from the thread count, and joins their
 * streams in band order with a list of sizes. Decoding takes the bands and sizes back and starts
 * no job until they are known to cover the image and the data exactly.
 */
#include "compact/image_codec.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Runs job(i) for i in [0, count) on `threads` threads, each taking the next
// index when it is done with one.
template <class job_type>
void run_jobs(size_t count, int32_t threads, const job_type& job) {
    // A thread count of zero or less counts as one, and there are never more workers than jobs.
    size_t workers = std::min<size_t>(count, size_t(std::max(threads, 1)));
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too.
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    // The workers use next and job by reference, so all must end before this returns.
    for (std::thread& thread : pool) thread.join();
}

}  // namespace

std::vector<compact_band> plan_bands(const compact_image& image) {
    int64_t blocks_per_mcu_row = 0;
    for (int32_t c = 0; c < image.component_count; ++c) {
        blocks_per_mcu_row += int64_t(image.components[c].blocks_per_row) * image.components[c].v;
    }
    int64_t blocks = blocks_per_mcu_row * image.mcu_rows;
    int64_t count = (blocks + band_target_blocks - 1) / band_target_blocks;
    // Three or more bands become a multiple of four: 3 gives 4, 5 gives 8.
    if (count > 2) count = (count + 3) / 4 * 4;
    // At most one band per MCU row, so none is empty; mcu_rows must be at least 1.
    count = std::clamp<int64_t>(count, 1, image.mcu_rows);
    std::vector<compact_band> bands(static_cast<size_t>(count));
    int32_t row = 0;
    for (int64_t i = 0; i < count; ++i) {
        // The first bands take the remainder: 10 rows in 4 bands give 3, 3, 2, 2.
        int32_t rows = int32_t(image.mcu_rows / count + (i < image.mcu_rows % count ? 1 : 0));
        bands[size_t(i)] = {row, rows};
        row += rows;
    }
    return bands;
}

bool encode_image(const compact_image& image, const uint8_t* const arrays[], int32_t threads, compact_streams& out) {
    out = compact_streams{};
    if (!check_compact_image(image)) return false;
    out.bands = plan_bands(image);
    std::vector<std::vector<uint8_t>> streams(out.bands.size());
    // Each job writes only its own stream, so no lock is needed.
    run_jobs(out.bands.size(), threads, [&](size_t i) { encode_band(image, arrays, out.bands[i], streams[i]); });
    size_t total = 0;
    for (const std::vector<uint8_t>& stream : streams) total += stream.size();
    out.bytes.reserve(total);
    for (const std::vector<uint8_t>& stream : streams) {
        out.sizes.push_back(stream.size());
        out.bytes.insert(out.bytes.end(), stream.begin(), stream.end());
    }
    return true;
}

compact_status decode_image(const compact_image& image, const compact_band* bands, const size_t* sizes,
                            size_t band_count, const uint8_t* data, size_t size, uint8_t* const arrays[],
                            int32_t threads) {
    if (!check_compact_image(image)) return compact_bad_image;
    if (band_count < 1 || band_count > size_t(image.mcu_rows)) return compact_bad_bands;
    std::vector<size_t> offsets(band_count);
    int32_t row = 0;
    size_t offset = 0;
    for (size_t i = 0; i < band_count; ++i) {
        // Each band must start where the previous one ended, which rules out gaps, overlaps and
        // reordering.
        if (!band_fits(image, bands[i]) || bands[i].first_mcu_row != row) return compact_bad_bands;
        row += bands[i].mcu_row_count;
        // Compared with what is left, since offset + sizes[i] could overflow.
        if (sizes[i] > size - offset) return compact_bad_bands;
        offsets[i] = offset;
        offset += sizes[i];
    }
    if (row != image.mcu_rows || offset != size) return compact_bad_bands;
    std::vector<compact_status> results(band_count, compact_ok);
    run_jobs(band_count, threads, [&](size_t i) {
        results[i] = decode_band(image, arrays, bands[i], data + offsets[i], sizes[i]);
    });
    // All bands have run by now; the failure of the lowest-numbered band is reported, whichever
    // finished first.
    for (compact_status status : results) {
        if (status != compact_ok) return status;
    }
    return compact_ok;
}
