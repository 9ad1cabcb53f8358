/*
 * Walks the records of one or more concatenated qex streams through the caller's read function and
 * adds up what they state. The outer loop takes one stream per turn, the inner one its records,
 * and a shared offset moves past a record only after it has been accepted. Of a chunk's body just
 * the JPEG table and the last byte are read, so the hashes of raw and body bytes are not compared.
 * Failures go through one helper that stores the code and place in the survey and the sentence in
 * the caller's string.
 */
#include "stream/stream_survey.h"

#include <algorithm>
#include <vector>

#include "stream/stream_format.h"

namespace {

// The record a survey reads: its chunk (0 for none) and its first byte.
struct record_place {
    uint64_t chunk;
    uint64_t offset;
};

// Returns false in every case, so that a caller can report and leave in one return statement.
bool fail(stream_survey& survey, status_code code, bool cut_short, record_place at, std::string words,
          std::string& problem) {
    survey.failure = {code, cut_short, at.chunk, at.offset};
    problem = std::move(words);
    return false;
}

// The input's bytes at an offset of the record `at`: false, with the
// problem, when it cannot be read or has fewer than `size` bytes there.
bool read_exactly(survey_reader reader, record_place at, uint64_t offset, uint8_t* out, size_t size,
                  const std::string& what, stream_survey& survey, std::string& problem) {
    size_t got = 0;
    if (!reader.read_at(reader.context, offset, out, size, got)) {
        return fail(survey, status_io, false, at, "the input could not be read", problem);
    }
    // A request for zero bytes succeeds here with got still 0, which a chunk without JPEG files
    // relies on for its empty table.
    if (got == size) return true;
    return fail(survey, status_damaged, true, at,
                "the stream is cut short " + what + " (the input ends before byte " + std::to_string(offset + size) +
                    ")",
                problem);
}

// One chunk at `offset`, its header in `record`: its table counted; the
// offset after its body.
bool survey_chunk(survey_reader reader, const stream_header& header, const uint8_t* record, uint64_t& offset,
                  stream_survey& survey, std::string& problem) {
    // The counter rises only at the end of this function, so the chunk being read is one past it.
    // The offset is still that of the chunk's header, where a failure is to point.
    const record_place at{survey.chunks + 1, offset};
    const std::string name = "chunk " + std::to_string(at.chunk);
    chunk_header chunk;
    // The limit comes from the header of the stream the chunk is in, not from the survey's largest
    // chunk_log2 over all streams.
    if (const status read = read_chunk_header(record, header, chunk); failed(read)) {
        const char* reason = read.message;
        return fail(survey, status_damaged, false, at,
                    name + " of the stream (at byte " + std::to_string(offset) + " of the input): " + reason, problem);
    }
    const uint64_t body = offset + chunk_header_size;
    // The count comes from a 16-bit field, so the table takes at most 65535 * 12 = 786420 bytes.
    std::vector<uint8_t> table(size_t(chunk.jpeg_count) * jpeg_entry_size);
    if (!read_exactly(reader, at, body, table.data(), table.size(), "inside " + name, survey, problem)) return false;
    uint64_t jpeg_bytes = 0;
    for (size_t i = 0; i < chunk.jpeg_count; ++i) {
        const jpeg_entry entry = read_jpeg_entry(table.data() + i * jpeg_entry_size);
        jpeg_bytes += entry.jpeg_size;
        // With the mark set, the low bits are an index and not a length, so they must not be added
        // to the packed bytes. The file's own length was added above in both cases.
        if (entry.packed_size & repeat_mark) {
            ++survey.jpeg_repeats;
        } else {
            ++survey.jpeg_files;
            survey.jpeg_packed_bytes += entry.packed_size;
        }
    }
    // Equality passes: a chunk of 1000 raw bytes may consist of JPEG files of 600 and 400 bytes,
    // but not of 600 and 401.
    if (jpeg_bytes > chunk.raw_size) {
        return fail(survey, status_damaged, false, at,
                    name + " of the stream (at byte " + std::to_string(offset) +
                        " of the input): its JPEG table states more bytes than the chunk has",
                    problem);
    }
    // The body's last byte is there, else the stream is cut inside it.
    uint8_t last = 0;
    // One byte read at the end shows that the whole body is there without reading it. For a header
    // at byte 8 and a body of 100 bytes, the body starts at 40, byte 139 is read and the next
    // record starts at 140.
    if (!read_exactly(reader, at, body + chunk.body_size - 1, &last, 1, "inside " + name, survey, problem)) {
        return false;
    }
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
        const record_place start{0, offset};
        size_t got = 0;
        // Read directly and not with read_exactly, because a short read is no failure in itself
        // here: the input may end after a complete stream.
        if (!reader.read_at(reader.context, offset, record, stream_header_size, got)) {
            return fail(survey, status_io, false, start, "the input could not be read", problem);
        }
        // An empty input does not stop here, as no stream has been counted yet; read_stream_header
        // then refuses it for its missing magic.
        if (got == 0 && survey.streams > 0) break;
        stream_header header;
        if (const status read = read_stream_header(record, got, header); failed(read)) {
            const char* reason = read.message;
            // True for four to seven bytes that start with the magic. With fewer, the magic itself
            // is incomplete and the input counts as no stream.
            const bool cut_short = got < stream_header_size && has_stream_magic(record, got);
            // The position decides the code, not the reader's own: a format version that is not
            // known gives status_unsupported in the first stream but status_damaged in a later
            // one.
            if (survey.streams == 0) return fail(survey, status_unsupported, cut_short, start, reason, problem);
            return fail(survey, status_damaged, cut_short, start,
                        "after the end of a stream, bytes that do not start another (" + std::string(reason) +
                            ", at byte " + std::to_string(offset) + ")",
                        problem);
        }
        if (survey.streams == 0) survey.version = header.version;
        survey.chunk_log2 = std::max(survey.chunk_log2, header.chunk_log2);
        offset += stream_header_size;
        // The survey's counters run over all streams while an end mark states those of its own.
        // After a first stream of 3 chunks, a second with 2 ends at 5, and 5 - 3 is compared with
        // its mark.
        const uint64_t chunks_before = survey.chunks;
        const uint64_t raw_before = survey.raw_size;
        while (true) {
            const record_place at{0, offset};
            const std::string after = "after chunk " + std::to_string(survey.chunks) + ", before its end mark";
            // The kind byte is read alone, since it decides how the rest is read and which place a
            // failure names. An input that ends here lacks its end mark.
            if (!read_exactly(reader, at, offset, record, 1, after, survey, problem)) return false;
            if (record[0] == record_chunk) {
                // Reads again from the kind byte on, because the record's check covers it. The
                // place now carries the chunk's number, so a header cut short is reported as that
                // chunk's.
                if (!read_exactly(reader, record_place{survey.chunks + 1, offset}, offset, record, chunk_header_size,
                                  after, survey, problem) ||
                    !survey_chunk(reader, header, record, offset, survey, problem)) {
                    return false;
                }
                continue;
            }
            // An unknown kind has no known length, so the walk cannot step over it.
            if (record[0] != record_end) {
                return fail(survey, status_damaged, false, at,
                            "the stream is damaged: a record of unknown kind " + std::to_string(record[0]) +
                                " at byte " + std::to_string(offset) + " of the input",
                            problem);
            }
            if (!read_exactly(reader, at, offset, record, end_mark_size, "inside its end mark", survey, problem)) {
                return false;
            }
            end_mark mark;
            if (const status read = read_end_mark(record, mark); failed(read)) {
                const char* reason = read.message;
                return fail(survey, status_damaged, false, at,
                            std::string(reason) + " (at byte " + std::to_string(offset) + " of the input)", problem);
            }
            // A stream without chunks passes when its mark states 0 and 0. The mark's total_hash
            // is not compared, as that would need the decoded bytes.
            if (mark.chunk_count != survey.chunks - chunks_before || mark.total_size != survey.raw_size - raw_before) {
                return fail(survey, status_damaged, false, at,
                            "the stream's end mark states " + std::to_string(mark.chunk_count) + " chunks and " +
                                std::to_string(mark.total_size) + " bytes; the stream has " +
                                std::to_string(survey.chunks - chunks_before) + " chunks and " +
                                std::to_string(survey.raw_size - raw_before) + " bytes",
                            problem);
            }
            offset += end_mark_size;
            ++survey.streams;
            break;
        }
    }
    // The loop is left only when a read at this offset gives nothing after a complete stream, so
    // the offset is the length of all the streams together.
    survey.coded_size = offset;
    return true;
}
