#include "embedded/jpeg_coding.h"

#include <algorithm>
#include <malloc.h>
#include <cstring>

#include "compact/compact_file.h"
#include "compact/image_codec.h"
#include "container/container_format.h"
#include "embedded/embedded_file.h"
#include "packer/embedded_images.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

#include <zstd.h>

namespace {

bool fail(status& outcome, status_code code, const char* text) {
    outcome = failure(code, text);
    return false;
}

// True when the call did what it was asked; its status kept otherwise.
bool passed(const status& done, status& outcome) {
    if (!failed(done)) return true;
    outcome = done;
    return false;
}

// The compact coding runs its bands on the conversion's helpers.
void join_pools(const packing_parts& parts) { parts.compact.pool = &parts.conversion.pool; }

// What zstd makes of the bytes of a file outside its scans' data (its
// segments, the bytes after its end: what a compact file's skeleton holds),
// for the same file with other bytes in those places: `file` differs from
// the one `structure` was read from only inside segments or after the end.
size_t metadata_cost(const uint8_t* file, size_t size, const jpeg_structure& structure) {
    std::vector<uint8_t> metadata;
    size_t at = 0;
    for (const jpeg_scan& scan : structure.scans) {
        metadata.insert(metadata.end(), file + at, file + scan.data_begin);
        at = scan.data_end;
    }
    metadata.insert(metadata.end(), file + at, file + size);
    std::vector<uint8_t> frame(ZSTD_compressBound(metadata.size()));
    const size_t written = ZSTD_compress(frame.data(), frame.size(), metadata.data(), metadata.size(),
                                         metadata.size() <= (size_t(1) << 20) ? 19 : 9);
    return ZSTD_isError(written) ? metadata.size() : written;
}

// The compact file of the file alone, proven; one of `size_bound` bytes or
// more (0: none) is given up before its proof.
bool pack_alone(const packing_parts& context, const uint8_t* jpeg, size_t size, int32_t level, int32_t threads,
                bool whole_files, size_t size_bound, std::vector<uint8_t>& packed, packing_facts& facts,
                status& outcome) {
    size_t container_size = 0;
    if (!pack_and_prove(context.conversion, context.proof, jpeg, size, container_size, facts.report)) {
        return fail(outcome, status_unsupported, "the packer refuses it");
    }
    const uint8_t* container = context.proof.data;
    facts.kept_whole = container_size >= container_prefix_size && tag_is(container + 3, tag_whole_file);
    facts.container_size = container_size;
    if (facts.kept_whole && !whole_files) return fail(outcome, status_unsupported, "the packer keeps it whole");
    packed.clear();
    if (!passed(make_compact_file(context.compact, container, container_size, jpeg, size, threads, level, packed),
                outcome)) {
        return false;
    }
    if (size_bound && packed.size() >= size_bound) {
        return fail(outcome, status_unsupported, "it does not pack small enough to gain");
    }
    compact_file_facts compact;
    if (!passed(compact_file_gives(context.compact, packed.data(), packed.size(), threads, container, container_size,
                                   compact),
                outcome)) {
        return false;
    }
    if (!compact_jpeg_matches(compact, jpeg, size)) {
        return fail(outcome, status_damaged, "the compact file states another JPEG file");
    }
    return true;
}

bool pack_at_depth(const packing_parts& context, const uint8_t* jpeg, size_t size, const packing_choice& choice,
                   int32_t depth_left, std::vector<uint8_t>& packed, packing_facts& facts, status& outcome) {
    const int32_t level = choice.level;
    const int32_t threads = choice.threads;
    facts = packing_facts{};
    std::vector<embedded_image> found;
    if (depth_left > 0) find_embedded_images(jpeg, size, found);
    std::vector<embedded_entry> kept;
    std::vector<std::vector<uint8_t>> kept_files;
    for (const embedded_image& image : found) {
        // A copy of an image kept before (a thumbnail in EXIF and in
        // Photoshop's resources) repeats it.
        bool repeated = false;
        for (size_t k = 0; k < kept.size() && !repeated; ++k) {
            if (kept[k].size == image.size && std::memcmp(jpeg + kept[k].offset, jpeg + image.offset, image.size) == 0) {
                kept.push_back(embedded_entry{uint32_t(image.offset), uint32_t(image.size), embedded_repeat + uint32_t(k),
                                              image.kind});
                repeated = true;
            }
        }
        if (repeated) continue;
        std::vector<uint8_t> file;
        packing_facts inner;
        status inner_outcome = status_success;
        // An image packs when it packs smaller than its bytes, with its entry;
        // one the packer keeps whole is zstd's in either place.
        packing_choice inner_choice = choice;
        inner_choice.whole_files = false;
        inner_choice.size_bound = image.size > embedding_entry_size ? image.size - embedding_entry_size : 1;
        if (pack_at_depth(context, jpeg + image.offset, image.size, inner_choice, depth_left - 1, file, inner,
                          inner_outcome) &&
            !inner.kept_whole && file.size() + embedding_entry_size < image.size) {
            kept.push_back(embedded_entry{uint32_t(image.offset), uint32_t(image.size), uint32_t(file.size()),
                                          image.kind});
            kept_files.push_back(std::move(file));
        }
    }
    if (kept.empty()) {
        return pack_alone(context, jpeg, size, level, threads, choice.whole_files, choice.size_bound, packed, facts,
                          outcome);
    }
    // The outer file: the images' bytes zeroed, its structure unchanged.
    std::vector<uint8_t> outer(jpeg, jpeg + size);
    for (const embedded_entry& entry : kept) std::memset(outer.data() + entry.offset, 0, entry.size);
    std::vector<uint8_t> outer_packed;
    if (!pack_alone(context, outer.data(), outer.size(), level, threads, choice.whole_files, 0, outer_packed, facts,
                    outcome)) {
        facts = packing_facts{};
        return pack_alone(context, jpeg, size, level, threads, choice.whole_files, choice.size_bound, packed, facts,
                          outcome);
    }
    facts.images = uint32_t(kept.size());
    packed.clear();
    write_embedding_file(size, jpeg_checksum(jpeg, size), kept, outer_packed, kept_files, packed);
    embedding_layout layout;
    if (!passed(read_embedding_layout(packed.data(), packed.size(), layout), outcome)) return false;
    // The compact file of the file alone differs from the outer file's only
    // in its skeleton, which there also holds the images' bytes: where zstd
    // finds them cheap there (a thumbnail that repeats other bytes of the
    // file), that file is made instead.
    jpeg_structure structure;
    pack_report report;
    clear_report(report);
    if (read_jpeg_structure(jpeg, size, structure, report)) {
        const size_t with_images = metadata_cost(jpeg, size, structure);
        const size_t without = metadata_cost(outer.data(), size, structure);
        if (outer_packed.size() + with_images <= packed.size() + without) {
            facts.images = 0;
            return pack_alone(context, jpeg, size, level, threads, choice.whole_files, choice.size_bound, packed,
                              facts, outcome);
        }
    }
    return true;
}

// Rebuilds a compact file of version 1 or 2 into `out`.
bool rebuild_compact(const packing_parts& context, const uint8_t* packed, size_t size, uint8_t* out, size_t jpeg_size,
                     int32_t threads, status& outcome) {
    compact_file_facts facts;
    if (!passed(read_compact_facts(packed, size, facts), outcome)) return false;
    if (facts.jpeg_size != jpeg_size) {
        return fail(outcome, status_damaged, "a compact file of another length than stated");
    }
    conversion_result result;
    const band_rebuild done =
        jpeg_of_compact_file(context.conversion, context.compact, packed, size, threads, result, facts, outcome);
    if (done == rebuild_failed) return false;
    if (done == rebuild_needs_container) {
        if (!passed(container_of_compact_file(context.compact, packed, size, threads, context.decoded, facts),
                    outcome)) {
            return false;
        }
        result = convert_container_within(context.conversion, context.decoded.bytes.get(), context.decoded.size,
                                          size_t(facts.jpeg_size));
        if (failed(result.verdict)) return fail(outcome, status_damaged, "a compact file that does not convert");
        if (!compact_jpeg_matches(facts, result.jpeg, size_t(result.jpeg_size))) {
            return fail(outcome, status_damaged,
                        "a compact file whose rebuild does not have the length and checksum it states");
        }
    }
    std::memcpy(out, result.jpeg, jpeg_size);
    return true;
}

bool rebuild_at_depth(const packing_parts& context, const uint8_t* packed, size_t size, uint8_t* out, size_t jpeg_size,
                      int32_t threads, int32_t depth, status& outcome) {
    if (!looks_like_embedding_file(packed, size)) {
        return rebuild_compact(context, packed, size, out, jpeg_size, threads, outcome);
    }
    if (depth >= most_embedding_depth) {
        return fail(outcome, status_damaged, "compact files with embedded images nested too deep");
    }
    embedding_layout layout;
    if (!passed(read_embedding_layout(packed, size, layout), outcome)) return false;
    if (layout.jpeg_size != jpeg_size) {
        return fail(outcome, status_damaged, "a compact file of another length than stated");
    }
    // The outer file first: the images' rebuilds then take its place.
    if (!rebuild_at_depth(context, layout.outer, layout.outer_size, out, jpeg_size, threads, depth + 1, outcome)) {
        return false;
    }
    const uint8_t* file = layout.packed;
    for (const embedded_entry& entry : layout.entries) {
        if (entry.packed_size >= embedded_repeat) {
            const embedded_entry& earlier = layout.entries[entry.packed_size - embedded_repeat];
            std::memcpy(out + entry.offset, out + earlier.offset, entry.size);
            continue;
        }
        if (!rebuild_at_depth(context, file, entry.packed_size, out + entry.offset, entry.size, threads, depth + 1,
                              outcome)) {
            return false;
        }
        file += entry.packed_size;
    }
    if (jpeg_checksum(out, jpeg_size) != layout.jpeg_hash) {
        return fail(outcome, status_damaged,
                    "the rebuilt JPEG file does not have the checksum its compact file states");
    }
    return true;
}

}  // namespace

packing_parts parts_of(packing_context& context) {
    return packing_parts{context.conversion, context.compact, context.packed, context.decoded};
}

void free_packing_context(packing_context& context) {
    free_compact_context(context.compact);
    free_conversion_context(context.conversion);
    release_container_storage(context.packed);
    release_buffer(context.decoded);
}

void release_packing_memory(packing_context& context) {
    release_container_storage(context.packed);
    release_buffer(context.decoded);
    release_converted_jpeg(context.conversion);
    free_compact_context(context.compact);
    // The blocks below the allocator's mapping threshold (a band's coded
    // bytes, the packer's tables) stay in the thread's arena when freed:
    // given back too, or each worker would keep its largest file's.
    malloc_trim(0);
}

size_t packing_thread_memory(size_t container_size, size_t jpeg_size) {
    return std::min(container_size, band_room_bound) + compact_worker_bytes() + jpeg_size / 2 + (size_t(1) << 20);
}

void packed_sizes(const uint8_t* packed, size_t size, size_t& container_size, size_t& jpeg_size) {
    container_size = 0;
    jpeg_size = 0;
    if (looks_like_embedding_file(packed, size)) {
        embedding_layout layout;
        if (failed(read_embedding_layout(packed, size, layout))) return;
        packed_sizes(layout.outer, layout.outer_size, container_size, jpeg_size);
        jpeg_size = size_t(layout.jpeg_size);
        return;
    }
    compact_file_facts facts;
    if (failed(read_compact_facts(packed, size, facts))) return;
    container_size = facts.container_size;
    jpeg_size = size_t(facts.jpeg_size);
}

status pack_jpeg_with_images(const packing_parts& context, const uint8_t* jpeg, size_t size,
                             const packing_choice& choice, std::vector<uint8_t>& packed, packing_facts& facts) {
    join_pools(context);
    // A way that fails may leave its status for another that then succeeds.
    status outcome = status_success;
    const int32_t depth = std::min(choice.embedded_depth, most_packing_depth);
    const bool packed_it = pack_at_depth(context, jpeg, size, choice, depth, packed, facts, outcome);
    return packed_it ? status_success : outcome;
}

size_t packing_memory(const uint8_t* jpeg, size_t size) {
    const size_t container = container_size_estimate(jpeg, size);
    // The outer file's copy, when there are images, on top.
    return container + 3 * size + std::min(container, band_room_bound) + (1 << 20);
}

bool packed_jpeg_size(const uint8_t* packed, size_t size, uint64_t& jpeg_size) {
    if (looks_like_embedding_file(packed, size)) {
        embedding_layout layout;
        if (failed(read_embedding_layout(packed, size, layout))) return false;
        jpeg_size = layout.jpeg_size;
        return true;
    }
    compact_file_facts facts;
    if (failed(read_compact_facts(packed, size, facts))) return false;
    jpeg_size = facts.jpeg_size;
    return true;
}

status rebuild_jpeg_with_images(const packing_parts& context, const uint8_t* packed, size_t size, uint8_t* out,
                                size_t jpeg_size, int32_t threads) {
    join_pools(context);
    status outcome = status_success;
    return rebuild_at_depth(context, packed, size, out, jpeg_size, threads, 0, outcome) ? status_success : outcome;
}

size_t rebuilding_memory(const uint8_t* packed, size_t size) {
    size_t container = 0;
    size_t jpeg = 0;
    packed_sizes(packed, size, container, jpeg);
    // The outer file's rebuild is the largest part.
    return container || jpeg ? container + 2 * jpeg + (size_t(1) << 20) : 0;
}
