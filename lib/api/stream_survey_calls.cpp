// qex_survey_stream and qex_survey_stream_from of include/qex.h over the
// reader of a stream's records (stream/stream_survey.h).
#include <algorithm>
#include <cstring>
#include <string>

#include "api/api_context.h"
#include "qex.h"
#include "stream/stream_settings.h"
#include "stream/stream_survey.h"

// Stops the build when the public constant and the coders' own default drift apart.
static_assert(QEX_STREAM_MEMORY_DEFAULT == default_stream_memory, "qex.h states the stream coders' default memory");

namespace {

struct memory_input {
    const uint8_t* data;
    size_t size;
};

// Reading at or past the end is no failure: it returns true with got at 0. With 10 bytes held,
// asking for 4 at offset 8 gives 2.
bool read_memory(void* context, uint64_t offset, uint8_t* out, size_t size, size_t& got) {
    const memory_input& input = *static_cast<const memory_input*>(context);
    // The subtraction runs only when offset is below the size, so it cannot wrap and the cast
    // loses nothing.
    got = offset < input.size ? std::min<size_t>(size, input.size - size_t(offset)) : 0;
    if (got) std::memcpy(out, input.data + offset, got);
    return true;
}

struct caller_input {
    qex_read_function read;
    void* user;
};

bool read_through_caller(void* context, uint64_t offset, uint8_t* out, size_t size, size_t& got) {
    const caller_input& input = *static_cast<const caller_input*>(context);
    // Cleared first, so a read function that leaves the count alone counts as having read nothing.
    got = 0;
    if (input.read(input.user, offset, out, size, &got) != 0) return false;
    // A count above the request would claim bytes that out never had room for.
    got = std::min(got, size);
    return true;
}

// Here status_io means that reading the input failed, whereas the stream calls report it as a
// write error.
int status_of(status_code code) {
    switch (code) {
        case status_ok: return QEX_OK;
        case status_unsupported: return QEX_ERROR_NOT_PACKED;
        case status_io: return QEX_ERROR_READ;
        default: return QEX_ERROR_DAMAGED;
    }
}

// Fills the record on failure too, with the counts found so far; only stream_size is then forced
// to 0.
int survey(qex_context& context, survey_reader reader, qex_stream_survey& out) {
    stream_survey found;
    std::string problem;
    const bool ok = survey_stream(reader, found, problem);
    // Clearing the whole record leaves the failure fields at zero after a good survey.
    out = qex_stream_survey{};
    out.stream_size = ok ? found.coded_size : 0;
    out.contents_size = found.raw_size;
    out.streams = found.streams;
    out.format_version = int(found.version);
    // The limit is stored as a power of two: a chunk_log2 of 20 gives 1048576. Without any stream
    // the result is 0, not the 1 that a shift by zero would give.
    out.chunk_size_limit = found.streams ? uint64_t(1) << found.chunk_log2 : 0;
    out.chunks = found.chunks;
    out.largest_chunk = found.largest_chunk;
    // Repeats are counted apart in found but included here: 3 files and 2 repeats give 5.
    out.jpeg_files = found.jpeg_files + found.jpeg_repeats;
    out.jpeg_repeats = found.jpeg_repeats;
    out.jpeg_bytes = found.jpeg_bytes;
    out.jpeg_packed_bytes = found.jpeg_packed_bytes;
    if (!ok) {
        out.cut_short = found.failure.cut_short ? 1 : 0;
        out.problem_chunk = found.failure.chunk;
        out.problem_offset = found.failure.offset;
        fail(context, status_of(found.failure.code), std::move(problem));
    }
    // Borrowed from the context's string, so it is valid only while that string is unchanged and
    // the context lives.
    out.problem = context.error.c_str();
    return ok ? QEX_OK : status_of(found.failure.code);
}

}  // namespace

extern "C" {

int qex_survey_stream(qex_context* context, const void* data, size_t size, qex_stream_survey* survey_record) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!survey_record || (!data && size)) {
        return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the bytes or the record");
    }
    memory_input input{static_cast<const uint8_t*>(data), data ? size : 0};
    return survey(*context, survey_reader{read_memory, &input}, *survey_record);
}

int qex_survey_stream_from(qex_context* context, qex_read_function read, void* user,
                           qex_stream_survey* survey_record) {
    if (!context) return QEX_ERROR_ARGUMENT;
    enter_context(*context);
    if (!read || !survey_record) return fail(*context, QEX_ERROR_ARGUMENT, "a null pointer for the read function or the record");
    // The reader points at this local, which is enough because survey is done with it before
    // returning.
    caller_input input{read, user};
    return survey(*context, survey_reader{read_through_caller, &input}, *survey_record);
}

}  // extern "C"
