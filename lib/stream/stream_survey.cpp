#include "stream/stream_survey.h"

#include <algorithm>
#include <vector>

#include "stream/stream_format.h"

namespace {

// The input's bytes at an offset: false, with the problem, when it cannot
// be read or has fewer than `size` bytes there.
bool read_exactly(survey_reader reader, uint64_t offset, uint8_t* out, size_t size, const std::string& what,
                  std::string& problem) {
    size_t got = 0;
    if (!reader.read_at(reader.context, offset, out, size, got)) {
        problem = "the input could not be read";
        return false;
    }
    if (got == size) return true;
    problem = "the stream is cut short " + what + " (the input ends before byte " + std::to_string(offset + size) + ")";
    return false;
}

// One chunk at `offset`, its header in `record`: its table counted; the
// offset after its body.
bool survey_chunk(survey_reader reader, const stream_header& header, const uint8_t* record, uint64_t& offset,
                  stream_survey& survey, std::string& problem) {
    const std::string name = "chunk " + std::to_string(survey.chunks + 1);
    const char* reason = "";
    chunk_header chunk;
    if (!read_chunk_header(record, header, chunk, &reason)) {
        problem = name + " of the stream (at byte " + std::to_string(offset) + " of the input): " + reason;
        return false;
    }
    const uint64_t body = offset + chunk_header_size;
    std::vector<uint8_t> table(size_t(chunk.jpeg_count) * jpeg_entry_size);
    if (!read_exactly(reader, body, table.data(), table.size(), "inside " + name, problem)) return false;
    uint64_t jpeg_bytes = 0;
    for (size_t i = 0; i < chunk.jpeg_count; ++i) {
        const jpeg_entry entry = read_jpeg_entry(table.data() + i * jpeg_entry_size);
        jpeg_bytes += entry.jpeg_size;
        if (entry.packed_size & repeat_mark) {
            ++survey.jpeg_repeats;
        } else {
            ++survey.jpeg_files;
            survey.jpeg_packed_bytes += entry.packed_size;
        }
    }
    if (jpeg_bytes > chunk.raw_size) {
        problem = name + " of the stream (at byte " + std::to_string(offset) +
                  " of the input): its JPEG table states more bytes than the chunk has";
        return false;
    }
    // The body's last byte is there, else the stream is cut inside it.
    uint8_t last = 0;
    if (!read_exactly(reader, body + chunk.body_size - 1, &last, 1, "inside " + name, problem)) return false;
    survey.jpeg_bytes += jpeg_bytes;
    survey.raw_size += chunk.raw_size;
    survey.largest_chunk = std::max<uint64_t>(survey.largest_chunk, chunk.raw_size);
    ++survey.chunks;
    offset = body + chunk.body_size;
    return true;
}

}  // namespace

bool survey_stream(survey_reader reader, stream_survey& survey, std::string& problem) {
    survey = stream_survey{};
    uint64_t offset = 0;
    uint8_t record[std::max(chunk_header_size, end_mark_size)];
    while (true) {
        size_t got = 0;
        if (!reader.read_at(reader.context, offset, record, stream_header_size, got)) {
            problem = "the input could not be read";
            return false;
        }
        if (got == 0 && survey.streams > 0) break;
        stream_header header;
        const char* reason = "";
        if (!read_stream_header(record, got, header, &reason)) {
            problem = survey.streams == 0 ? std::string(reason)
                                          : "after the end of a stream, bytes that do not start another (" +
                                                std::string(reason) + ", at byte " + std::to_string(offset) + ")";
            return false;
        }
        if (survey.streams == 0) survey.version = header.version;
        survey.chunk_log2 = std::max(survey.chunk_log2, header.chunk_log2);
        offset += stream_header_size;
        const uint64_t chunks_before = survey.chunks;
        const uint64_t raw_before = survey.raw_size;
        while (true) {
            const std::string after = "after chunk " + std::to_string(survey.chunks) + ", before its end mark";
            if (!read_exactly(reader, offset, record, 1, after, problem)) return false;
            if (record[0] == record_chunk) {
                if (!read_exactly(reader, offset, record, chunk_header_size, after, problem) ||
                    !survey_chunk(reader, header, record, offset, survey, problem)) {
                    return false;
                }
                continue;
            }
            if (record[0] != record_end) {
                problem = "the stream is damaged: a record of unknown kind " + std::to_string(record[0]) + " at byte " +
                          std::to_string(offset) + " of the input";
                return false;
            }
            if (!read_exactly(reader, offset, record, end_mark_size, "inside its end mark", problem)) return false;
            end_mark mark;
            if (!read_end_mark(record, mark, &reason)) {
                problem = std::string(reason) + " (at byte " + std::to_string(offset) + " of the input)";
                return false;
            }
            if (mark.chunk_count != survey.chunks - chunks_before || mark.total_size != survey.raw_size - raw_before) {
                problem = "the stream's end mark states " + std::to_string(mark.chunk_count) + " chunks and " +
                          std::to_string(mark.total_size) + " bytes; the stream has " +
                          std::to_string(survey.chunks - chunks_before) + " chunks and " +
                          std::to_string(survey.raw_size - raw_before) + " bytes";
                return false;
            }
            offset += end_mark_size;
            ++survey.streams;
            break;
        }
    }
    survey.coded_size = offset;
    return true;
}
