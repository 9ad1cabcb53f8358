#include "compact/band_feed.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "compact/container_buffer.h"
#include "compact/image_codec.h"

namespace {

// The rooms of the calling thread, kept from image to image so that their
// pages are faulted in once.
thread_local std::vector<container_buffer> rooms;

struct feed_run {
    const compact_image* image;
    const compact_band* bands;
    const size_t* sizes;
    const uint8_t* data;
    std::vector<size_t> offsets;
    size_t band_count;
    int32_t decoders;  // 0: the coding thread decodes each band as it takes it
    size_t room_count;
    container_buffer* rooms;  // the coding thread's, which the decoders fill
    // Per band: decoded (or failed), its status and its arrays.
    std::vector<uint8_t> ready;
    std::vector<compact_status> status;
    std::vector<feed_band> decoded;
    size_t next;   // the next band a decoder takes
    size_t coded;  // bands whose coding is done: their rooms are free
    bool stop;
    compact_status first_problem;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> threads;
};

// Decodes band i into its room (i modulo the rooms).
compact_status decode_into_room(feed_run& run, size_t i) {
    uint8_t* arrays[compact_max_components] = {};
    const compact_band& band = run.bands[i];
    compact_status status = decode_band_into_room(*run.image, band, run.data + run.offsets[i], run.sizes[i],
                                                  run.rooms[i % run.room_count], arrays);
    feed_band& out = run.decoded[i];
    out = feed_band{};
    out.first_mcu_row = band.first_mcu_row;
    out.mcu_row_count = band.mcu_row_count;
    for (int32_t c = 0; c < run.image->component_count; ++c) {
        out.arrays[c] = arrays[c];
        out.block_count[c] = int64_t(band_component_bytes(*run.image, c, band) / 128);
    }
    return status;
}

// A decoder: takes the next band while its room is free.
void decode_bands(feed_run& run) {
    std::unique_lock<std::mutex> held(run.lock);
    for (;;) {
        run.changed.wait(held, [&] { return run.stop || run.next >= run.band_count || run.next < run.coded + run.room_count; });
        if (run.stop || run.next >= run.band_count) return;
        const size_t i = run.next++;
        held.unlock();
        const compact_status status = decode_into_room(run, i);
        held.lock();
        run.status[i] = status;
        run.ready[i] = 1;
        run.changed.notify_all();
    }
}

bool take_band(void* context, int32_t index, feed_band& band) {
    feed_run& run = *static_cast<feed_run*>(context);
    const size_t i = size_t(index);
    if (i >= run.band_count) return false;
    compact_status status;
    if (run.decoders == 0) {
        status = decode_into_room(run, i);
    } else {
        std::unique_lock<std::mutex> held(run.lock);
        if (run.threads.empty()) {
            for (int32_t t = 0; t < run.decoders; ++t) run.threads.emplace_back(decode_bands, std::ref(run));
        }
        run.changed.wait(held, [&] { return run.ready[i] != 0; });
        status = run.status[i];
    }
    if (status != compact_ok) {
        if (run.first_problem == compact_ok) run.first_problem = status;
        return false;
    }
    band = run.decoded[i];
    return true;
}

void band_done(void* context, int32_t index) {
    feed_run& run = *static_cast<feed_run*>(context);
    if (run.decoders == 0) return;
    std::lock_guard<std::mutex> held(run.lock);
    run.coded = size_t(index) + 1;
    run.changed.notify_all();
}

}  // namespace

compact_status feed_bands(const compact_image& image, const compact_band* bands, const size_t* sizes,
                          size_t band_count, const uint8_t* data, size_t size, int32_t threads,
                          void (*use)(void* context, const coefficient_feed& feed), void* context) {
    feed_run run;
    run.image = &image;
    run.bands = bands;
    run.sizes = sizes;
    run.data = data;
    const compact_status layout = band_offsets(image, bands, sizes, band_count, size, run.offsets);
    if (layout != compact_ok) return layout;
    run.band_count = band_count;
    // More decoders than bands would only wait.
    const size_t wanted = threads > 1 ? size_t(threads) : 0;
    run.decoders = int32_t(wanted < band_count ? wanted : band_count);
    if (run.decoders == 1) run.decoders = 0;
    // A room per decoder and two for the bands decoded ahead: decoders that
    // finish together need not wait for the coding of the band before.
    run.room_count = run.decoders == 0 ? 1 : size_t(run.decoders) + 2;
    if (rooms.size() < run.room_count) rooms.resize(run.room_count);
    run.rooms = rooms.data();
    run.ready.assign(band_count, 0);
    run.status.assign(band_count, compact_ok);
    run.decoded.assign(band_count, feed_band{});
    run.next = 0;
    run.coded = 0;
    run.stop = false;
    run.first_problem = compact_ok;
    const coefficient_feed feed{int32_t(band_count), take_band, band_done, &run};
    use(context, feed);
    {
        std::lock_guard<std::mutex> held(run.lock);
        run.stop = true;
        run.changed.notify_all();
    }
    for (std::thread& thread : run.threads) thread.join();
    return run.first_problem;
}

void release_feed_rooms() {
    rooms.clear();
    rooms.shrink_to_fit();
}
