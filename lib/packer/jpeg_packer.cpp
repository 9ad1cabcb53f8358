#include "packer/jpeg_packer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "container/container_format.h"
#include "container/container_rules.h"
#include "container/container_writer.h"
#include "container/huge_pages.h"
#include "base/memory_limit.h"
#include "jpeg/huffman_code.h"
#include "jpeg/marker_segments.h"
#include "jpeg/table_segments.h"
#include "packer/declared_work.h"
#include "packer/entropy_reader.h"
#include "packer/jpeg_structure.h"

namespace {

// What became of one scan.
struct scan_plan {
    bool raw;
    bool decoded;
    scan_decoding outcome;  // its outputs, when decoded
};

// Everything the second pass needs besides the file.
struct packing {
    const uint8_t* jpeg;
    size_t size;
    const pack_choices* choices;
    jpeg_structure structure;
    huffman_decode_table tables[2][4];
    coefficient_store store;
    int32_t padding_bit;
    std::vector<scan_plan> plans;
    pack_report raw_reason;
};

// Keeps scan s as raw bytes; the first reason is kept for the report, with
// the scan's number when it does not name it.
void make_raw(packing& p, size_t s, const pack_report& why) {
    p.plans[s].raw = true;
    if (p.raw_reason.problem != problem_none) return;
    p.raw_reason.problem = why.problem;
    char number[32];
    std::snprintf(number, sizeof number, "scan %zu", s + 1);
    const char* separator = std::strstr(why.message, number) ? "" : ": ";
    std::snprintf(p.raw_reason.message, sizeof p.raw_reason.message, "%s%s%.250s", *separator ? number : "",
                  separator, why.message);
}

// Reads every table of a DHT segment into tables[class][number] in reading
// form.
bool read_huffman_segment(const uint8_t* segment, size_t size, huffman_decode_table tables[2][4],
                          pack_report& report) {
    huffman_segment_walk walk = start_huffman_segment(segment, size);
    huffman_table_entry entry;
    for (;;) {
        huffman_entry_step step = next_huffman_table(walk, entry);
        if (step == huffman_entry_end) return true;
        // The reading form holds at most 256 symbols: a table that repeats
        // symbols past that is damaged for the packer.
        if (step == huffman_entry_damaged || entry.symbol_count > 256) {
            return refuse(report, problem_damaged, "a Huffman table segment is damaged");
        }
        if (!build_huffman_code(entry.counts, entry.symbols, entry.symbol_count, nullptr,
                                &tables[entry.table_class][entry.number])) {
            return refuse(report, problem_damaged, "a Huffman table has more codes than its code lengths allow");
        }
    }
}

// Walks the segments again: copies each into the container's header, takes
// Huffman tables and restart intervals where they stand and decodes every
// scan with the ones in force. A scan whose header or data the rebuild
// cannot code is to be kept as raw bytes; so are the scans past the work
// limit, which are not decoded.
bool decode_segments(packing& p, uint8_t* header_out, pack_report& report) {
    int32_t restart_interval = 0;
    size_t scan_index = 0;
    int64_t work = 0;
    for (const jpeg_segment& segment : p.structure.segments) {
        const uint8_t* bytes = p.jpeg + segment.offset;
        std::memcpy(header_out, bytes, segment.size);
        header_out += segment.size;
        if (segment.marker == marker_dht) {
            if (!read_huffman_segment(bytes, segment.size, p.tables, report)) return false;
        } else if (segment.marker == marker_dri) {
            if (!read_restart_interval(bytes, segment.size, restart_interval)) {
                return refuse(report, problem_damaged, "a restart interval segment is too short");
            }
        } else if (segment.marker == marker_sos) {
            size_t s = scan_index++;
            scan_plan& plan = p.plans[s];
            pack_report why;
            clear_report(why);
            jpeg_scan_header header;
            if (!read_container_scan(bytes, segment.size, p.structure.frame, header, why)) {
                make_raw(p, s, why);
                continue;
            }
            work += scan_work(p.structure.frame, header, kind_of_scan(is_progressive(p.structure.frame), header));
            if (work > work_limit(p.structure.frame)) {
                refuse(why, problem_unsupported_layout,
                       "the scans code the coefficients far more often than any encoder does");
                make_raw(p, s, why);
                continue;
            }
            scan_decoding& decoding = plan.outcome;
            decoding.file = p.jpeg;
            decoding.structure = &p.structure;
            decoding.scan_index = s;
            decoding.header = &header;
            decoding.restart_interval = restart_interval;
            decoding.tables = p.tables;
            decoding.store = &p.store;
            decoding.padding_bit = &p.padding_bit;
            plan.decoded = decode_scan(decoding, why);
            decoding.header = nullptr;
            if (!plan.decoded) make_raw(p, s, why);
        }
    }
    return true;
}

int64_t frame_blocks(const jpeg_frame& frame) {
    int64_t blocks = 0;
    for (int32_t c = 0; c < frame.component_count; ++c) blocks += frame.components[c].block_count;
    return blocks;
}

// Blocks of the frame that a file's bytes may stand for: every block a scan
// codes costs at least one bit, so at most 8 blocks per byte. A file that
// has more (a frame larger than its scans, some of them cut off or kept
// raw, whose blocks are then zero) is kept whole, so that a small file
// cannot make a large container of zeros.
bool blocks_fit_the_file(const jpeg_frame& frame, size_t size) {
    return frame_blocks(frame) <= int64_t(packed_blocks_per_byte) * int64_t(size);
}

// True when the scans kept raw hold more than half of the file's scan data:
// the file is then kept whole, which is smaller than its raw scans beside
// coefficients that no scan codes.
bool mostly_raw(const packing& p) {
    size_t raw = 0;
    size_t all = 0;
    for (size_t s = 0; s < p.structure.scans.size(); ++s) {
        size_t bytes = p.structure.scans[s].data_end - p.structure.scans[s].data_begin;
        all += bytes;
        if (p.plans[s].raw) raw += bytes;
    }
    return 2 * raw > all;
}

// Settles what the decoded scans tell: libjpeg's end-of-band rule when some
// run ends early where that rule ends it, and raw bytes for every scan that
// the rebuild would code differently (with the rule, also a scan whose run
// goes on past the limit), or that the proof asks for.
void settle_scans(packing& p, recorded_facts& facts) {
    int32_t cut_by_limit = 0;
    for (const scan_plan& plan : p.plans) cut_by_limit += plan.decoded ? plan.outcome.run_ends.cut_by_limit : 0;
    facts.eob_rule = cut_by_limit > 0 ? eob_rule_correction_bit_limit : 0;
    for (size_t s = 0; s < p.plans.size(); ++s) {
        scan_plan& plan = p.plans[s];
        if (plan.raw) continue;
        pack_report why;
        clear_report(why);
        if (plan.outcome.note != note_none) {
            refuse(why, coding_note_problem(plan.outcome.note), "%s", coding_note_text(plan.outcome.note));
            make_raw(p, s, why);
        } else if (facts.eob_rule && plan.outcome.run_ends.past_limit) {
            refuse(why, problem_early_eob_runs, "end-of-band runs go on past libjpeg's correction-bit limit");
            make_raw(p, s, why);
        } else if (p.choices && s < p.choices->raw_scans.size() && p.choices->raw_scans[s]) {
            refuse(why, problem_rebuild_differs, "the rebuild codes its data differently");
            make_raw(p, s, why);
        }
    }
}

// The gaps of the file: those between its pieces and the bytes after the
// coded data of a scan (which stand before the same marker), merged.
bool collect_gaps(const packing& p, recorded_facts& facts) {
    std::vector<jpeg_gap> gaps;
    size_t next = 0;
    const jpeg_structure& structure = p.structure;
    for (size_t s = 0; s < structure.scans.size(); ++s) {
        const jpeg_scan& scan = structure.scans[s];
        const scan_plan& plan = p.plans[s];
        if (plan.raw || scan.cut || plan.outcome.coded_end >= scan.data_end) continue;
        size_t anchor = scan.segment + 1;
        while (next < structure.gaps.size() && structure.gaps[next].segment < anchor) {
            gaps.push_back(structure.gaps[next++]);
        }
        jpeg_gap gap{anchor, plan.outcome.coded_end, scan.data_end - plan.outcome.coded_end};
        if (next < structure.gaps.size() && structure.gaps[next].segment == anchor) {
            if (structure.gaps[next].offset != scan.data_end) return false;
            gap.size += structure.gaps[next++].size;
        }
        gaps.push_back(gap);
    }
    while (next < structure.gaps.size()) gaps.push_back(structure.gaps[next++]);
    for (const jpeg_gap& gap : gaps) {
        facts.gaps.push_back(container_piece{uint32_t(gap.segment), p.jpeg + gap.offset, gap.size});
    }
    return true;
}

// The raw scans, the extra restart markers of the coded ones, the cut.
void collect_scans(const packing& p, recorded_facts& facts, int32_t* extra_markers, pack_result& result) {
    const jpeg_structure& structure = p.structure;
    for (size_t s = 0; s < structure.scans.size(); ++s) {
        const jpeg_scan& scan = structure.scans[s];
        const scan_plan& plan = p.plans[s];
        extra_markers[s] = plan.raw ? 0 : plan.outcome.extra_restart_markers;
        if (plan.raw) {
            facts.raw_scans.push_back(
                container_piece{uint32_t(s), p.jpeg + scan.data_begin, scan.data_end - scan.data_begin});
        }
        result.scans.push_back(packed_scan{structure.segments[scan.segment].offset, scan.data_end, plan.raw});
    }
    if (!structure.truncated) return;
    result.truncated = true;
    facts.has_cut = true;
    facts.cut = container_cut{cut_all_units, cut_keep_all, nullptr, 0};
    result.tail_floor = p.size;
    if (!structure.gaps.empty() && structure.gaps.back().segment == structure.segments.size()) {
        result.tail_floor = structure.gaps.back().offset;
    }
    if (!structure.scans.empty() && structure.scans.back().cut) {
        const scan_plan& last = p.plans.back();
        result.tail_floor = structure.scans.back().data_begin;
        if (!last.raw && last.outcome.units_coded >= 0) facts.cut.units = uint32_t(last.outcome.units_coded);
    }
    uint32_t kept = p.choices ? p.choices->cut_kept : cut_keep_all;
    if (kept != cut_keep_all && kept <= p.size) {
        facts.cut.kept = kept;
        facts.cut.tail = p.jpeg + kept;
        facts.cut.tail_size = p.size - kept;
    }
}

bool too_large(size_t needed, size_t largest, pack_report& report) {
    return refuse(report, problem_too_large,
                  "the image is too large: its container would take %zu bytes, more than the %zu a conversion may "
                  "take in (QEX_MEMORY_LIMIT sets the memory limit)",
                  needed, largest);
}

}  // namespace

void release_container_storage(container_storage& storage) {
    std::free(storage.data);
    storage = container_storage{};
}

bool make_container_room(container_storage& storage, size_t size) {
    if (storage.capacity >= size) return true;
    release_container_storage(storage);
    return grow_container_storage(storage, size);
}

bool grow_container_storage(container_storage& storage, size_t size) {
    if (storage.capacity >= size) return true;
    bool fresh = storage.data == nullptr;
    uint8_t* data = static_cast<uint8_t*>(std::realloc(storage.data, size));
    if (!data) return false;
    storage.data = data;
    storage.capacity = size;
    // Huge pages suit a fresh buffer only (container/huge_pages.h).
    if (fresh) advise_huge_pages(data, size);
    return true;
}

bool pack_jpeg(const uint8_t* jpeg, size_t size, container_storage& storage, pack_result& result,
               pack_report& report, const pack_choices* choices) {
    clear_report(report);
    result = pack_result{};
    clear_report(result.raw_reason);
    std::unique_ptr<packing> p(new packing{});
    p->jpeg = jpeg;
    p->size = size;
    p->choices = choices;
    p->padding_bit = -1;
    clear_report(p->raw_reason);
    if (!read_jpeg_structure(jpeg, size, p->structure, report)) return false;
    if (!check_declared_work(jpeg, p->structure, report)) return false;
    const jpeg_structure& structure = p->structure;
    const jpeg_frame& frame = structure.frame;
    size_t trailing_size = size - structure.trailing_begin;
    if (structure.truncated && !blocks_fit_the_file(frame, size)) {
        return refuse(report, problem_truncated,
                      "the file is cut short, and its frame has far more blocks than its %zu bytes could code", size);
    }
    if (!blocks_fit_the_file(frame, size)) {
        return refuse(report, problem_damaged, "its frame has far more blocks than its %zu bytes could code", size);
    }

    size_t front_size = container_front_size(structure.header_size, frame);
    size_t tail_bound = container_tail_bound(structure.scans.size(), trailing_size);
    const size_t largest = choices && choices->largest ? choices->largest : largest_input();
    if (front_size + tail_bound > largest) return too_large(front_size + tail_bound, largest, report);
    if (!make_container_room(storage, front_size + tail_bound)) {
        return refuse(report, problem_too_large, "no memory for a container of %zu bytes", front_size + tail_bound);
    }
    uint8_t* out = storage.data;

    container_places places;
    write_container_front(out, structure.header_size, frame, places);
    for (int32_t c = 0; c < frame.component_count; ++c) {
        p->store.base[c] = places.arrays[c];
        p->store.stride[c] = places.array_bytes[c];
    }
    p->plans.assign(structure.scans.size(), scan_plan{});
    if (!decode_segments(*p, places.header, report)) return false;
    finish_coefficients(p->store, frame.component_count);

    recorded_facts facts{};
    settle_scans(*p, facts);
    if (p->raw_reason.problem != problem_none && mostly_raw(*p)) {
        return refuse(report, p->raw_reason.problem, "%.200s, and that is most of the file's scan data",
                      p->raw_reason.message);
    }
    std::unique_ptr<int32_t[]> extra_markers(new int32_t[structure.scans.size() + 1]());
    collect_scans(*p, facts, extra_markers.get(), result);
    if (!collect_gaps(*p, facts)) {
        return refuse(report, problem_unsupported_layout, "bytes after a scan's data stand apart");
    }
    if (!no_facts(facts) && !blocks_fit_the_file(frame, size)) {
        pack_report& why = p->raw_reason;
        return refuse(report, why.problem != problem_none ? why.problem : problem_unsupported_layout,
                      "%.200s%sits frame has far more blocks than its %zu bytes could code", why.message,
                      why.message[0] ? ", and " : "", size);
    }
    size_t needed = front_size + tail_bound + recorded_facts_size(facts);
    if (needed > largest) return too_large(needed, largest, report);
    // The recorded facts come after the tail; the storage grows for them
    // (moving what is written) when they do not fit.
    size_t tail_offset = size_t(places.tail - out);
    if (!grow_container_storage(storage, needed)) {
        return refuse(report, problem_too_large, "no memory for a container of %zu bytes", needed);
    }
    out = storage.data;
    places.tail = out + tail_offset;

    uint8_t* end = write_container_tail(places.tail, p->padding_bit, extra_markers.get(), structure.scans.size(),
                                        jpeg + structure.trailing_begin, trailing_size);
    end = write_recorded_facts(end, facts);
    result.container_size = size_t(end - out);
    result.raw_reason = p->raw_reason;
    if (result.container_size > largest_container_of(size)) {
        return refuse(report, problem_unsupported_layout, "its container would be more than %zu bytes",
                      largest_container_of(size));
    }
    return true;
}
