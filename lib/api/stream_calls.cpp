// The stream calls of include/qex.h over the stream coders
// (stream/stream_compressor.h, stream/stream_decompressor.h).
#include <new>
#include <string>

#include "api/api_context.h"
#include "qex.h"
#include "stream/stream_compressor.h"
#include "stream/stream_decompressor.h"
#include "stream/stream_format.h"

// Once start succeeds, exactly one of compressor and decompressor is set, and the calls below
// choose their side by testing compressor. The sink given to the coder holds this object's
// address, so a stream must not be moved or copied while its coder lives.
struct qex_stream {
    qex_write_function write;
    void* user;
    stream_compressor* compressor;  // one of the two
    stream_decompressor* decompressor;
    bool stopped;  // the write function asked to stop
    std::string error;
};

namespace {

// Adapts the caller's write function to the sink: a nonzero return becomes false for the coder.
bool write_through(void* context, const uint8_t* data, size_t size) {
    qex_stream& stream = *static_cast<qex_stream*>(context);
    if (stream.write(stream.user, data, size) != 0) {
        // Nothing clears this flag, so each later failure on the stream is also reported as a
        // stopped write.
        stream.stopped = true;
        return false;
    }
    return true;
}

stream_settings settings_of(const qex_context& context) {
    stream_settings settings;
    // no_new_threads wins over the thread count: a context set to 8 threads with the flag on still
    // gives the coder 1.
    settings.threads = context.settings.no_new_threads ? 1 : context.settings.threads;
    settings.compact_level = context.settings.level;
    settings.memory = context.settings.stream_memory;
    return settings;
}

qex_stream* start(const qex_context* context, qex_write_function write, void* user, bool compress) {
    if (!context || !write) return nullptr;
    // The nothrow form turns a failed allocation of the object into a null result for the C
    // caller. The initialisers follow the order of the fields, so reordering the struct means
    // changing this line too.
    qex_stream* stream = new (std::nothrow) qex_stream{write, user, nullptr, nullptr, false, {}};
    if (!stream) return nullptr;
    const stream_sink sink{write_through, stream};
    if (compress) {
        stream->compressor = start_stream_compressor(settings_of(*context), sink);
    } else {
        stream->decompressor = start_stream_decompressor(settings_of(*context), sink);
    }
    // The caller gets no handle when the coder did not start, so the object has to be freed here.
    if (!stream->compressor && !stream->decompressor) {
        delete stream;
        return nullptr;
    }
    return stream;
}

// Turns a coder's status into a public code and keeps its message in the stream. Success returns
// before error is touched, so the message of an earlier failure stays readable.
int status_of(qex_stream& stream, status_code code) {
    if (code == status_ok) return QEX_OK;
    stream.error = stream.compressor ? compressor_message(stream.compressor) : decompressor_message(stream.decompressor);
    // Tested before the switch, so a stop asked for by the caller gives QEX_ERROR_WRITE whatever
    // code the coder made of it.
    if (stream.stopped) {
        stream.error = "the write function stopped the stream";
        return QEX_ERROR_WRITE;
    }
    switch (code) {
        case status_unsupported: return QEX_ERROR_NOT_PACKED;
        case status_too_large: return QEX_ERROR_TOO_LARGE;
        case status_out_of_memory: return QEX_ERROR_OUT_OF_MEMORY;
        case status_invalid_argument: return QEX_ERROR_ARGUMENT;
        case status_io: return QEX_ERROR_WRITE;
        default: return QEX_ERROR_DAMAGED;
    }
}

}  // namespace

extern "C" {

qex_stream* qex_start_compressing(const qex_context* context, qex_write_function write, void* user) {
    return start(context, write, user, true);
}

qex_stream* qex_start_decompressing(const qex_context* context, qex_write_function write, void* user) {
    return start(context, write, user, false);
}

int qex_stream_push(qex_stream* stream, const void* data, size_t size) {
    // Null data is accepted with size 0 and reaches the coder as an empty push.
    if (!stream || (!data && size)) return QEX_ERROR_ARGUMENT;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return status_of(*stream, stream->compressor ? push_to_compressor(stream->compressor, bytes, size)
                                                 : push_to_decompressor(stream->decompressor, bytes, size));
}

int qex_stream_finish(qex_stream* stream) {
    if (!stream) return QEX_ERROR_ARGUMENT;
    return status_of(*stream, stream->compressor ? finish_compressing(stream->compressor)
                                                 : finish_decompressing(stream->decompressor));
}

int qex_is_stream(const void* data, size_t size) {
    return data && has_stream_magic(static_cast<const uint8_t*>(data), size) ? 1 : 0;
}

// The pointer refers to the stream's own string: it holds until a later failure replaces the
// message or the stream is freed.
const char* qex_stream_error_message(const qex_stream* stream) { return stream ? stream->error.c_str() : ""; }

int qex_stream_sizes(const qex_stream* stream, uint64_t* taken, uint64_t* given) {
    if (!stream || !taken || !given) return QEX_ERROR_ARGUMENT;
    // Raw bytes are what a compressor takes in but what a decompressor gives out, so the counter
    // behind given depends on the side. For a decompressor, taken is set to 0.
    const stream_counts counts =
        stream->compressor ? compressor_counts(stream->compressor) : decompressor_counts(stream->decompressor);
    *taken = stream->compressor ? counts.raw_bytes : 0;
    *given = stream->compressor ? counts.coded_bytes : counts.raw_bytes;
    return QEX_OK;
}

void qex_free_stream(qex_stream* stream) {
    if (!stream) return;
    // The coder ends before the stream is deleted, because its sink still points at the stream.
    // Freeing does not finish the stream: that takes an earlier qex_stream_finish.
    if (stream->compressor) end_stream_compressor(stream->compressor);
    if (stream->decompressor) end_stream_decompressor(stream->decompressor);
    delete stream;
}

}  // extern "C"
