#include "stream/stream_compressor.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <xxhash.h>

#include "stream/chunk_codec.h"
#include "stream/chunk_pool.h"
#include "stream/jpeg_finder.h"
#include "embedded/jpeg_coding.h"
#include "stream/stream_format.h"

namespace {

// What the coder itself holds beside its chunks (tables, thread stacks,
// the program): kept out of the bound's room for chunks.
constexpr size_t own_memory = size_t(8) << 20;
// Walks of candidates that are no JPEG file may cost this many times the
// chunk's target, after which the rest of the chunk is taken as other
// bytes: a stream of nested almost-JPEGs cannot make the finder quadratic.
constexpr size_t failed_walk_share = 2;

struct compress_job {
    std::vector<uint8_t> raw;
    size_t size;
    std::vector<chunk_candidate> candidates;
    chunk_coding coding;
    std::vector<uint8_t> out;
    chunk_tally tally;
    bool coded;
    const char* reason;
};

size_t code_chunk(void* job_record, packing_context& context) {
    compress_job& job = *static_cast<compress_job*>(job_record);
    const status coded =
        encode_chunk(context, job.raw.data(), job.size, job.candidates, job.coding, job.out, job.tally);
    job.coded = !failed(coded);
    job.reason = coded.message;
    // The raw bytes are not needed any more: only the output waits for its
    // turn.
    job.raw = std::vector<uint8_t>{};
    if (!job.candidates.empty()) release_packing_memory(context);
    return job.out.capacity();
}

}  // namespace

struct stream_compressor {
    stream_settings settings;
    stream_sink sink;
    chunk_coding coding;
    chunk_pool* pool;
    size_t capacity;  // of the pending bytes
    std::vector<uint8_t> pending;  // bytes of the chunk being cut, and those after them
    size_t scanned;                // pending bytes looked at
    size_t plain;                  // of them, bytes outside candidates
    size_t jpeg;                   // bytes of candidates
    size_t failed_walks;           // bytes walked by candidates that were none
    size_t retry_size;             // a candidate waits for more bytes: look again at this size
    std::vector<chunk_candidate> candidates;
    jpeg_structure scratch;
    XXH3_state_t* whole;
    bool started;    // the stream header is written
    bool finished;
    status_code status;
    std::string message;
    stream_counts counts;
};

namespace {

status_code fail(stream_compressor& c, status_code status, const std::string& message) {
    if (c.status == status_ok) {
        c.status = status;
        c.message = message;
    }
    return c.status;
}

bool write_out(stream_compressor& c, const uint8_t* data, size_t size) {
    if (size == 0) return true;
    if (!c.sink.write(c.sink.context, data, size)) {
        fail(c, status_io, "the output could not be written");
        return false;
    }
    c.counts.coded_bytes += size;
    return true;
}

int32_t chunk_log2_of(size_t largest) {
    int32_t log = 10;
    while ((size_t(1) << log) < largest) ++log;
    return log;
}

// Writes the oldest chunk under way once it is done; false on an error.
bool take_back(stream_compressor& c) {
    std::unique_ptr<compress_job> job(static_cast<compress_job*>(take_back_oldest(c.pool)));
    if (!job) return true;
    if (!job->coded) {
        fail(c, status_out_of_memory, std::string("a chunk could not be coded: ") + job->reason);
        return false;
    }
    if (!write_out(c, job->out.data(), job->out.size())) return false;
    ++c.counts.chunks;
    c.counts.jpegs_packed += job->tally.jpegs_packed;
    c.counts.jpeg_bytes += job->tally.jpeg_bytes;
    c.counts.jpeg_packed_bytes += job->tally.jpeg_packed_bytes;
    c.counts.jpegs_skipped += job->tally.jpegs_skipped;
    return true;
}

bool take_back_for_room(void* owner) { return take_back(*static_cast<stream_compressor*>(owner)); }

// Room for a chunk within the bound, the chunks before it written out as
// they are done.
bool wait_for_room(stream_compressor& c, size_t need, size_t room) {
    const size_t most_under_way = size_t(std::max(c.settings.threads, 1)) * 2;
    return make_room_for_chunk(c.pool, need, room, most_under_way, chunk_taker{take_back_for_room, &c});
}

size_t room_for_chunks(const stream_compressor& c) {
    const size_t held = c.capacity + own_memory;
    return c.settings.memory > held ? c.settings.memory - held : 0;
}

// Hands the first `at` pending bytes over as a chunk; the bytes after them
// stay pending.
bool cut_chunk(stream_compressor& c, size_t at) {
    std::unique_ptr<compress_job> job(new (std::nothrow) compress_job{});
    std::vector<uint8_t> rest;
    if (!job) return fail(c, status_out_of_memory, "memory for a chunk could not be had"), false;
    try {
        rest.reserve(c.capacity);
        rest.assign(c.pending.begin() + ptrdiff_t(at), c.pending.end());
    } catch (...) {
        return fail(c, status_out_of_memory, "memory for the stream's next bytes could not be had"), false;
    }
    // A JPEG file whose packing would take more than the bound's room for
    // chunks stays among the other bytes.
    const size_t room = room_for_chunks(c);
    for (const chunk_candidate& candidate : c.candidates) {
        const size_t need =
            at + packing_memory(c.pending.data() + candidate.begin, candidate.end - candidate.begin);
        if (need <= room) job->candidates.push_back(candidate);
        else ++c.counts.jpegs_skipped;
    }
    job->raw = std::move(c.pending);
    job->size = at;
    size_t need = at + chunk_encode_memory(job->raw.data(), at, job->candidates, c.coding);
    job->coding = c.coding;
    job->coding.threads =
        threads_per_chunk(c.settings.threads, need, chunk_encode_thread_memory(job->raw.data(), job->candidates), room);
    c.pending = std::move(rest);
    c.candidates = std::vector<chunk_candidate>{};
    c.scanned -= at;
    c.retry_size = c.retry_size > at ? c.retry_size - at : 0;
    c.plain = c.jpeg = c.failed_walks = 0;
    // Room for it within the bound: chunks done are written out, in order,
    // or waited for (one too large for the bound alone runs alone).
    if (!wait_for_room(c, need, room)) return false;
    c.counts.peak_memory = std::max(c.counts.peak_memory, memory_under_way(c.pool) + need + c.capacity + own_memory);
    hand_over_chunk(c.pool, job.release(), need);
    return true;
}

size_t work_of(const stream_compressor& c) { return c.plain + jpeg_work_weight * c.jpeg; }

// Takes up to `count` more pending bytes as other bytes, no more than
// reach the chunk's target.
void take_plain(stream_compressor& c, size_t count) {
    const size_t left = c.settings.chunk_target - work_of(c);
    count = std::min(count, left);
    c.scanned += count;
    c.plain += count;
}

// Looks through the pending bytes, cutting chunks as they reach their
// target; stops where it needs more bytes (not when finishing).
bool cut_chunks(stream_compressor& c, bool finishing) {
    while (c.status == status_ok) {
        const size_t size = c.pending.size();
        if (work_of(c) >= c.settings.chunk_target || c.candidates.size() >= most_jpegs_per_chunk) {
            if (!cut_chunk(c, c.scanned)) return false;
            continue;
        }
        if (c.scanned >= size) return true;
        const uint8_t* data = c.pending.data();
        const bool looking = c.settings.find_jpegs &&
                             c.failed_walks <= failed_walk_share * c.settings.chunk_target;
        // A candidate must start before the chunk's target is reached; the
        // search looks no further, so that the bytes of the next chunks are
        // not searched again for each chunk.
        const size_t reach = std::min(size, c.scanned + (c.settings.chunk_target - work_of(c)));
        const size_t p = looking ? next_jpeg_start(data, size, c.scanned, reach) : reach;
        if (p > c.scanned) {
            // Bytes before the next candidate are other bytes; the last two
            // may begin one that more bytes complete.
            size_t limit = p;
            if (p == size && looking && !finishing) limit = std::max(c.scanned, size - std::min<size_t>(size, 2));
            if (limit == c.scanned) return true;
            take_plain(c, limit - c.scanned);
            continue;
        }
        if (!finishing && size < c.retry_size) return true;
        jpeg_extent extent;
        const jpeg_look look =
            look_for_jpeg(data + p, size - p, c.settings.largest_jpeg, !finishing, c.scratch, extent);
        if (look == look_more) {
            // Looked at again once twice as many bytes are there, so that a
            // stream pushed in small pieces does not walk it over and over.
            c.retry_size = p + 2 * (size - p);
            return true;
        }
        c.retry_size = 0;
        if (look == look_found) {
            c.candidates.push_back(chunk_candidate{p, p + extent.end});
            c.scanned = p + extent.end;
            c.jpeg += extent.end;
            continue;
        }
        c.failed_walks += extent.walked;
        take_plain(c, 1);
    }
    return false;
}

}  // namespace

size_t largest_chunk_of(const stream_settings& settings) {
    return settings.chunk_target + settings.chunk_target / jpeg_work_weight + settings.largest_jpeg + (1 << 16);
}

stream_compressor* start_stream_compressor(const stream_settings& settings, stream_sink sink) {
    if (settings.threads < 1 || settings.chunk_target < 4096 || settings.chunk_target > (size_t(1) << 27) ||
        settings.largest_jpeg > (size_t(1) << 28) || !compact_level_valid(settings.compact_level) ||
        settings.zstd_level < 1 || settings.zstd_level > 22 || !sink.write) {
        return nullptr;
    }
    std::unique_ptr<stream_compressor> c(new (std::nothrow) stream_compressor{});
    if (!c) return nullptr;
    c->settings = settings;
    c->sink = sink;
    c->coding = coding_of(settings);
    c->capacity = largest_chunk_of(settings);
    c->whole = XXH3_createState();
    if (!c->whole || XXH3_64bits_reset(c->whole) == XXH_ERROR) {
        if (c->whole) XXH3_freeState(c->whole);
        return nullptr;
    }
    try {
        c->pending.reserve(c->capacity);
    } catch (...) {
        XXH3_freeState(c->whole);
        return nullptr;
    }
    c->pool = start_chunk_pool(settings.threads, code_chunk);
    if (!c->pool) {
        XXH3_freeState(c->whole);
        return nullptr;
    }
    return c.release();
}

void end_stream_compressor(stream_compressor* c) {
    if (!c) return;
    // Chunks still under way (a run given up) are waited for and dropped.
    while (void* job = take_back_oldest(c->pool)) delete static_cast<compress_job*>(job);
    end_chunk_pool(c->pool);
    XXH3_freeState(c->whole);
    delete c;
}

status_code push_to_compressor(stream_compressor* compressor, const uint8_t* data, size_t size) {
    stream_compressor& c = *compressor;
    if (c.status != status_ok) return c.status;
    if (c.finished) return fail(c, status_invalid_argument, "the stream is finished already");
    if (!c.started) {
        uint8_t header[stream_header_size];
        write_stream_header(header, chunk_log2_of(c.capacity));
        if (!write_out(c, header, sizeof header)) return c.status;
        c.started = true;
    }
    XXH3_64bits_update(c.whole, data, size);
    c.counts.raw_bytes += size;
    while (size > 0) {
        const size_t room = c.capacity - c.pending.size();
        const size_t take = std::min(room, size);
        c.pending.insert(c.pending.end(), data, data + take);
        data += take;
        size -= take;
        if (!cut_chunks(c, false)) return c.status;
        if (c.pending.size() == c.capacity && c.scanned < c.capacity) {
            // Full: whatever waited for more bytes is looked at as it is.
            c.retry_size = 0;
            if (!cut_chunks(c, false)) return c.status;
        }
    }
    return c.status;
}

status_code finish_compressing(stream_compressor* compressor) {
    stream_compressor& c = *compressor;
    if (c.status != status_ok) return c.status;
    if (!c.started && push_to_compressor(&c, nullptr, 0) != status_ok) return c.status;
    if (!cut_chunks(c, true)) return c.status;
    if (!c.pending.empty() && !cut_chunk(c, c.pending.size())) return c.status;
    while (chunks_under_way(c.pool) > 0) {
        if (!take_back(c)) return c.status;
    }
    uint8_t mark[end_mark_size];
    write_end_mark(mark, end_mark{uint32_t(c.counts.chunks), c.counts.raw_bytes, XXH3_64bits_digest(c.whole)});
    if (!write_out(c, mark, sizeof mark)) return c.status;
    c.finished = true;
    return c.status;
}

const char* compressor_message(const stream_compressor* c) { return c->message.c_str(); }

stream_counts compressor_counts(const stream_compressor* c) { return c->counts; }
