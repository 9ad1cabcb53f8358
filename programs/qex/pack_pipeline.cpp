#include "qex/pack_pipeline.h"

#include "compact/image_codec.h"
#include "packer/rebuild_proof.h"

size_t pack_jpeg_memory(byte_span jpeg, packed_form form) {
    const size_t container = container_size_estimate(jpeg.data, jpeg.size);
    const size_t packed =
        form == form_plain_container ? container : 2 * jpeg.size + (container < band_room_bound ? container : band_room_bound);
    return jpeg.size + container + 2 * jpeg.size + packed;
}

void notes_of_container(const container_view& view, byte_span jpeg, const pack_report& report,
                        conversion_notes& notes) {
    notes = conversion_notes{};
    notes.stored_whole = view.whole_file;
    notes.cut_short = !view.whole_file && view.facts.has_cut;
    notes.memory_bound = view.whole_file && report.whole_file_problem == problem_too_large;
    // A container may take half the limit; the estimate is the most it
    // can take.
    if (notes.memory_bound && jpeg.data) notes.memory_needed = 2 * container_size_estimate(jpeg.data, jpeg.size);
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
        if (!pack_jpeg_with_images(packing_parts_of(work), jpeg.data, jpeg.size, level, threads, most_packing_depth,
                                   storage, facts, &reason)) {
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
