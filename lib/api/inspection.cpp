// qex_inspect: what a JPEG file or a packed file is, as a record.
#include <cstring>

#include "api/inspection.h"

#include "api/packed_file.h"
#include "compact/compact_level.h"
#include "container/container_format.h"
#include "container/container_view.h"
#include "container/image_summary.h"
#include "packer/jpeg_structure.h"
#include "packer/rebuild_proof.h"

namespace {

// The frame, components, scans and other segments of the summary, with the
// extra restart markers of the container's view where there is one.
void fill_image(const image_summary& summary, const container_view* view, api_inspection& keep, qex_info& info) {
    info.has_image = 1;
    info.frame_marker = summary.frame_marker;
    keep.frame_name = summary.frame_marker ? frame_name(summary.frame_marker) : "";
    info.frame_readable = summary.frame_readable;
    keep.frame_problem = summary.frame_problem;
    const jpeg_frame& frame = summary.frame;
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
                out.component_ids[j] = frame.components[scan.header.components[j]].id;
            }
            out.spectral_start = scan.header.spectral_start;
            out.spectral_end = scan.header.spectral_end;
            out.approx_high = scan.header.approx_high;
            out.approx_low = scan.header.approx_low;
            out.restart_interval = scan.restart_interval;
            if (view && s < view->extra_restart_length) out.extra_restart_markers = view->extra_restart_markers[s];
        }
        keep.scans.push_back(out);
    }
    keep.other_segments.clear();
    for (const std::string& name : summary.other_segments) {
        if (!keep.other_segments.empty()) keep.other_segments += ' ';
        keep.other_segments += name;
    }
}

void fill_recorded(const container_view& view, const char* why, api_inspection& keep) {
    keep.recorded = describe_recorded_facts(view);
    keep.why = why;
}

// Points the record's words at what the context keeps.
void point_words(api_inspection& keep, qex_info& info) {
    info.layout_problem = keep.layout_problem.c_str();
    info.model_name = keep.model_name.c_str();
    info.frame_name = keep.frame_name.c_str();
    info.frame_problem = keep.frame_problem.c_str();
    info.other_segments = keep.other_segments.c_str();
    info.scan_count = keep.scans.size();
    info.scans = keep.scans.empty() ? nullptr : keep.scans.data();
    keep.recorded_pointers.clear();
    for (const std::string& phrase : keep.recorded) keep.recorded_pointers.push_back(phrase.c_str());
    info.recorded_count = keep.recorded_pointers.size();
    info.recorded = keep.recorded_pointers.empty() ? nullptr : keep.recorded_pointers.data();
    info.why = keep.why.c_str();
    info.problem = keep.problem.c_str();
}

int inspect_packed(qex_context& context, api_bytes data, api_inspection& keep, qex_info& info) {
    unpacked_jpeg unpacked;
    const int status = jpeg_of_packed(context, data, unpack_request{nullptr, true, false}, unpacked);
    info.kind = unpacked.kind.kind;
    const compact_file_facts& facts = unpacked.kind.compact;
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
        info.checksum = facts.jpeg_hash;
        info.container_size = facts.container_size;
        info.band_count = facts.band_count;
        info.band_bytes = facts.band_bytes;
        info.skeleton_size = facts.skeleton_size;
        info.skeleton_packed_size = facts.skeleton_packed_size;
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
        if (!view.whole_file) {
            image_summary summary;
            start_summary(summary);
            summarize_header(summary, view.header, view.header_size);
            fill_image(summary, &view, keep, info);
            info.has_padding_bit = 1;
            info.padding_bit = view.padding_bit < 0 ? -1 : view.padding_bit & 1;
            info.has_trailing_size = 1;
            info.trailing_size = view.trailing_size;
        }
        fill_recorded(view, "", keep);
    } else {
        keep.layout_problem = report.message;
    }
    info.converts = unpacked.converted;
    info.works = status == QEX_OK;
    info.rebuilt_size = unpacked.size;
    keep.problem = unpacked.converted ? context.error : unpacked.message;
    return status;
}

int inspect_jpeg(qex_context& context, api_bytes data, api_inspection& keep, qex_info& info) {
    info.kind = QEX_KIND_JPEG;
    jpeg_structure structure;
    pack_report report;
    const bool complete = read_jpeg_structure(data.data, data.size, structure, report);
    size_t container_size = 0;
    pack_report packing;
    const bool packed =
        pack_and_prove(context.engine.conversion, context.engine.proof, data.data, data.size, container_size, packing);
    const int status = packed ? QEX_OK : packing.problem == problem_not_jpeg ? QEX_ERROR_NOT_JPEG
                                       : packing.problem == problem_too_large ? QEX_ERROR_TOO_LARGE
                                                                              : QEX_ERROR_PROOF;
    if (!packed) {
        keep.problem = packing.message;
        fail(context, status, packing.message);
    }
    if (!packed && structure.segments.empty()) return status;
    image_summary summary;
    start_summary(summary);
    for (const jpeg_segment& segment : structure.segments) {
        summarize_segment(summary, data.data + segment.offset, segment.size);
    }
    container_view view{};
    const bool have_view = packed && read_container_view(context.engine.proof.data, container_size, view, report);
    fill_image(summary, have_view ? &view : nullptr, keep, info);
    if (have_view && !view.whole_file) {
        info.has_padding_bit = 1;
        info.padding_bit = view.padding_bit < 0 ? -1 : view.padding_bit & 1;
    }
    if (complete) {
        info.has_trailing_size = 1;
        info.trailing_size = data.size - structure.trailing_begin;
    }
    if (packed) {
        info.works = 1;
        info.converts = 1;
        info.container_size = container_size;
        info.rebuilt_size = data.size;
        info.layout_readable = have_view;
        if (have_view) {
            info.container_version = view.version;
            info.whole_file = view.whole_file;
            fill_recorded(view, packing.message, keep);
        }
        context.warning = packing.message;
    }
    return status;
}

}  // namespace

int inspect_bytes(qex_context& context, api_bytes data, qex_info& info) {
    api_inspection& keep = context.inspection;
    keep = api_inspection{};
    std::memset(&info, 0, sizeof info);
    info.input_size = data.size;
    const int status = is_packed_file(data) ? inspect_packed(context, data, keep, info)
                                            : inspect_jpeg(context, data, keep, info);
    point_words(keep, info);
    return status;
}
