// qex_inspect: what a JPEG file or a packed file is, as a record.
#include <cstring>

#include "api/inspection.h"

#include "api/packed_file.h"
#include "compact/compact_level.h"
#include "container/container_format.h"
#include "container/container_view.h"
#include "container/image_summary.h"
#include "converter/convert.h"
#include "embedded/embedded_file.h"
#include "packer/embedded_images.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

// The frame, components, scans and other segments of the summary, with the
// extra restart markers of the container's view where there is one.
void fill_image(const image_summary& summary, const container_view* view, api_inspection& keep, qex_info& info) {
    info.has_image = 1;
    info.frame_marker = summary.frame_marker;
    // A marker of 0 means no frame was met, and the name is then empty.
    keep.frame_name = summary.frame_marker ? frame_name(summary.frame_marker) : "";
    info.frame_readable = summary.frame_readable;
    keep.frame_problem = summary.frame_problem;
    const jpeg_frame& frame = summary.frame;
    // Without a readable frame the size and component fields keep the zeros that inspect_bytes
    // wrote.
    if (summary.frame_readable) {
        info.precision = frame.precision;
        info.width = frame.width;
        info.height = frame.height;
        info.component_count = frame.component_count;
        for (int32_t c = 0; c < frame.component_count; ++c) {
            const jpeg_component& from = frame.components[c];
            info.components[c] = qex_component_info{from.id, from.h, from.v, from.quant_table,
                                                    from.used_blocks_per_row, from.used_block_rows,
                                                    from.block_count};
        }
    }
    keep.scans.clear();
    for (size_t s = 0; s < summary.scans.size(); ++s) {
        const summary_scan& scan = summary.scans[s];
        qex_scan_info out{};
        out.readable = scan.readable;
        if (scan.readable) {
            out.component_count = scan.header.component_count;
            for (int32_t j = 0; j < scan.header.component_count; ++j) {
                // The scan header holds indexes into the frame's components, while the record
                // gives their ids: an index of 2 yields the id of the frame's third component.
                out.component_ids[j] = frame.components[scan.header.components[j]].id;
            }
            out.spectral_start = scan.header.spectral_start;
            out.spectral_end = scan.header.spectral_end;
            out.approx_high = scan.header.approx_high;
            out.approx_low = scan.header.approx_low;
            out.restart_interval = scan.restart_interval;
            // The view's array can be shorter than the list of scans. With a length of 2, the
            // third scan (s = 2) is not looked up and keeps the 0 from out{}.
            if (view && s < view->extra_restart_length) out.extra_restart_markers = view->extra_restart_markers[s];
        }
        // An unreadable scan is pushed too, with its other fields 0, so that positions in the list
        // match the order of scans in the summary.
        keep.scans.push_back(out);
    }
    keep.other_segments.clear();
    for (const std::string& name : summary.other_segments) {
        if (!keep.other_segments.empty()) keep.other_segments += ' ';
        keep.other_segments += name;
    }
}

// The reason is passed in because only a pack made in this call knows it; inspect_packed gives an
// empty one.
void fill_recorded(const container_view& view, const char* why, api_inspection& keep) {
    keep.recorded = describe_recorded_facts(view);
    keep.why = why;
}

// Points the record's words at what the context keeps.
void point_words(api_inspection& keep, qex_info& info) {
    // These pointers borrow the strings in keep, so this has to run after the last change to them.
    // A later assignment could move the characters and leave info pointing at freed memory.
    info.layout_problem = keep.layout_problem.c_str();
    info.model_name = keep.model_name.c_str();
    info.frame_name = keep.frame_name.c_str();
    info.frame_problem = keep.frame_problem.c_str();
    info.other_segments = keep.other_segments.c_str();
    info.scan_count = keep.scans.size();
    info.scans = keep.scans.empty() ? nullptr : keep.scans.data();
    keep.recorded_pointers.clear();
    // The phrases must stay put from here on: growing or reassigning keep.recorded would
    // invalidate the pointers gathered from it.
    for (const std::string& phrase : keep.recorded) keep.recorded_pointers.push_back(phrase.c_str());
    info.recorded_count = keep.recorded_pointers.size();
    info.recorded = keep.recorded_pointers.empty() ? nullptr : keep.recorded_pointers.data();
    info.why = keep.why.c_str();
    info.problem = keep.problem.c_str();
    info.embedded_count = keep.embedded.size();
    info.embedded = keep.embedded.empty() ? nullptr : keep.embedded.data();
}

// The images a compact file of version 3 holds, from its table.
void fill_embedded_entries(api_bytes data, api_inspection& keep) {
    embedding_layout layout;
    // An unreadable table only leaves the list of images empty; the status of the inspection comes
    // from jpeg_of_packed.
    if (failed(read_embedding_layout(data.data, data.size, layout))) return;
    for (const embedded_entry& entry : layout.entries) {
        // Sizes from embedded_repeat upwards are marks and not lengths, so they are reported as 0
        // packed bytes.
        const uint64_t packed = entry.packed_size >= embedded_repeat ? 0 : entry.packed_size;
        keep.embedded.push_back(qex_embedded_info{entry.offset, entry.size, packed, embedded_kind_name(entry.kind)});
    }
}

// Unpacks the file first, then fills in as much as the result allows. A failed status does not end
// the work at once: while there is a container, its facts are still reported, and the status is
// returned at the end.
int inspect_packed(qex_context& context, api_bytes data, api_inspection& keep, qex_info& info) {
    unpacked_jpeg unpacked;
    const int status = jpeg_of_packed(context, data, unpack_request{nullptr, true, false}, unpacked);
    info.kind = unpacked.kind.kind;
    const compact_file_facts& facts = unpacked.kind.compact;
    // A null container is the one case with nothing further to describe, so only the kind and the
    // failure's words are given.
    info.container_readable = unpacked.container.data != nullptr;
    if (!info.container_readable) {
        keep.problem = context.error;
        return status;
    }
    if (info.kind == QEX_KIND_COMPACT) {
        info.format_version = facts.version;
        info.level = facts.level;
        keep.model_name = compact_model_name(facts.model);
        info.has_checksum = 1;
        info.jpeg_size = facts.jpeg_size;
        if (unpacked.kind.embedding) fill_embedded_entries(data, keep);
        info.checksum = facts.jpeg_hash;
        info.container_size = facts.container_size;
        info.band_count = facts.band_count;
        info.band_bytes = facts.band_bytes;
        info.skeleton_size = facts.skeleton_size;
        info.skeleton_packed_size = facts.skeleton_packed_size;
        // The facts read so far are those of a single compact file. With embedded images, the
        // version, JPEG length and checksum are replaced by those of the whole file, so this must
        // follow the assignments above; the container and band figures stay as they were.
        if (unpacked.kind.embedding) {
            info.format_version = compact_embedding_version;
            info.jpeg_size = unpacked.kind.jpeg_size;
            info.checksum = unpacked.kind.jpeg_hash;
        }
    } else {
        info.format_version = container_version;
        info.container_size = data.size;
    }
    const api_bytes container = unpacked.container;
    container_view view;
    pack_report report;
    info.layout_readable = read_container_view(container.data, container.size, view, report);
    if (info.layout_readable) {
        info.container_version = view.version;
        info.whole_file = view.whole_file;
        // A container that holds the file whole gets no image summary: has_image, has_padding_bit
        // and has_trailing_size stay 0, which tells the caller that those fields carry nothing.
        if (!view.whole_file) {
            image_summary summary;
            start_summary(summary);
            summarize_header(summary, view.header, view.header_size);
            fill_image(summary, &view, keep, info);
            info.has_padding_bit = 1;
            // Any negative value becomes -1, and otherwise only the lowest bit counts: -5 gives
            // -1, 3 gives 1 and 2 gives 0.
            info.padding_bit = view.padding_bit < 0 ? -1 : view.padding_bit & 1;
            info.has_trailing_size = 1;
            info.trailing_size = view.trailing_size;
        }
        fill_recorded(view, "", keep);
    } else {
        keep.layout_problem = report.message;
    }
    // converts and works can differ: the first tells whether the container was converted, the
    // second whether the whole call succeeded. If the conversion went through but the call failed,
    // the words come from context.error; if it did not, they come from the unpacked result.
    info.converts = unpacked.converted;
    info.works = status == QEX_OK;
    info.rebuilt_size = unpacked.size;
    keep.problem = unpacked.converted ? context.error : unpacked.message;
    return status;
}

// Describes the image from the JPEG's own segments, so that a file that does not pack still gets a
// summary. Packing adds the container's facts and decides the returned status.
int inspect_jpeg(qex_context& context, api_bytes data, api_inspection& keep, qex_info& info) {
    info.kind = QEX_KIND_JPEG;
    jpeg_structure structure;
    pack_report report;
    // A false result does not stop the inspection, as the segments found up to that point are
    // still summarized; it only withholds the trailing size.
    const bool complete = read_jpeg_structure(data.data, data.size, structure, report);
    // Packed and proven as qex_pack packs it: the container stays in the
    // context's proof storage.
    api_bytes packed_file{};
    const int status = pack_jpeg(context, data, packed_file);
    const bool packed = status == QEX_OK;
    if (!packed) keep.problem = context.error;
    // With neither a pack nor a single segment there is nothing to describe, and has_image stays
    // 0.
    if (!packed && structure.segments.empty()) return status;
    std::vector<embedded_image> found;
    find_embedded_images(data.data, data.size, found);
    for (const embedded_image& image : found) {
        // The packed size is given as 0 because these images were found in the JPEG itself, not in
        // the table of a packed file.
        keep.embedded.push_back(qex_embedded_info{image.offset, image.size, 0, embedded_kind_name(image.kind)});
    }
    image_summary summary;
    start_summary(summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(summary, data.data + segment.offset, segment.size);
    }
    // last_pack describes the last pack that succeeded. After a failure its size would belong to
    // some earlier file, so 0 is used instead.
    const size_t container_size = packed ? size_t(context.last_pack.info.container_size) : 0;
    container_view view{};
    // The test of packed comes first so that the proof storage is read only when this call has
    // filled it.
    const bool have_view = packed && read_container_view(context.engine.proof.data, container_size, view, report);
    fill_image(summary, have_view ? &view : nullptr, keep, info);
    if (have_view && !view.whole_file) {
        info.has_padding_bit = 1;
        info.padding_bit = view.padding_bit < 0 ? -1 : view.padding_bit & 1;
    }
    if (complete) {
        info.has_trailing_size = 1;
        // The bytes from trailing_begin to the end: a file of 1000 bytes with trailing_begin at
        // 990 has 10. The start is used only when the structure was read completely.
        info.trailing_size = data.size - structure.trailing_begin;
    }
    // A pack counts as successful only once proven, so no further conversion is run here: the
    // rebuilt file has the length of the input.
    if (packed) {
        info.works = 1;
        info.converts = 1;
        info.container_size = container_size;
        info.packed_size = packed_file.size;
        info.rebuilt_size = data.size;
        info.layout_readable = have_view;
        if (have_view) {
            info.container_version = view.version;
            info.whole_file = view.whole_file;
            fill_recorded(view, context.last_pack.why.c_str(), keep);
        }
    }
    return status;
}

// The facts of a container for a line of the list.
void take_listed_view(const container_view& view, api_inspection& keep, qex_listing& listing) {
    listing.whole_file = view.whole_file;
    // A cut is reported only for a container that is not whole_file, whatever its facts say.
    listing.cut_short = !view.whole_file && view.facts.has_cut;
    keep.recorded_short = recorded_facts_in_short(view);
    keep.recorded = describe_recorded_facts(view);
}

// A compact file from its header and skeleton: its bands stay coded.
int list_compact(qex_context& context, api_bytes data, api_inspection& keep, qex_listing& listing) {
    // Zeroed so that a version of 0 in the failure path below means that no version could be read.
    compact_file_facts facts{};
    std::vector<uint8_t> skeleton;
    if (const status outcome = skeleton_of_compact_file(data.data, data.size, skeleton, facts); failed(outcome)) {
        // The header tells the version of a file this library does not read.
        read_compact_facts(data.data, data.size, facts);
        // Two causes are told apart here. A version that was read, in a file that does not look
        // like a supported compact file, gives QEX_ERROR_VERSION; all else, including version 0,
        // goes to fail_compact, which separates limits from damage.
        if (facts.version != 0 && !looks_like_compact_file(data.data, data.size)) {
            return fail(context, QEX_ERROR_VERSION,
                        "a compact file of format version " + std::to_string(facts.version) +
                            "; this qex reads up to version " + std::to_string(compact_newest_version));
        }
        return fail_compact(context, outcome);
    }
    container_view view;
    pack_report report;
    if (!read_skeleton_view(skeleton.data(), skeleton.size(), view, report)) {
        return fail(context, QEX_ERROR_DAMAGED, report.message);
    }
    // The view was read from the local skeleton, which ends with this function, so its facts are
    // turned into strings held by keep now.
    take_listed_view(view, keep, listing);
    listing.kind = QEX_KIND_COMPACT;
    listing.format_version = facts.version;
    listing.level = facts.level;
    listing.packed_size = data.size;
    listing.jpeg_size = facts.jpeg_size;
    return QEX_OK;
}

// A compact file with embedded images: its outer file's line, with the
// whole file's length and the number of its images.
int list_embedding(qex_context& context, api_bytes data, api_inspection& keep, qex_listing& listing) {
    embedding_layout layout;
    if (const status outcome = read_embedding_layout(data.data, data.size, layout); failed(outcome)) {
        return fail_compact(context, outcome);
    }
    // The outer file is listed as a compact file of its own, and its failure has already left its
    // words in the context.
    if (const int status = list_compact(context, api_bytes{layout.outer, layout.outer_size}, keep, listing);
        status != QEX_OK) {
        return status;
    }
    // Replaces what list_compact wrote for the outer file alone, so it must come after that call.
    // The kind, level and recorded facts of the outer file stand for the whole.
    listing.format_version = compact_embedding_version;
    listing.packed_size = data.size;
    listing.jpeg_size = layout.jpeg_size;
    listing.embedded_count = layout.entries.size();
    return QEX_OK;
}

// A plain container, converted for the length of its JPEG file.
int list_container(qex_context& context, api_bytes data, api_inspection& keep, qex_listing& listing) {
    container_view view;
    pack_report report;
    if (!read_container_view(data.data, data.size, view, report)) {
        return fail(context, QEX_ERROR_DAMAGED, report.message);
    }
    take_listed_view(view, keep, listing);
    // The listing takes the JPEG's length from the result of this conversion, so a container with
    // a readable layout can still fail here.
    const conversion_result result = convert_container_from(context.engine.conversion, data.data, data.size);
    if (failed(result.verdict)) {
        // A failed conversion that still produced bytes is reported as salvageable; one with a
        // length of 0 is damaged.
        return fail(context, result.jpeg_size > 0 ? QEX_ERROR_SALVAGEABLE : QEX_ERROR_DAMAGED,
                    std::string("does not convert: ") + result.verdict.message);
    }
    listing.kind = QEX_KIND_CONTAINER;
    listing.format_version = view.version;
    listing.packed_size = data.size;
    listing.jpeg_size = uint64_t(result.jpeg_size);
    return QEX_OK;
}

// A JPEG file, packed and proven for what qex_pack writes.
int list_jpeg(qex_context& context, api_bytes data, api_inspection& keep, qex_listing& listing) {
    api_bytes packed{};
    if (const int status = pack_jpeg(context, data, packed); status != QEX_OK) {
        // Only the words gain a prefix; the status from pack_jpeg goes back unchanged.
        context.error = "does not pack: " + context.error;
        return status;
    }
    container_view view;
    pack_report report;
    // An unreadable view is no failure here: the file did pack, so the line is still given, with
    // whole_file and cut_short at 0 and no recorded facts.
    if (read_container_view(context.engine.proof.data, size_t(context.last_pack.info.container_size), view, report)) {
        take_listed_view(view, keep, listing);
    }
    const bool compact = context.settings.form == QEX_FORM_COMPACT;
    listing.kind = QEX_KIND_JPEG;
    // The form setting is asked first, then the packed bytes themselves, because whether embedded
    // images were split off is known only from the result.
    listing.format_version = !compact                                         ? int(container_version)
                             : looks_like_embedding_file(packed.data, packed.size) ? int(compact_embedding_version)
                                                                                   : int(compact_format_version);
    // A plain container has no compression level, so 0 is listed.
    listing.level = compact ? context.settings.level : 0;
    listing.packed_size = packed.size;
    listing.jpeg_size = data.size;
    keep.why = context.last_pack.why;
    return QEX_OK;
}

}  // namespace

// Picks the one list function that fits the bytes, then points the listing's words at the
// context's strings. The embedding test comes before the compact one, since such a file needs its
// table read first. Whatever no packed test claims is treated as a JPEG, and packing it decides
// whether it is one that works.
int list_bytes(qex_context& context, api_bytes data, qex_listing& listing) {
    api_inspection& keep = context.inspection;
    // Drops the strings and arrays of the previous call, so pointers from an earlier listing or
    // inspection end here.
    keep = api_inspection{};
    std::memset(&listing, 0, sizeof listing);
    listing.input_size = data.size;
    int status = QEX_OK;
    if (looks_like_embedding_file(data.data, data.size)) {
        status = list_embedding(context, data, keep, listing);
    } else if (has_compact_magic(data.data, data.size)) {
        status = list_compact(context, data, keep, listing);
    } else if (looks_like_container(data.data, data.size)) {
        status = list_container(context, data, keep, listing);
    } else if (is_packed_file(data)) {
        // No packed file this library reads: why not.
        api_bytes container{};
        packed_kind kind;
        // Called for its status; the container and the kind are not used.
        status = container_of_packed(context, data, container, kind);
    } else {
        status = list_jpeg(context, data, keep, listing);
    }
    // Done on every path, failures included, so that the words are valid strings, possibly empty,
    // and never null.
    listing.recorded_short = keep.recorded_short.c_str();
    keep.recorded_pointers.clear();
    for (const std::string& phrase : keep.recorded) keep.recorded_pointers.push_back(phrase.c_str());
    listing.recorded_count = keep.recorded_pointers.size();
    listing.recorded = keep.recorded_pointers.empty() ? nullptr : keep.recorded_pointers.data();
    listing.why = keep.why.c_str();
    return status;
}

int inspect_bytes(qex_context& context, api_bytes data, qex_info& info) {
    api_inspection& keep = context.inspection;
    keep = api_inspection{};
    // The inspectors write only the fields they can vouch for, and rely on the rest being 0.
    std::memset(&info, 0, sizeof info);
    info.input_size = data.size;
    const int status = is_packed_file(data) ? inspect_packed(context, data, keep, info)
                                            : inspect_jpeg(context, data, keep, info);
    point_words(keep, info);
    return status;
}
