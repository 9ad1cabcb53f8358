#include "api/packed_file.h"

#include <algorithm>

#include "base/memory_limit.h"
#include "compact/image_codec.h"
#include "container/container_format.h"
#include "container/container_writer.h"
#include "container/container_view.h"
#include "converter/convert.h"
#include "embedded/embedded_file.h"
#include "stream/stream_format.h"
#include "packer/rebuild_proof.h"

namespace {

bool is_jpeg_start(api_bytes bytes) { return bytes.size >= 2 && bytes.data[0] == 0xFF && bytes.data[1] == 0xD8; }

// A container of any version: signature bytes, a version, then "HDR" (or
// the tag of a file kept whole).
bool has_container_layout(api_bytes bytes) {
    return bytes.size >= container_prefix_size &&
           (tag_is(bytes.data + 3, tag_header) || tag_is(bytes.data + 3, tag_whole_file));
}

int status_of_pack_problem(pack_problem problem) {
    switch (problem) {
        case problem_not_jpeg: return QEX_ERROR_NOT_JPEG;
        case problem_too_large: return QEX_ERROR_TOO_LARGE;
        default: return QEX_ERROR_PROOF;
    }
}

// The JPEG file, its container in the proof storage, the JPEG file the
// proof rebuilds (the helpers' parts of it besides), and the packed file: a
// copy of the container, or a compact file, its bands' streams and the room
// its check decodes a band into.
uint64_t pack_memory_with(int32_t form, size_t jpeg, size_t container) {
    const uint64_t packed =
        form == QEX_FORM_CONTAINER ? container : 2 * uint64_t(jpeg) + std::min(container, band_room_bound);
    return uint64_t(jpeg) + container + 2 * uint64_t(jpeg) + packed;
}

// What the container keeps beyond its coefficients: the whole file, or a
// file cut short, and the packer's reason.
void take_notes(api_bytes container, api_bytes jpeg, const pack_report& report, api_pack_notes& notes) {
    notes = api_pack_notes{};
    notes.info.container_size = container.size;
    notes.why = report.message;
    container_view view;
    pack_report ignored;
    if (!read_container_view(container.data, container.size, view, ignored)) return;
    notes.info.whole_file = view.whole_file;
    notes.info.cut_short = !view.whole_file && view.facts.has_cut;
    notes.info.whole_for_memory = view.whole_file && report.whole_file_problem == problem_too_large;
    // A container may take half the limit; the estimate is the most it
    // can take. The pack of its coefficients takes pack_memory besides.
    if (notes.info.whole_for_memory) {
        const size_t estimate = container_size_estimate(jpeg.data, jpeg.size);
        notes.info.memory_needed = 2 * uint64_t(estimate);
        notes.info.pack_memory = pack_memory_with(QEX_FORM_COMPACT, jpeg.size, estimate);
    }
}

// A drain that sums the checksum of what passes and hands it on while the
// caller's drain wants more.
struct checked_drain {
    const jpeg_drain* to;
    jpeg_checksum_stream* checksum;
    uint64_t size;
};

void take_checked(void* context, const uint8_t* bytes, size_t count) {
    checked_drain& drain = *static_cast<checked_drain*>(context);
    if (drain.checksum) add_to_jpeg_checksum(drain.checksum, bytes, count);
    drain.size += count;
    drain.to->take(drain.to->context, bytes, count);
}

}  // namespace

uint64_t pack_memory(const api_settings& settings, const uint8_t* jpeg, size_t size) {
    // A container larger than a conversion takes is not made: the file is
    // then kept whole.
    size_t container = container_size_estimate(jpeg, size);
    if (container > largest_input_for(settings.memory_limit)) container = whole_file_container_size(size);
    return pack_memory_with(settings.form, size, container);
}

bool is_packed_file(api_bytes bytes) {
    return has_compact_magic(bytes.data, bytes.size) || (!is_jpeg_start(bytes) && has_container_layout(bytes));
}

packing_parts packing_parts_of(qex_context& context) {
    return packing_parts{context.engine.conversion, context.engine.compact, context.engine.proof, context.container};
}

int pack_jpeg(qex_context& context, api_bytes jpeg, api_bytes& packed) {
    if (is_packed_file(jpeg)) {
        return fail(context, QEX_ERROR_ALREADY_PACKED, "already a packed file (qex unpack rebuilds its JPEG file)");
    }
    if (context.settings.form == QEX_FORM_COMPACT) {
        // The file and, where they pack smaller, its embedded images, each
        // proven; the container left in the proof's storage is the file's.
        packing_facts facts;
        const int32_t depth = context.settings.embedded_alone ? 0 : most_packing_depth;
        context.packed.clear();
        const status outcome =
            pack_jpeg_with_images(packing_parts_of(context), jpeg.data, jpeg.size,
                                  packing_choice{context.settings.level, band_threads(context), depth, true, 0},
                                  context.packed, facts);
        if (failed(outcome)) {
            if (facts.report.problem != problem_none) {
                return fail(context, status_of_pack_problem(facts.report.problem), facts.report.message);
            }
            if (outcome.code == status_too_large || outcome.code == status_out_of_memory) {
                return fail_compact(context, outcome);
            }
            return fail(context, QEX_ERROR_PROOF, outcome.message);
        }
        take_notes(api_bytes{context.engine.proof.data, facts.container_size}, jpeg, facts.report, context.last_pack);
        packed = api_bytes{context.packed.data(), context.packed.size()};
        context.warning = facts.report.message;
        return QEX_OK;
    }
    size_t container_size = 0;
    pack_report report;
    if (!pack_and_prove(context.engine.conversion, context.engine.proof, jpeg.data, jpeg.size, container_size,
                        report)) {
        return fail(context, status_of_pack_problem(report.problem), report.message);
    }
    const api_bytes container{context.engine.proof.data, container_size};
    take_notes(container, jpeg, report, context.last_pack);
    packed = container;
    context.warning = report.message;
    return QEX_OK;
}

int container_of_packed(qex_context& context, api_bytes packed, api_bytes& container, packed_kind& kind) {
    kind = packed_kind{};
    if (looks_like_embedding_file(packed.data, packed.size)) {
        embedding_layout layout;
        if (const status outcome = read_embedding_layout(packed.data, packed.size, layout); failed(outcome)) {
            kind.kind = QEX_KIND_COMPACT;
            return fail_compact(context, outcome);
        }
        if (looks_like_embedding_file(layout.outer, layout.outer_size)) {
            kind.kind = QEX_KIND_COMPACT;
            return fail(context, QEX_ERROR_DAMAGED, "a compact file whose outer file holds embedded images itself");
        }
        const int status = container_of_packed(context, api_bytes{layout.outer, layout.outer_size}, container, kind);
        kind.embedding = true;
        kind.jpeg_size = layout.jpeg_size;
        kind.jpeg_hash = layout.jpeg_hash;
        return status;
    }
    if (has_compact_magic(packed.data, packed.size)) {
        kind.kind = QEX_KIND_COMPACT;
        kind.jpeg_size = 0;
        const status outcome = container_of_compact_file(context.engine.compact, packed.data, packed.size,
                                                         band_threads(context), context.container, kind.compact);
        if (failed(outcome)) {
            if (kind.compact.version != 0 && !compact_version_known(kind.compact.version)) {
                return fail(context, QEX_ERROR_VERSION,
                            "a compact file of format version " + std::to_string(kind.compact.version) +
                                "; this qex reads versions " + std::to_string(compact_first_format_version) +
                                " to " + std::to_string(compact_newest_version));
            }
            return fail_compact(context, outcome);
        }
        container = api_bytes{context.container.bytes.get(), context.container.size};
        return QEX_OK;
    }
    if (looks_like_container(packed.data, packed.size)) {
        kind.kind = QEX_KIND_CONTAINER;
        container = packed;
        return QEX_OK;
    }
    if (is_jpeg_start(packed)) return fail(context, QEX_ERROR_NOT_PACKED, "a JPEG file, not a packed one (qex pack packs it)");
    if (has_container_layout(packed)) {
        return fail(context, QEX_ERROR_VERSION,
                    "a container of format version " + std::to_string(packed.data[2]) + "; this qex reads version " +
                        std::to_string(container_version));
    }
    if (has_stream_magic(packed.data, packed.size)) {
        return fail(context, QEX_ERROR_NOT_PACKED,
                    "a qex stream, not a packed file (qex -d decompresses it; qex_start_decompressing in the library)");
    }
    return fail(context, QEX_ERROR_NOT_PACKED, "not a packed file (no compact file, no qex container)");
}

// A compact file with embedded images: rebuilt whole into context.rebuilt
// (every part checked against its checksum, the whole file against its
// own), then handed to the drain; through the container, the container is
// the outer file's.
int jpeg_of_embedding(qex_context& context, api_bytes packed, const unpack_request& request, unpacked_jpeg& out) {
    out.kind.kind = QEX_KIND_COMPACT;
    out.kind.embedding = true;
    embedding_layout layout;
    if (const status outcome = read_embedding_layout(packed.data, packed.size, layout); failed(outcome)) {
        return fail_compact(context, outcome);
    }
    out.kind.jpeg_size = layout.jpeg_size;
    out.kind.jpeg_hash = layout.jpeg_hash;
    if (layout.jpeg_size > largest_input_for(context.settings.memory_limit)) {
        // Nothing is rebuilt: the outer file's container is had as it is.
        if (request.through_container) {
            if (const int status = container_of_packed(context, packed, out.container, out.kind); status != QEX_OK) {
                return status;
            }
        }
        out.message = "the JPEG file it states is larger than the memory limit allows";
        return fail(context, QEX_ERROR_TOO_LARGE, out.message);
    }
    try {
        context.rebuilt.resize(size_t(layout.jpeg_size));
    } catch (...) {
        return fail(context, QEX_ERROR_OUT_OF_MEMORY, "no memory for the JPEG file");
    }
    // The rebuild uses context.container for its parts: the outer file's
    // container is decoded into it afterwards.
    const status rebuilt = rebuild_jpeg_with_images(packing_parts_of(context), packed.data, packed.size,
                                                    context.rebuilt.data(), context.rebuilt.size(),
                                                    band_threads(context));
    if (request.through_container) {
        if (const int status = container_of_packed(context, packed, out.container, out.kind); status != QEX_OK) {
            return status;
        }
    }
    if (failed(rebuilt)) {
        out.message = rebuilt.message;
        return fail_compact(context, rebuilt);
    }
    out.converted = true;
    out.size = context.rebuilt.size();
    if (request.drain) {
        for (size_t at = 0; at < out.size; at += size_t(1) << 20) {
            request.drain->take(request.drain->context, context.rebuilt.data() + at,
                                std::min(out.size - at, size_t(1) << 20));
        }
    } else {
        out.jpeg = context.rebuilt.data();
    }
    return QEX_OK;
}

int jpeg_of_packed(qex_context& context, api_bytes packed, const unpack_request& request, unpacked_jpeg& out) {
    out = unpacked_jpeg{};
    out.message = "";
    if (looks_like_embedding_file(packed.data, packed.size)) return jpeg_of_embedding(context, packed, request, out);
    const int32_t threads = band_threads(context);
    // The bands' way, for a compact file whose header takes it: its verdict
    // is final (a damaged file is decoded once); any other is left to the
    // container's way.
    if (!request.drain && !request.through_container && looks_like_compact_file(packed.data, packed.size)) {
        conversion_result result;
        status outcome = status_success;
        const band_rebuild done = jpeg_of_compact_file(context.engine.conversion, context.engine.compact, packed.data,
                                                       packed.size, threads, result, out.kind.compact, outcome);
        if (done == rebuild_failed) return fail_compact(context, outcome);
        if (done == rebuilt_by_bands) {
            out.kind.kind = QEX_KIND_COMPACT;
            out.jpeg = result.jpeg;
            out.size = size_t(result.jpeg_size);
            out.converted = true;
            return QEX_OK;
        }
    }
    if (const int status = container_of_packed(context, packed, out.container, out.kind); status != QEX_OK) {
        return status;
    }
    const bool compact = out.kind.kind == QEX_KIND_COMPACT;
    checked_drain checked{request.drain, nullptr, 0};
    const jpeg_drain drain{take_checked, &checked};
    conversion_result result;
    if (request.drain) {
        if (compact && !(checked.checksum = start_jpeg_checksum())) {
            return fail(context, QEX_ERROR_OUT_OF_MEMORY, "no memory for the checksum");
        }
        // The result's length counts only a file written to its end: a
        // conversion that fails on the way may have handed a part.
        result = convert_container_to(context.engine.conversion, out.container.data, out.container.size, drain);
    } else {
        // A compact file's JPEG file is held to the length it states.
        result = compact ? convert_container_within(context.engine.conversion, out.container.data, out.container.size,
                                                    size_t(out.kind.compact.jpeg_size))
                         : convert_container_from(context.engine.conversion, out.container.data, out.container.size);
    }
    const uint64_t checksum = checked.checksum ? end_jpeg_checksum(checked.checksum) : 0;
    out.jpeg = result.jpeg;
    out.size = size_t(result.jpeg_size);
    out.message = result.verdict.message;
    if (failed(result.verdict)) {
        const bool salvageable = result.jpeg_size > 0;
        if (!(request.salvage && salvageable)) {
            return fail(context, salvageable ? QEX_ERROR_SALVAGEABLE : QEX_ERROR_DAMAGED,
                        std::string("does not convert: ") + result.verdict.message);
        }
        context.warning = std::string("damaged container (") + result.verdict.message +
                          "): wrote the image made of what could be read";
    }
    out.converted = true;
    const bool matches = !compact || (request.drain ? out.size == out.kind.compact.jpeg_size &&
                                                          checksum == out.kind.compact.jpeg_hash
                                                    : compact_jpeg_matches(out.kind.compact, out.jpeg, out.size));
    if (!matches) {
        return fail(context, QEX_ERROR_DAMAGED,
                    "the rebuilt JPEG file does not have the length and checksum the compact file states (the file "
                    "is damaged)");
    }
    return QEX_OK;
}

void stated_sizes(api_bytes packed, size_t largest, size_t& container_size, size_t& jpeg_size) {
    container_size = 0;
    jpeg_size = 0;
    compact_file_facts facts;
    if (looks_like_embedding_file(packed.data, packed.size)) {
        // The whole file's length; the outer file's container, the largest
        // that its rebuild makes.
        embedding_layout layout;
        if (failed(read_embedding_layout(packed.data, packed.size, layout))) return;
        stated_sizes(api_bytes{layout.outer, layout.outer_size}, largest, container_size, jpeg_size);
        jpeg_size = size_t(layout.jpeg_size);
        return;
    }
    if (has_compact_magic(packed.data, packed.size)) {
        if (failed(read_compact_facts(packed.data, packed.size, facts, largest))) return;
        container_size = facts.container_size;
        jpeg_size = size_t(facts.jpeg_size);
    } else if (looks_like_container(packed.data, packed.size)) {
        container_size = packed.size;
        jpeg_size = packed.size;
    }
}
