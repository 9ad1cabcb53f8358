#include "compact/band_feed.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "compact/container_buffer.h"
#include "compact/image_codec.h"

namespace {

struct feed_run {
    compact_context* context;
    const compact_image* image;
    const compact_band* bands;
    const size_t* sizes;
    const uint8_t* data;
    std::vector<size_t> offsets;
    size_t band_count;
    int32_t helpers;  // decoders beside the coding thread, which decodes too
    size_t room_count;
    container_buffer* rooms;  // the context's, kept from image to image, which the decoders fill
    // Per band: decoded (or failed), its status and its arrays.
    std::vector<uint8_t> ready;
    std::vector<compact_status> status;
    std::vector<feed_band> decoded;
    size_t next;   // the next band a decoder takes
    size_t coded;  // bands whose coding is done: their rooms are free
    bool stop;
    compact_status first_problem;
    bool helpers_started;
    std::mutex lock;
    std::condition_variable changed;
};

// Decodes band i into its room (i modulo the rooms) with the model of the
// decoding thread's worker.
compact_status decode_into_room(feed_run& run, size_t i, compact_worker& worker) {
    uint8_t* arrays[compact_max_components] = {};
    const compact_band& band = run.bands[i];
    compact_status status = decode_band_into_room(*run.image, band, run.data + run.offsets[i], run.sizes[i],
                                                  run.rooms[i % run.room_count], worker.models, arrays);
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
void decode_next_band(feed_run& run, std::unique_lock<std::mutex>& held, compact_worker& worker) {
    const size_t i = run.next++;
    held.unlock();
    const compact_status status = decode_into_room(run, i, worker);
    held.lock();
    run.status[i] = status;
    run.ready[i] = 1;
    // A damaged band ends the file: the helpers take no band after it.
    if (status != compact_ok) run.stop = true;
    run.changed.notify_all();
}

// A helper's task on the pool: decodes the next band whenever its room is
// free, until there are none left or the run stops. A helper without a
// worker (no memory) leaves the bands to the others.
void decode_bands(void* context, int32_t helper) {
    feed_run& run = *static_cast<feed_run*>(context);
    compact_worker* worker = compact_worker_at(*run.context, helper);
    if (!worker) return;
    std::unique_lock<std::mutex> held(run.lock);
    for (;;) {
        run.changed.wait(held, [&] { return run.stop || run.next >= run.band_count || next_band_free(run); });
        if (run.stop || run.next >= run.band_count) return;
        decode_next_band(run, held, *worker);
    }
}

bool take_band(void* context, int32_t index, feed_band& band) {
    feed_run& run = *static_cast<feed_run*>(context);
    const size_t i = size_t(index);
    if (i >= run.band_count) return false;
    if (!run.helpers_started && run.helpers > 0) {
        run.helpers_started = true;
        start_helper_tasks(*run.context->pool, decode_bands, &run, run.helpers + 1);
    }
    compact_worker& worker = *run.context->workers[0];
    std::unique_lock<std::mutex> held(run.lock);
    // Until the band is there the coding thread decodes bands too, the next
    // one first: it has nothing else to do, and the helpers and it then keep
    // as many cores busy as there are threads.
    while (!run.ready[i]) {
        if (next_band_free(run)) {
            decode_next_band(run, held, worker);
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

compact_status feed_bands(compact_context& compact, const compact_image& image, const compact_band* bands,
                          const size_t* sizes, size_t band_count, const uint8_t* data, size_t size, int32_t threads,
                          void (*use)(void* context, const coefficient_feed& feed), void* context) {
    if (!compact_worker_at(compact, 0)) return compact_no_memory;
    feed_run run;
    run.context = &compact;
    run.image = &image;
    run.bands = bands;
    run.sizes = sizes;
    run.data = data;
    const compact_status layout = band_offsets(image, bands, sizes, band_count, size, run.offsets);
    if (layout != compact_ok) return layout;
    run.band_count = band_count;
    // Helpers beside the coding thread, no more than there are other bands.
    const size_t wanted = threads > 1 && compact.pool ? size_t(threads) - 1 : 0;
    run.helpers = int32_t(wanted < band_count - 1 ? wanted : band_count - 1);
    // A room per decoding thread, and one for a band decoded ahead while the
    // coding thread decodes one of its own.
    run.room_count = run.helpers == 0 ? 1 : size_t(run.helpers) + 2;
    if (compact.feed_rooms.size() < run.room_count) compact.feed_rooms.resize(run.room_count);
    run.rooms = compact.feed_rooms.data();
    run.ready.assign(band_count, 0);
    run.status.assign(band_count, compact_ok);
    run.decoded.assign(band_count, feed_band{});
    run.next = 0;
    run.coded = 0;
    run.stop = false;
    run.first_problem = compact_ok;
    run.helpers_started = false;
    const coefficient_feed feed{int32_t(band_count), take_band, band_done, &run};
    use(context, feed);
    {
        std::lock_guard<std::mutex> held(run.lock);
        run.stop = true;
        run.changed.notify_all();
    }
    if (run.helpers_started) wait_helper_tasks(*compact.pool);
    return run.first_problem;
}
