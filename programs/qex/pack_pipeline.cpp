#include "qex/pack_pipeline.h"

#include "compact/image_codec.h"
#include "packer/rebuild_proof.h"
#include "qex/file_runner.h"
#include "base/memory_limit.h"
#include "container/container_writer.h"

#include <algorithm>

namespace {

// The JPEG file, its container in the thread's proof storage, the JPEG file
// the proof rebuilds (the helpers' parts of it besides), and the packed
// file: a copy of the container, or a compact file, its bands' streams and
// the room its check decodes a band into.
size_t pack_memory_with(packed_form form, size_t jpeg, size_t container) {
    const size_t packed =
        form == form_plain_container ? container : 2 * jpeg + (container < band_room_bound ? container : band_room_bound);
    return jpeg + container + 2 * jpeg + packed;
}

}  // namespace

size_t pack_jpeg_memory(byte_span jpeg, packed_form form) {
    // A container larger than a conversion takes is not made: the file is
    // then kept whole.
    size_t container = container_size_estimate(jpeg.data, jpeg.size);
    if (container > largest_input()) container = whole_file_container_size(jpeg.size);
    return pack_memory_with(form, jpeg.size, container);
}

void notes_of_container(const container_view& view, byte_span jpeg, const pack_report& report,
                        conversion_notes& notes) {
    notes = conversion_notes{};
    notes.stored_whole = view.whole_file;
    notes.cut_short = !view.whole_file && view.facts.has_cut;
    notes.memory_bound = view.whole_file && report.whole_file_problem == problem_too_large;
    // A container may take half the limit, and the whole conversion must fit
    // the files' budget (with a compact file, the larger form): the least
    // limit that allows both.
    if (notes.memory_bound && jpeg.data) {
        const size_t estimate = container_size_estimate(jpeg.data, jpeg.size);
        notes.memory_needed =
            std::max(2 * estimate, limit_for_budget(pack_memory_with(form_compact, jpeg.size, estimate)));
    }
    notes.why = report.message;
}

bool pack_jpeg_file(byte_span jpeg, packed_form form, int32_t threads, int32_t level, std::vector<uint8_t>& storage,
                    byte_span& packed, size_t& container_size, conversion_notes& notes, std::string& error) {
    notes = conversion_notes{};
    if (looks_like_packed_file(jpeg)) {
        error = "already a packed file (qex unpack rebuilds its JPEG file)";
        return false;
    }
    thread_work& work = this_thread_work();
    if (form == form_compact) {
        // The file and, where they pack smaller, its embedded images, each
        // proven; the container left in the thread's proof storage is the
        // file's.
        packing_facts facts;
        const char* reason = "";
        storage.clear();
        if (!pack_jpeg_with_images(packing_parts_of(work), jpeg.data, jpeg.size,
                                   packing_choice{level, threads, most_packing_depth, true}, storage, facts, &reason)) {
            error = facts.report.problem != problem_none ? facts.report.message : reason;
            return false;
        }
        container_size = facts.container_size;
        container_view view;
        pack_report ignored;
        if (read_container_view(work.packed.data, container_size, view, ignored)) {
            notes_of_container(view, jpeg, facts.report, notes);
        }
        packed = byte_span{storage.data(), storage.size()};
        return true;
    }
    pack_report report;
    if (!pack_and_prove(work.conversion, work.packed, jpeg.data, jpeg.size, container_size, report)) {
        error = report.message;
        return false;
    }
    const byte_span container{work.packed.data, container_size};
    container_view view;
    pack_report ignored;
    if (read_container_view(container.data, container.size, view, ignored)) {
        notes_of_container(view, jpeg, report, notes);
    }
    if (!make_packed_file(container, jpeg, form, threads, level, storage, packed, error)) return false;
    return packed_file_gives(form, packed, container, jpeg, threads, error);
}

std::string recorded_in_short(const container_view& view) {
    if (view.whole_file) return "whole file";
    const recorded_facts& facts = view.facts;
    std::string words;
    auto add = [&words](const std::string& word) {
        if (!words.empty()) words += ", ";
        words += word;
    };
    if (facts.has_cut) add("cut short");
    if (!facts.raw_scans.empty()) {
        std::string numbers;
        for (const container_piece& piece : facts.raw_scans) {
            if (!numbers.empty()) numbers += ',';
            numbers += std::to_string(piece.index + 1);
        }
        add((facts.raw_scans.size() == 1 ? "raw scan " : "raw scans ") + numbers);
    }
    if (!facts.gaps.empty()) add("gaps");
    if (facts.eob_rule != 0) add("end-of-band rule");
    return words;
}
