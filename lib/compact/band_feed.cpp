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
    int32_t helpers;  // decoders beside the coding thread, which decodes too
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

// True when the next band may be decoded: there is one, and its room is free.
bool next_band_free(const feed_run& run) { return run.next < run.band_count && run.next < run.coded + run.room_count; }

// Takes the next band (its room free), decodes it with the lock let go and
// marks it ready.
void decode_next_band(feed_run& run, std::unique_lock<std::mutex>& held) {
    const size_t i = run.next++;
    held.unlock();
    const compact_status status = decode_into_room(run, i);
    held.lock();
    run.status[i] = status;
    run.ready[i] = 1;
    // A damaged band ends the file: the helpers take no band after it.
    if (status != compact_ok) run.stop = true;
    run.changed.notify_all();
}

// A helper: decodes the next band whenever its room is free, until there
// are none left or the run stops.
void decode_bands(feed_run& run) {
    std::unique_lock<std::mutex> held(run.lock);
    for (;;) {
        run.changed.wait(held, [&] { return run.stop || run.next >= run.band_count || next_band_free(run); });
        if (run.stop || run.next >= run.band_count) return;
        decode_next_band(run, held);
    }
}

bool take_band(void* context, int32_t index, feed_band& band) {
    feed_run& run = *static_cast<feed_run*>(context);
    const size_t i = size_t(index);
    if (i >= run.band_count) return false;
    std::unique_lock<std::mutex> held(run.lock);
    if (run.threads.size() < size_t(run.helpers)) {
        for (int32_t t = 0; t < run.helpers; ++t) run.threads.emplace_back(decode_bands, std::ref(run));
    }
    // Until the band is there the coding thread decodes bands too, the next
    // one first: it has nothing else to do, and the helpers and it then keep
    // as many cores busy as there are threads.
    while (!run.ready[i]) {
        if (next_band_free(run)) {
            decode_next_band(run, held);
        } else {
            run.changed.wait(held);
        }
    }
    const compact_status status = run.status[i];
    if (status != compact_ok) {
        if (run.first_problem == compact_ok) run.first_problem = status;
        return false;
    }
    band = run.decoded[i];
    return true;
}

void band_done(void* context, int32_t index) {
    feed_run& run = *static_cast<feed_run*>(context);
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
    // Helpers beside the coding thread, no more than there are other bands.
    const size_t wanted = threads > 1 ? size_t(threads) - 1 : 0;
    run.helpers = int32_t(wanted < band_count - 1 ? wanted : band_count - 1);
    // A room per decoding thread, and one for a band decoded ahead while the
    // coding thread decodes one of its own.
    run.room_count = run.helpers == 0 ? 1 : size_t(run.helpers) + 2;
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
