/*
 * Turns pushed bytes into decoded output through a small state machine. Stream headers, chunk
 * headers and end marks collect in one fixed record that survives between pushes, while a chunk's
 * body collects in its own job. A complete body goes to the worker pool, and finished jobs come
 * back oldest first on the pushing thread, which writes them to the sink and feeds the running
 * checksum. Reading and writing are counted apart, since chunks may be under way between the two;
 * an end mark is compared with what was written. The first error sticks and stops further pushes,
 * and streams may follow one another in the same input.
 */
#include "stream/stream_decompressor.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <xxhash.h>

#include "stream/chunk_codec.h"
#include "stream/chunk_pool.h"
#include "embedded/jpeg_coding.h"
#include "stream/stream_format.h"

namespace {

// What the decoder itself holds beside its chunks.
constexpr size_t own_memory = size_t(8) << 20;

// One chunk on its way through the pool. The pushing thread fills in the header, body and place, a
// worker replaces the body with the raw bytes and sets `decoded` and `reason`, and the pushing
// thread then reads those when it takes the job back.
struct decompress_job {
    chunk_header header;
    std::vector<uint8_t> body;
    std::unique_ptr<uint8_t[]> raw;
    chunk_coding coding;
    uint64_t index;   // the chunk's number in its stream, from 0
    uint64_t offset;  // of its raw bytes in the stream's contents
    bool decoded;
    const char* reason;
};

// Runs on a worker, so it touches only its job and the worker's context, never the decompressor.
// An error is left in the job for `take_back` to report, which keeps errors in stream order
// whichever worker ends first.
size_t decode_job(void* job_record, packing_context& context) {
    decompress_job& job = *static_cast<decompress_job*>(job_record);
    job.reason = "";
    // The extra byte means that a chunk of zero raw bytes still asks for a non-empty array.
    job.raw.reset(new (std::nothrow) uint8_t[size_t(job.header.raw_size) + 1]);
    if (!job.raw) {
        job.reason = "memory for its bytes could not be had";
        job.decoded = false;
    } else {
        const status decoded = decode_chunk(context, job.header, job.body.data(), job.raw.get(), job.coding);
        job.decoded = !failed(decoded);
        job.reason = decoded.message;
    }
    // Assigning a fresh vector gives the body's memory back, where clear() would keep its capacity
    // while the chunk waits to be written.
    job.body = std::vector<uint8_t>{};
    if (job.header.jpeg_count > 0) release_packing_memory(context);
    return job.decoded ? size_t(job.header.raw_size) : 0;
}

// The stream header comes first because a zeroed decompressor must start there.
enum read_state : int32_t {
    at_stream_header,
    at_record,
    in_body,
    after_end,
};

}  // namespace

struct stream_decompressor {
    stream_settings settings;
    stream_sink sink;
    chunk_coding coding;
    chunk_pool* pool;
    read_state state;
    uint8_t record[end_mark_size];
    size_t record_have;
    stream_header header;
    // Set from the moment a chunk header is read until the body is complete; `hand_over` moves it
    // out.
    std::unique_ptr<decompress_job> reading;  // the chunk whose body comes in
    // Of the stream being read: chunks and bytes handed over, and written.
    uint64_t chunks_read;
    // Runs ahead of `raw_written` while chunks are under way; the two meet once all of them are
    // taken back.
    uint64_t raw_read;
    uint64_t chunks_written;
    uint64_t raw_written;
    XXH3_state_t* whole;
    uint64_t input_offset;   // bytes pushed, for messages
    uint64_t record_offset;  // where the record being read starts
    status_code status;
    std::string message;
    stream_counts counts;
};

namespace {

// Keeps the first error only: later calls return that status and leave its message as it was.
status_code fail(stream_decompressor& d, status_code status, const std::string& message) {
    if (d.status == status_ok) {
        d.status = status;
        d.message = message;
    }
    return d.status;
}

// The comparison keeps the unsigned subtraction from wrapping: a bound of 64 MiB leaves 56 MiB for
// chunks, one of 8 MiB or less leaves 0.
size_t room_for_chunks(const stream_decompressor& d) {
    return d.settings.memory > own_memory ? d.settings.memory - own_memory : 0;
}

// Takes the oldest chunk back and writes it, on the pushing thread. True also when nothing is
// under way; false once an error is recorded.
bool take_back(stream_decompressor& d) {
    std::unique_ptr<decompress_job> job(static_cast<decompress_job*>(take_back_oldest(d.pool)));
    if (!job) return true;
    if (!job->decoded) {
        // Chunks are numbered from 1 in messages and the end of the range is exclusive: index 0
        // with 65536 raw bytes reads as chunk 1, bytes 0 to 65536.
        fail(d, status_damaged,
             "chunk " + std::to_string(job->index + 1) + " of the stream (bytes " + std::to_string(job->offset) +
                 " to " + std::to_string(job->offset + job->header.raw_size) + " of its contents) is damaged: " +
                 job->reason);
        return false;
    }
    const size_t size = job->header.raw_size;
    if (size > 0 && !d.sink.write(d.sink.context, job->raw.get(), size)) {
        fail(d, status_io, "the output could not be written");
        return false;
    }
    // The checksum depends on the order of the bytes, so it is updated here, where chunks arrive
    // in stream order, and not on the workers.
    XXH3_64bits_update(d.whole, job->raw.get(), size);
    ++d.chunks_written;
    d.raw_written += size;
    // Unlike `chunks_written` and `raw_written`, the counts are not reset between streams, so they
    // add up over the whole input.
    ++d.counts.chunks;
    d.counts.raw_bytes += size;
    d.counts.jpegs_packed += job->header.jpeg_count;
    return true;
}

bool take_back_all(stream_decompressor& d) {
    while (chunks_under_way(d.pool) > 0) {
        if (!take_back(d)) return false;
    }
    return true;
}

// A record that does not read: the chunks before it are written (or their
// damage reported) first, so that faults are told in stream order.
status_code fail_at_record(stream_decompressor& d, status_code status, const std::string& message) {
    // The result can be ignored: if an earlier chunk fails here, its error is recorded first and
    // the `fail` below leaves it in place.
    take_back_all(d);
    return fail(d, status, message);
}

bool take_back_for_room(void* owner) { return take_back(*static_cast<stream_decompressor*>(owner)); }

// Room for a chunk within the bound, the chunks before it written out as
// they are done.
bool wait_for_room(stream_decompressor& d, size_t need, size_t room) {
    // With 4 threads the limit passed is 8 chunks, enough for each worker to have one in hand and
    // one waiting.
    const size_t most_under_way = size_t(std::max(d.settings.threads, 1)) * 2;
    return make_room_for_chunk(d.pool, need, room, most_under_way, chunk_taker{take_back_for_room, &d});
}

// Moves the finished chunk to the pool. `reading` is empty afterwards even on failure, so the
// caller must not touch it again before another chunk header is read.
bool hand_over(stream_decompressor& d) {
    std::unique_ptr<decompress_job> job = std::move(d.reading);
    size_t need =
        job->body.size() + size_t(job->header.raw_size) + chunk_decode_memory(job->header, job->body.data());
    const size_t room = room_for_chunks(d);
    job->coding = d.coding;
    job->coding.threads =
        threads_per_chunk(d.settings.threads, need, chunk_decode_thread_memory(job->header, job->body.data()), room);
    if (!wait_for_room(d, need, room)) return false;
    d.counts.peak_memory = std::max(d.counts.peak_memory, memory_under_way(d.pool) + need + own_memory);
    // The job is released only in this call, after room was found; on the earlier return the
    // unique_ptr still frees it.
    hand_over_chunk(d.pool, job.release(), need);
    return true;
}

// Must run only when no chunk is under way, or bytes of the stream before would enter the new
// checksum. `read_end` sees to that by taking all chunks back first.
void start_stream(stream_decompressor& d) {
    d.chunks_read = d.raw_read = d.chunks_written = d.raw_written = 0;
    XXH3_64bits_reset(d.whole);
}

// Takes bytes into the fixed record until it holds `need`; false while it
// needs more.
bool fill_record(stream_decompressor& d, const uint8_t*& data, size_t& size, size_t need) {
    // A record continued in a later push comes through here again with its smaller `need` already
    // met, and no byte is consumed twice.
    if (d.record_have >= need) return true;
    const size_t take = std::min(need - d.record_have, size);
    std::copy(data, data + take, d.record + d.record_have);
    d.record_have += take;
    data += take;
    size -= take;
    d.input_offset += take;
    return d.record_have == need;
}

bool read_header(stream_decompressor& d) {
    const status read = read_stream_header(d.record, stream_header_size, d.header);
    if (failed(read)) {
        const char* reason = read.message;
        // At offset 0 the input never was a readable stream; further on, a stream has already
        // ended well, so the bytes after it count as damage.
        fail_at_record(d, d.record_offset == 0 ? status_unsupported : status_damaged,
             d.record_offset == 0 ? std::string(reason)
                                  : "after the end of a stream, bytes that do not start another (" +
                                        std::string(reason) + ")");
        return false;
    }
    start_stream(d);
    return true;
}

bool read_chunk(stream_decompressor& d) {
    chunk_header header;
    if (const status read = read_chunk_header(d.record, d.header, header); failed(read)) {
        const char* reason = read.message;
        fail_at_record(d, status_damaged, "chunk " + std::to_string(d.chunks_read + 1) + " of the stream (at byte " +
                                    std::to_string(d.record_offset) + " of the input): " + reason);
        return false;
    }
    // Checked before anything is reserved, so that sizes stated by a header cannot ask for more
    // than the bound. The sum is made in 64 bits so that it does not wrap.
    if (uint64_t(header.raw_size) + header.body_size > d.settings.memory) {
        fail_at_record(d, status_too_large,
             "chunk " + std::to_string(d.chunks_read + 1) + " takes more memory than the bound allows (" +
                 std::to_string(header.raw_size + uint64_t(header.body_size)) + " bytes)");
        return false;
    }
    d.reading.reset(new (std::nothrow) decompress_job{});
    if (!d.reading) return fail_at_record(d, status_out_of_memory, "memory for a chunk could not be had"), false;
    d.reading->header = header;
    // Address space only: pages are taken as the body comes in.
    try {
        d.reading->body.reserve(header.body_size);
    } catch (...) {
        return fail_at_record(d, status_out_of_memory, "memory for a chunk could not be had"), false;
    }
    // Number and offset are taken before the counters move on: chunks of 100 and 50 raw bytes get
    // offsets 0 and 100, and `raw_read` ends at 150.
    d.reading->index = d.chunks_read++;
    d.reading->offset = d.raw_read;
    d.raw_read += header.raw_size;
    return true;
}

bool read_end(stream_decompressor& d) {
    end_mark mark;
    if (const status read = read_end_mark(d.record, mark); failed(read)) {
        const char* reason = read.message;
        fail_at_record(d, status_damaged, std::string(reason) + " (at byte " + std::to_string(d.record_offset) + " of the input)");
        return false;
    }
    // The written counters and the checksum cover only chunks taken back, so all of them must be
    // in before the mark is compared.
    if (!take_back_all(d)) return false;
    if (mark.chunk_count != d.chunks_written || mark.total_size != d.raw_written ||
        mark.total_hash != XXH3_64bits_digest(d.whole)) {
        fail_at_record(d, status_damaged,
             "the stream's end mark states " + std::to_string(mark.chunk_count) + " chunks and " +
                 std::to_string(mark.total_size) + " bytes with their checksum; the stream gave " +
                 std::to_string(d.chunks_written) + " chunks and " + std::to_string(d.raw_written) +
                 " bytes" + (mark.total_size == d.raw_written ? " of another checksum" : "") +
                 " (chunks are missing, repeated or out of order)");
        return false;
    }
    return true;
}

}  // namespace

stream_decompressor* start_stream_decompressor(const stream_settings& settings, stream_sink sink) {
    if (settings.threads < 1 || !sink.write) return nullptr;
    std::unique_ptr<stream_decompressor> d(new (std::nothrow) stream_decompressor{});
    if (!d) return nullptr;
    d->settings = settings;
    d->sink = sink;
    d->coding = coding_of(settings);
    // The checksum state is not freed by the unique_ptr, so the failure path after it frees it by
    // hand.
    d->whole = XXH3_createState();
    if (!d->whole) return nullptr;
    start_stream(*d);
    d->pool = start_chunk_pool(settings.threads, decode_job);
    if (!d->pool) {
        XXH3_freeState(d->whole);
        return nullptr;
    }
    return d.release();
}

// The pool holds jobs as plain pointers, so they are taken back and deleted here before it ends. A
// chunk still being read goes with the decompressor itself.
void end_stream_decompressor(stream_decompressor* d) {
    if (!d) return;
    while (void* job = take_back_oldest(d->pool)) delete static_cast<decompress_job*>(job);
    end_chunk_pool(d->pool);
    XXH3_freeState(d->whole);
    delete d;
}

status_code push_to_decompressor(stream_decompressor* decompressor, const uint8_t* data, size_t size) {
    stream_decompressor& d = *decompressor;
    while (size > 0 && d.status == status_ok) {
        // A `break` in the cases leaves only the switch. The loop then ends by its own condition,
        // because the input is used up or an error is set.
        switch (d.state) {
            case after_end:
            case at_stream_header:
                // The next header is begun only when another byte arrives, so input that stops
                // right after an end mark stays in `after_end` and finishes well.
                if (d.state == after_end) {
                    d.state = at_stream_header;
                    d.record_have = 0;
                    d.record_offset = d.input_offset;
                }
                if (!fill_record(d, data, size, stream_header_size)) break;
                if (!read_header(d)) break;
                d.state = at_record;
                d.record_have = 0;
                d.record_offset = d.input_offset;
                break;
            case at_record: {
                // The first byte tells which record this is, and so how many bytes it takes;
                // asking for a fixed length could swallow bytes of what follows.
                if (!fill_record(d, data, size, 1)) break;
                const uint8_t kind = d.record[0];
                if (kind != record_chunk && kind != record_end) {
                    fail_at_record(d, status_damaged, "the stream is damaged: a record of unknown kind " + std::to_string(kind) +
                                                " at byte " + std::to_string(d.record_offset) + " of the input");
                    break;
                }
                if (!fill_record(d, data, size, kind == record_chunk ? chunk_header_size : end_mark_size)) break;
                if (kind == record_end) {
                    if (read_end(d)) d.state = after_end;
                    break;
                }
                if (!read_chunk(d)) break;
                d.state = in_body;
                break;
            }
            case in_body: {
                decompress_job& job = *d.reading;
                // Takes no more than the body lacks: with 600 of 1000 bytes in, a push of 700
                // gives 400 here and leaves 300 for the next record.
                const size_t take = std::min(size, size_t(job.header.body_size) - job.body.size());
                try {
                    job.body.insert(job.body.end(), data, data + take);
                } catch (...) {
                    fail(d, status_out_of_memory, "memory for a chunk could not be had");
                    break;
                }
                data += take;
                size -= take;
                d.input_offset += take;
                break;
            }
        }
        // Tested after the switch, so that a chunk with an empty body is handed over right after
        // its header, without waiting for another byte.
        if (d.state == in_body && d.status == status_ok && d.reading->body.size() == d.reading->header.body_size) {
            if (!hand_over(d)) break;
            d.state = at_record;
            d.record_have = 0;
            d.record_offset = d.input_offset;
        }
    }
    return d.status;
}

status_code finish_decompressing(stream_decompressor* decompressor) {
    stream_decompressor& d = *decompressor;
    if (d.status != status_ok) return d.status;
    // Done before the state is judged, so that damage in an earlier chunk is reported first and
    // `raw_written` in the message below is final.
    if (!take_back_all(d)) return d.status;
    if (d.state == after_end) return d.status;
    if (d.input_offset == 0) return fail(d, status_unsupported, "not a qex stream (the input is empty)");
    // Only an incomplete first header gets here, as a full one would have been read already. If
    // its few bytes do not fit the magic, the input is called foreign and not cut short.
    if (d.state == at_stream_header && d.record_have > 0 && !has_stream_magic(d.record, d.record_have) &&
        d.record_offset == 0) {
        return fail(d, status_unsupported, "not a qex stream (no stream magic)");
    }
    return fail(d, status_damaged,
                "the stream is cut short: it ends after " + std::to_string(d.raw_written) +
                    " bytes of its contents, before its end mark");
}

const char* decompressor_message(const stream_decompressor* d) { return d->message.c_str(); }

stream_counts decompressor_counts(const stream_decompressor* d) { return d->counts; }
