/*
 * Packs in two passes. The first gives the segments and sizes of the file; from these pack_jpeg
 * sizes the caller's storage and writes the container's front, which fixes where the header and
 * the coefficient arrays lie. decode_segments then fills both in place, segment by segment, while
 * one packing object carries tables, arrays and padding bit from scan to scan. The tail comes
 * last, since the padding bit and marker counts it takes are known only once the scans are
 * decoded.
 */
#include "packer/jpeg_packer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "container/container_rules.h"
#include "container/container_writer.h"
#include "converter/memory_limit.h"
#include "jpeg/huffman_code.h"
#include "jpeg/marker_segments.h"
#include "jpeg/table_segments.h"
#include "packer/declared_work.h"
#include "packer/entropy_reader.h"
#include "packer/jpeg_structure.h"

namespace {

// Everything the second pass needs besides the file.
struct packing {
    const uint8_t* jpeg;
    jpeg_structure structure;
    // A slot keeps its table until a later segment defines the same class and number, so tables
    // carry over from scan to scan.
    huffman_decode_table tables[2][4];
    coefficient_store store;
    int32_t padding_bit;
};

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
// scan with the ones in force.
bool decode_segments(packing& p, uint8_t* header_out, int32_t* extra_markers, coding_note& note,
                     pack_report& report) {
    int32_t restart_interval = 0;
    size_t scan_index = 0;
    for (const jpeg_segment& segment : p.structure.segments) {
        const uint8_t* bytes = p.jpeg + segment.offset;
        // Stays inside the header area because header_size is the sum of these same sizes:
        // segments of 18 and 67 bytes land at 0 and 18 and end at 85.
        std::memcpy(header_out, bytes, segment.size);
        header_out += segment.size;
        // Tables must be taken in file order, not collected beforehand: a table redefined between
        // two scans applies to the second only.
        if (segment.marker == marker_dht) {
            if (!read_huffman_segment(bytes, segment.size, p.tables, report)) return false;
        } else if (segment.marker == marker_dri) {
            if (!read_restart_interval(bytes, segment.size, restart_interval)) {
                return refuse(report, problem_damaged, "a restart interval segment is too short");
            }
        } else if (segment.marker == marker_sos) {
            jpeg_scan_header header;
            if (!read_container_scan(bytes, segment.size, p.structure.frame, header, report)) return false;
            scan_decoding decoding{};
            decoding.file = p.jpeg;
            decoding.structure = &p.structure;
            decoding.scan_index = scan_index;
            decoding.header = &header;
            decoding.restart_interval = restart_interval;
            decoding.tables = p.tables;
            decoding.store = &p.store;
            decoding.padding_bit = &p.padding_bit;
            decoding.note = &note;
            if (!decode_scan(decoding, report)) return false;
            // scan_index stays in step with structure.scans, as the first pass adds one scan for
            // each scan header it meets.
            extra_markers[scan_index] = decoding.extra_restart_markers;
            ++scan_index;
        }
    }
    return true;
}

}  // namespace

void release_container_storage(container_storage& storage) {
    std::free(storage.data);
    // Clearing the pointer and capacity makes a second release harmless and lets the next
    // pack_jpeg allocate afresh.
    storage = container_storage{};
}

bool pack_jpeg(const uint8_t* jpeg, size_t size, container_storage& storage, pack_result& result,
               pack_report& report) {
    clear_report(report);
    result = pack_result{};
    // The braces zero the object, so the store's ready flags start at 0 and no array counts as
    // defined yet.
    std::unique_ptr<packing> p(new packing{});
    p->jpeg = jpeg;
    p->padding_bit = -1;
    if (!read_jpeg_structure(jpeg, size, p->structure, report)) return false;
    if (!check_declared_work(jpeg, p->structure, report)) return false;
    const jpeg_structure& structure = p->structure;
    const jpeg_frame& frame = structure.frame;
    // Cannot wrap: the first pass found both bytes of the end marker inside the file, so
    // trailing_begin is at most size. It is 0 when nothing follows the marker.
    size_t trailing_size = size - structure.trailing_begin;

    size_t front_size = container_front_size(structure.header_size, frame);
    size_t tail_bound = container_tail_bound(structure.scans.size(), trailing_size);
    if (front_size + tail_bound > largest_input()) {
        return refuse(report, problem_too_large,
                      "the image is too large: its container would take %zu bytes, more than the %zu a conversion "
                      "may take in (QEX_MEMORY_LIMIT sets the memory limit)",
                      front_size + tail_bound, largest_input());
    }
    // The old contents are not needed, so a larger block replaces the old one without copying. If
    // the allocation fails, data is null and capacity 0, which keeps the pair consistent for the
    // next call.
    if (storage.capacity < front_size + tail_bound) {
        std::free(storage.data);
        storage.data = static_cast<uint8_t*>(std::malloc(front_size + tail_bound));
        storage.capacity = storage.data ? front_size + tail_bound : 0;
        if (!storage.data) return refuse(report, problem_too_large, "no memory for a container of %zu bytes",
                                         front_size + tail_bound);
    }
    uint8_t* out = storage.data;

    container_places places;
    write_container_front(out, structure.header_size, frame, places);
    for (int32_t c = 0; c < frame.component_count; ++c) {
        // The arrays lie inside the storage itself, so the scans write coefficients straight into
        // the container.
        p->store.base[c] = places.arrays[c];
        p->store.stride[c] = places.array_bytes[c];
    }
    uint8_t* header_out = places.header;

    // Zeroed, and one longer than the scan count, so it has an element even for a file with a
    // frame header but no scan.
    std::unique_ptr<int32_t[]> extra_markers(new int32_t[structure.scans.size() + 1]());
    if (!decode_segments(*p, header_out, extra_markers.get(), result.note, report)) return false;
    // Must follow the last scan: reused storage still holds bytes of an earlier container where no
    // scan wrote.
    finish_coefficients(p->store, frame.component_count);

    uint8_t* end = write_container_tail(places.tail, p->padding_bit, extra_markers.get(), structure.scans.size(),
                                        jpeg + structure.trailing_begin, trailing_size);
    // The allocation used an upper bound for the tail; the true size is where the tail's writer
    // stopped.
    result.container_size = size_t(end - out);
    return true;
}
