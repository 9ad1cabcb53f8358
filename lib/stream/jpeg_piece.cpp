/*
 * Packs one JPEG file into a compact file and rebuilds it, with buffers and helper threads kept in
 * a piece context that both directions share. Packing goes from JPEG to container to compact file,
 * and checks the result before reporting success. Unpacking tries to rebuild the JPEG straight
 * from the compact file and falls back to decoding the container. Failures return false with a
 * static text or the called function's reason.
 */
#include "stream/jpeg_piece.h"

#include <algorithm>
#include <cstring>

#include "compact/compact_file.h"
#include "compact/image_codec.h"
#include "container/container_format.h"
#include "packer/rebuild_proof.h"

namespace {

// The compact coding runs its bands on the conversion's helpers.
void join_pools(piece_context& context, int32_t threads) {
    set_conversion_threads(context.conversion, threads);
    // Set again on each call because it points into this same context, and would be stale if the
    // record had been moved.
    context.compact.pool = &context.conversion.pool;
}

bool fail(const char** reason, const char* text) {
    *reason = text;
    return false;
}

}  // namespace

// The compact context goes first, while the pool it points to still exists.
void free_piece_context(piece_context& context) {
    free_compact_context(context.compact);
    free_conversion_context(context.conversion);
    release_container_storage(context.packed);
    release_buffer(context.decoded);
}

void release_piece_memory(piece_context& context) {
    release_container_storage(context.packed);
    release_buffer(context.decoded);
    release_converted_jpeg(context.conversion);
    release_compact_memory(context.compact);
}

bool pack_jpeg_piece(piece_context& context, const uint8_t* jpeg, size_t size, int32_t level, int32_t threads,
                     std::vector<uint8_t>& packed, const char** reason) {
    join_pools(context, threads);
    size_t container_size = 0;
    pack_report report;
    if (!pack_and_prove(context.conversion, context.packed, jpeg, size, container_size, report)) {
        return fail(reason, "the packer refuses it");
    }
    const uint8_t* container = context.packed.data;
    // The length test comes first so that the tag is not read from a container shorter than its
    // prefix.
    if (container_size >= container_prefix_size && tag_is(container + 3, tag_whole_file)) {
        return fail(reason, "the packer keeps it whole");
    }
    if (!make_compact_file(context.compact, container, container_size, jpeg, size, threads, level, packed, reason)) return false;
    compact_file_facts facts;
    // `packed` is already written by now, so after a false return its content must not be used.
    if (!compact_file_gives(context.compact, packed.data(), packed.size(), threads, container, container_size, facts, reason)) {
        return false;
    }
    if (!compact_jpeg_matches(facts, jpeg, size)) return fail(reason, "the compact file states another JPEG file");
    return true;
}

size_t jpeg_piece_pack_memory(const uint8_t* jpeg, size_t size) {
    const size_t container = container_size_estimate(jpeg, size);
    // For a JPEG of 1,000,000 bytes with a container estimate of 1,200,000, below band_room_bound,
    // this gives 1,200,000 + 2,000,000 + 1,200,000 + 1,048,576 = 5,448,576.
    return container + 2 * size + std::min(container, band_room_bound) + (1 << 20);
}

bool unpack_jpeg_piece(piece_context& context, const uint8_t* packed, size_t size, uint8_t* out, size_t jpeg_size,
                       int32_t threads, const char** reason) {
    join_pools(context, threads);
    compact_file_facts facts;
    if (!read_compact_facts(packed, size, facts, reason)) return false;
    // `out` is filled with jpeg_size bytes at the end, so a differing length is refused before any
    // decoding.
    if (facts.jpeg_size != jpeg_size) return fail(reason, "a compact file of another length than its entry states");
    conversion_result result;
    const band_rebuild done =
        jpeg_of_compact_file(context.conversion, context.compact, packed, size, threads, result, facts, reason);
    if (done == rebuild_failed) return false;
    // Only this outcome needs the whole container in memory; otherwise `result` is already filled.
    if (done == rebuild_needs_container) {
        if (!container_of_compact_file(context.compact, packed, size, threads, context.decoded, facts, reason)) return false;
        result = convert_container_within(context.conversion, context.decoded.bytes.get(), context.decoded.size,
                                          size_t(facts.jpeg_size));
        if (failed(result.verdict)) return fail(reason, "a compact file that does not convert");
        if (!compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size))) {
            return fail(reason, "a compact file whose rebuild does not have the length and checksum it states");
        }
    }
    std::memcpy(out, result.jpeg, jpeg_size);
    return true;
}

size_t jpeg_piece_unpack_memory(const uint8_t* packed, size_t size) {
    compact_file_facts facts;
    const char* reason = "";
    // Unreadable facts give 0, while readable ones add at least the fixed mebibyte.
    if (!read_compact_facts(packed, size, facts, &reason)) return 0;
    return size_t(facts.container_size) + 2 * size_t(facts.jpeg_size) + (1 << 20);
}
