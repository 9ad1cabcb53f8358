/*
 * Turns the fixed-size records of a qex stream into bytes and back. The writers of chunk headers
 * and end marks fill bytes 0 to 27 first, then store a check over them in the last four; their
 * readers compare that check before they take a field. Reading a chunk header also needs the
 * stream header read earlier, since its chunk_log2 bounds the lengths a chunk may state.
 */
#include "stream/stream_format.h"

#include <cstring>
#include <xxhash.h>

#include "container/container_format.h"
#include "compact/compact_file.h"

static_assert(stream_magic[3] != compact_magic[3], "a stream must never read as a compact file");

namespace {

// The check a record ends with: the low half of the XXH3-64 of what stands
// before it.
uint32_t record_check(const uint8_t* record, size_t size) { return uint32_t(stream_checksum(record, size)); }


}  // namespace

uint64_t stream_checksum(const uint8_t* data, size_t size) { return XXH3_64bits(data, size); }

bool has_stream_magic(const uint8_t* data, size_t size) {
    // The size is tested first, so that memcmp does not read past an input shorter than four
    // bytes.
    return size >= sizeof stream_magic && std::memcmp(data, stream_magic, sizeof stream_magic) == 0;
}

void write_stream_header(uint8_t* out, int32_t chunk_log2) {
    std::memcpy(out, stream_magic, sizeof stream_magic);
    out[4] = stream_format_version;
    out[5] = 0;
    // Only the low byte is kept; the caller passes 10 to 30, the range read_stream_header accepts.
    out[6] = uint8_t(chunk_log2);
    out[7] = 0;
}

status read_stream_header(const uint8_t* in, size_t size, stream_header& header) {
    // The magic is tested before the length: four to seven bytes that start with it are reported
    // as cut short, other input as no qex stream.
    if (!has_stream_magic(in, size)) return failure(status_damaged, "not a qex stream (no stream magic)");
    if (size < stream_header_size) return failure(status_damaged, "the stream is cut short inside its header");
    header.version = in[4];
    header.flags = in[5];
    header.chunk_log2 = in[6];
    if (header.version != stream_format_version) {
        return failure(status_unsupported, "a qex stream of a format version this qex does not read");
    }
    if (header.flags != 0) return failure(status_unsupported, "a qex stream with flags this qex does not know");
    if (header.chunk_log2 < 10 || header.chunk_log2 > largest_chunk_log2 || in[7] != 0) {
        return failure(status_damaged, "the stream header is damaged (chunk size out of range)");
    }
    return status_success;
}

void write_chunk_header(uint8_t* out, const chunk_header& header) {
    out[0] = record_chunk;
    out[1] = 0;
    put_u16_le(out + 2, header.jpeg_count);
    put_u32_le(out + 4, header.raw_size);
    put_u32_le(out + 8, header.body_size);
    put_u64_le(out + 12, header.raw_hash);
    put_u64_le(out + 20, header.body_hash);
    put_u32_le(out + 28, record_check(out, 28));
}

status read_chunk_header(const uint8_t* in, stream_header limits, chunk_header& header) {
    // The caller supplies all 32 bytes, as no size is passed to test. The fields are filled once
    // the check matches, so a range failure below leaves the refused values in them.
    if (in[0] != record_chunk || in[1] != 0 || get_u32_le(in + 28) != record_check(in, 28)) {
        return failure(status_damaged, "the chunk header is damaged");
    }
    header.jpeg_count = get_u16_le(in + 2);
    header.raw_size = get_u32_le(in + 4);
    header.body_size = get_u32_le(in + 8);
    header.raw_hash = get_u64_le(in + 12);
    header.body_hash = get_u64_le(in + 20);
    const uint64_t largest = uint64_t(1) << limits.chunk_log2;
    // A body holds its table, the frame's length and at most the raw bytes
    // with the overhead of zstd and of the compact files (each is kept only
    // when it is smaller than its JPEG file).
    const uint64_t largest_body = largest + largest / 64 + (1 << 16) + uint64_t(header.jpeg_count) * jpeg_entry_size;
    // With chunk_log2 10 and two JPEG files, raw_size may reach 1024 and body_size 1024 + 16 +
    // 65536 + 24 = 66600.
    if (header.raw_size > largest) return failure(status_damaged, "the chunk states more bytes than the stream allows");
    // The lower bound is the table and the frame's length, so an accepted body_size is at least 4
    // and survey_chunk can subtract 1 from it.
    if (header.body_size > largest_body || header.body_size < 4 + header.jpeg_count * jpeg_entry_size) {
        return failure(status_damaged, "the chunk's body length is out of range");
    }
    return status_success;
}

void write_end_mark(uint8_t* out, const end_mark& mark) {
    out[0] = record_end;
    out[1] = out[2] = out[3] = 0;
    put_u32_le(out + 4, mark.chunk_count);
    put_u64_le(out + 8, mark.total_size);
    put_u64_le(out + 16, mark.total_hash);
    // These zeros lie under the check, so they are written before it.
    put_u32_le(out + 24, 0);
    put_u32_le(out + 28, record_check(out, 28));
}

status read_end_mark(const uint8_t* in, end_mark& mark) {
    if (in[0] != record_end || in[1] != 0 || in[2] != 0 || in[3] != 0 || get_u32_le(in + 24) != 0 ||
        get_u32_le(in + 28) != record_check(in, 28)) {
        return failure(status_damaged, "the end mark is damaged");
    }
    mark.chunk_count = get_u32_le(in + 4);
    mark.total_size = get_u64_le(in + 8);
    mark.total_hash = get_u64_le(in + 16);
    return status_success;
}

void write_jpeg_entry(uint8_t* out, const jpeg_entry& entry) {
    put_u32_le(out, entry.gap_before);
    put_u32_le(out + 4, entry.jpeg_size);
    put_u32_le(out + 8, entry.packed_size);
}

// The repeat bit stays in packed_size: 2^31 + 2 names JPEG file 2, so a caller tests repeat_mark
// before it takes the value as a length.
jpeg_entry read_jpeg_entry(const uint8_t* in) {
    return jpeg_entry{get_u32_le(in), get_u32_le(in + 4), get_u32_le(in + 8)};
}
