/*
 * Lays out a container in a buffer that the caller allocates, with size functions that say
 * beforehand how much room is needed. write_container_front writes the fixed parts and hands back
 * the places where the caller fills in the header and the coefficients. write_container_tail goes
 * on from places.tail, and write_recorded_facts can continue from the pointer it returns. None of
 * the writers checks the room, so a change to what one of them writes needs the same change in its
 * size function.
 */
#include "container/container_writer.h"

#include <cstring>

#include "container/container_format.h"

namespace {

uint8_t* put_tag(uint8_t* p, const char* tag) {
    std::memcpy(p, tag, container_tag_size);
    return p + container_tag_size;
}

// A tag, a 32-bit length and room for `length` bytes; returns that room.
uint8_t* put_block_start(uint8_t* p, const char* tag, size_t length) {
    p = put_tag(p, tag);
    put_u32_le(p, uint32_t(length));
    return p + 4;
}

// Counts a prefix for each piece plus its bytes, so two pieces of 2 and 5 bytes take two prefixes
// and 7 bytes. It serves both the size calculation and the block's stored length, which keeps the
// two equal.
size_t pieces_size(const std::vector<container_piece>& pieces) {
    size_t size = 0;
    for (const container_piece& piece : pieces) size += piece_prefix_size + piece.size;
    return size;
}

uint8_t* put_pieces(uint8_t* q, const char* tag, const std::vector<container_piece>& pieces) {
    // An empty list leaves no block at all, not even a tag, which recorded_facts_size relies on
    // when it adds nothing for it.
    if (pieces.empty()) return q;
    q = put_block_start(q, tag, pieces_size(pieces));
    for (const container_piece& piece : pieces) {
        put_u32_le(q, piece.index);
        put_u32_le(q + 4, uint32_t(piece.size));
        q += piece_prefix_size;
        // The guard matters because memcpy must not be given a null pointer even for zero bytes,
        // and an empty piece may have one.
        if (piece.size) std::memcpy(q, piece.bytes, piece.size);
        q += piece.size;
    }
    return q;
}

}  // namespace

size_t container_front_size(size_t header_size, const jpeg_frame& frame) {
    size_t size = container_prefix_size + header_size;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        // Tag, index byte and 128 bytes per block: a component of 10 blocks takes 3 + 1 + 1280 =
        // 1284 bytes.
        size += container_tag_size + 1 + 128 * size_t(frame.components[c].block_count);
    }
    // The padding tag and its byte are counted here although write_container_tail writes them,
    // which is why container_tail_bound leaves them out.
    return size + container_tag_size + 1;
}

// An upper bound, since the restart block is written only if some scan has extra markers. With 5
// scans and 20 trailing bytes it gives 12 + 27 = 39, while a container without extra markers uses
// just 27 of them.
size_t container_tail_bound(size_t scan_count, size_t trailing_size) {
    size_t bound = 0;
    if (scan_count) bound += container_tag_size + 4 + scan_count;
    if (trailing_size) bound += container_tag_size + 4 + trailing_size;
    return bound;
}

void write_container_front(uint8_t* out, size_t header_size, const jpeg_frame& frame, container_places& places) {
    uint8_t* q = out;
    *q++ = container_signature[0];
    *q++ = container_signature[1];
    *q++ = container_version;
    // Only the tag and length are written; the caller has to copy the header bytes to this place,
    // and likewise the coefficients to places.arrays.
    places.header = put_block_start(q, tag_header, header_size);
    q = places.header + header_size;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        q = put_tag(q, tag_component);
        *q++ = uint8_t(c);
        // The size of one array, not of the whole component: array k starts at arrays[c] + k ×
        // array_bytes[c], and the 64 of them are skipped below.
        places.array_bytes[c] = 2 * size_t(frame.components[c].block_count);
        places.arrays[c] = q;
        q += 64 * places.array_bytes[c];
    }
    places.tail = q;
}

uint8_t* write_container_tail(uint8_t* tail, int32_t padding_bit, const int32_t* extra_restart_markers,
                              size_t scan_count, const uint8_t* trailing, size_t trailing_size) {
    uint8_t* q = put_tag(tail, tag_padding);
    *q++ = uint8_t(padding_bit < 0 ? 1 : padding_bit);
    bool any_extra = false;
    // One scan with extra markers is enough to write the block, which then has a byte for each
    // scan, zeros included, so that a byte's position gives the scan.
    for (size_t s = 0; s < scan_count; ++s) any_extra = any_extra || extra_restart_markers[s] > 0;
    if (any_extra) {
        q = put_block_start(q, tag_extra_restarts, scan_count);
        for (size_t s = 0; s < scan_count; ++s) *q++ = uint8_t(extra_restart_markers[s]);
    }
    if (trailing_size) {
        q = put_block_start(q, tag_trailing, trailing_size);
        std::memcpy(q, trailing, trailing_size);
        q += trailing_size;
    }
    return q;
}

// Uses the same conditions as write_recorded_facts, and the result is exact, not a bound.
size_t recorded_facts_size(const recorded_facts& facts) {
    constexpr size_t block_start = container_tag_size + 4;
    size_t size = 0;
    if (facts.eob_rule) size += block_start + 1;
    if (!facts.gaps.empty()) size += block_start + pieces_size(facts.gaps);
    if (!facts.raw_scans.empty()) size += block_start + pieces_size(facts.raw_scans);
    if (facts.has_cut) size += block_start + cut_prefix_size + facts.cut.tail_size;
    return size;
}

uint8_t* write_recorded_facts(uint8_t* out, const recorded_facts& facts) {
    uint8_t* q = out;
    if (facts.eob_rule) {
        q = put_block_start(q, tag_eob_rule, 1);
        *q++ = facts.eob_rule;
    }
    q = put_pieces(q, tag_gaps, facts.gaps);
    q = put_pieces(q, tag_raw_scans, facts.raw_scans);
    // has_cut decides, not the tail's size, because the two numbers must be stored even when the
    // tail is empty.
    if (facts.has_cut) {
        q = put_block_start(q, tag_cut, cut_prefix_size + facts.cut.tail_size);
        put_u32_le(q, facts.cut.units);
        put_u32_le(q + 4, facts.cut.kept);
        q += cut_prefix_size;
        if (facts.cut.tail_size) std::memcpy(q, facts.cut.tail, facts.cut.tail_size);
        q += facts.cut.tail_size;
    }
    return q;
}

// The prefix covers the signature, version, tag and length, and nothing follows the file, so the
// size is exact.
size_t whole_file_container_size(size_t size) { return container_prefix_size + size; }

uint8_t* write_whole_file_container(uint8_t* out, const uint8_t* file, size_t size) {
    uint8_t* q = out;
    *q++ = container_signature[0];
    *q++ = container_signature[1];
    *q++ = container_version;
    q = put_block_start(q, tag_whole_file, size);
    if (size) std::memcpy(q, file, size);
    return q + size;
}
