/*
 * Surveys or test-decompresses a qex stream held in memory or in an open file, and puts the
 * results into words. item.file_open picks the source: item.data when false, item.file.fd when
 * true. survey_item and check_stream_item both take the thread's library context, run the library
 * over the bytes and return false with a message in problem. Their file reads go through
 * read_item_at, which uses explicit offsets and so does not depend on the descriptor's current
 * position.
 */
#include "qex/stream_items.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "qex/file_runner.h"
#include "qex/library_calls.h"

namespace {

constexpr size_t read_piece = size_t(1) << 20;

// Reads up to `size` bytes at `offset` of the item's stream.
bool read_item_at(const inspected_item& item, uint64_t offset, uint8_t* out, size_t size, size_t& got) {
    got = 0;
    if (!item.file_open) {
        if (offset < item.data.size()) got = std::min<size_t>(size, item.data.size() - size_t(offset));
        if (got) std::memcpy(out, item.data.data() + offset, got);
        return true;
    }
    // pread may return less than asked, so it is repeated until the piece is full or the file
    // ends; an interrupted call is tried again.
    while (got < size) {
        const ssize_t n = ::pread(item.file.fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

int read_for_survey(void* user, uint64_t offset, void* out, size_t size, size_t* got) {
    return read_item_at(*static_cast<const inspected_item*>(user), offset, static_cast<uint8_t*>(out), size, *got) ? 0
                                                                                                                : 1;
}

// The decompressed bytes are dropped and their number is added to the total behind user; 0 tells
// the library to go on.
int count_bytes(void* user, const void* /*bytes*/, size_t count) {
    *static_cast<uint64_t*>(user) += count;
    return 0;
}

std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool survey_item(const inspected_item& item, int32_t threads, qex_stream_survey& survey, std::string& problem) {
    survey = qex_stream_survey{};
    qex_context* context = thread_context(default_library_settings, threads);
    if (!context) {
        problem = no_context_words;
        return false;
    }
    // The const_cast is there because the callback's argument is a plain void pointer;
    // read_for_survey casts it back to const and changes nothing.
    const int status =
        item.file_open
            ? qex_survey_stream_from(context, read_for_survey, const_cast<inspected_item*>(&item), &survey)
            : qex_survey_stream(context, item.data.data(), item.data.size(), &survey);
    if (status == QEX_OK) return true;
    problem = qex_error_message(context);
    return false;
}

bool check_stream_item(const inspected_item& item, int32_t threads, size_t memory, uint64_t& raw,
                       std::string& problem) {
    // count_bytes adds to raw, so it has to start at 0. After a failure it holds what was
    // decompressed up to then.
    raw = 0;
    qex_context* context = thread_context(default_library_settings, threads);
    if (!context) {
        problem = no_context_words;
        return false;
    }
    qex_set_parameter(context, QEX_PARAM_STREAM_MEMORY, int64_t(memory));
    qex_stream* stream = qex_start_decompressing(context, count_bytes, &raw);
    if (!stream) {
        problem = "memory or threads for decompressing could not be had";
        return false;
    }
    std::vector<uint8_t> piece(item.file_open ? read_piece : 0);
    int status = QEX_OK;
    if (!item.file_open) {
        status = qex_stream_push(stream, item.data.data(), item.data.size());
    } else {
        for (uint64_t offset = 0; status == QEX_OK;) {
            size_t got = 0;
            if (!read_item_at(item, offset, piece.data(), piece.size(), got)) {
                problem = std::strerror(errno);
                qex_free_stream(stream);
                return false;
            }
            if (got == 0) break;
            offset += got;
            status = qex_stream_push(stream, piece.data(), got);
        }
    }
    if (status == QEX_OK) status = qex_stream_finish(stream);
    // The message is asked of the stream, so this has to come before freeing it.
    if (status != QEX_OK) problem = qex_stream_error_message(stream);
    qex_free_stream(stream);
    return status == QEX_OK;
}

// A failed fstat gives 0, the same as an empty file.
uint64_t stream_item_size(const inspected_item& item) {
    struct stat info;
    if (!item.file_open) return item.data.size();
    return ::fstat(item.file.fd, &info) == 0 ? uint64_t(info.st_size) : 0;
}

size_t stream_check_memory() {
    int64_t least = 0;
    int64_t most = 0;
    qex_parameter_bounds(QEX_PARAM_STREAM_MEMORY, &least, &most);
    // The library's lower bound wins over a smaller budget: with a bound of 8, a default of 100
    // and a budget of 4, min gives 4 and max raises it to 8, while a budget of 50 stays 50.
    return std::max(size_t(least), std::min(size_t(QEX_STREAM_MEMORY_DEFAULT), file_memory_budget()));
}

// The stream count appears only when there is more than one, so a single stream of 3 chunks reads
// "3 chunks".
std::string chunk_words(const qex_stream_survey& survey) {
    return (survey.streams > 1 ? counted(survey.streams, "stream", "streams") + ", " : "") +
           counted(survey.chunks, "chunk", "chunks");
}

std::string jpeg_words(const qex_stream_survey& survey) {
    if (survey.jpeg_files == 0) return "no JPEG file packed";
    return counted(survey.jpeg_files, "JPEG file", "JPEG files") + " packed" +
           (survey.jpeg_repeats ? " (" + std::to_string(survey.jpeg_repeats) + " repeated)" : "");
}
