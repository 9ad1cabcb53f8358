#include "packer/jpeg_packer.h"

#include <cstring>
#include <memory>

#include "packer/container_format.h"
#include "packer/header_checks.h"
#include "packer/entropy_reader.h"
#include "packer/jpeg_structure.h"

namespace {

void put_tag(uint8_t*& p, const char* tag) {
    std::memcpy(p, tag, 3);
    p += 3;
}

// Everything the second pass needs besides the file.
struct packing {
    const uint8_t* jpeg;
    jpeg_structure structure;
    huffman_decode_table tables[2][4];
    coefficient_store store;
    int32_t padding_bit;
};

// Bytes of the container up to and including the padding bit, and the
// largest tail (extra restart markers of every scan, trailing data).
bool container_size_bound(const jpeg_structure& structure, size_t trailing_size, size_t& fixed_size,
                          size_t& tail_bound) {
    size_t size = container_prefix_size + structure.header_size;
    for (int32_t c = 0; c < structure.frame.component_count; ++c) {
        size += 4 + 128 * size_t(structure.frame.components[c].block_count);
    }
    size += 3 + 1;
    fixed_size = size;
    tail_bound = 0;
    if (!structure.scans.empty()) tail_bound += 3 + 4 + structure.scans.size();
    if (trailing_size) tail_bound += 3 + 4 + trailing_size;
    return structure.header_size <= 0xFFFFFFFFu && structure.scans.size() <= 0xFFFFFFFFu &&
           trailing_size <= 0xFFFFFFFFu;
}

// Walks the segments again: copies each into the container's header, takes
// Huffman tables and restart intervals where they stand and decodes every
// scan with the ones in force.
// Coefficients a scan visits: its units' blocks times its band.
int64_t scan_work(const jpeg_frame& frame, const jpeg_scan_header& header) {
    int64_t band = 1;
    switch (kind_of_scan(frame.marker == 0xC2, header)) {
        case scan_sequential: band = 64; break;
        case scan_dc_first:
        case scan_dc_refine: band = 1; break;
        case scan_ac_first:
        case scan_ac_refine: band = header.spectral_end - header.spectral_start + 1; break;
    }
    int64_t blocks = 0;
    for (int32_t j = 0; j < header.component_count; ++j) {
        const jpeg_component& component = frame.components[header.components[j]];
        blocks += header.component_count > 1 ? component.block_count
                                              : int64_t(component.used_blocks_per_row) * component.used_block_rows;
    }
    return blocks * band;
}

// A real encoder codes each coefficient in at most 14 scans (the first and
// one refinement per bit); a file whose scans visit the coefficients more
// often than 16 times over in total is refused, so that a small file cannot
// make the packer (and the rebuild) work without end.
int64_t work_limit(const jpeg_frame& frame) {
    int64_t coefficients = 0;
    for (int32_t c = 0; c < frame.component_count; ++c) coefficients += 64 * frame.components[c].block_count;
    return 16 * coefficients + 65536;
}

bool decode_segments(packing& p, uint8_t* header_out, int32_t* extra_markers, coding_note& note,
                     pack_report& report) {
    int32_t restart_interval = 0;
    size_t scan_index = 0;
    int64_t work = 0;
    for (const jpeg_segment& segment : p.structure.segments) {
        const uint8_t* bytes = p.jpeg + segment.offset;
        std::memcpy(header_out, bytes, segment.size);
        header_out += segment.size;
        if (segment.marker == 0xC4) {
            if (!read_huffman_segment(bytes, segment.size, p.tables, report)) return false;
        } else if (segment.marker == 0xDD) {
            if (segment.size < 6) return refuse(report, problem_damaged, "a restart interval segment is too short");
            restart_interval = bytes[4] * 256 + bytes[5];
        } else if (segment.marker == 0xDA) {
            jpeg_scan_header header;
            if (!read_container_scan(bytes, segment.size, p.structure.frame, header, report)) return false;
            work += scan_work(p.structure.frame, header);
            if (work > work_limit(p.structure.frame)) {
                return refuse(report, problem_unsupported_layout,
                              "its %zu scans code the coefficients far more often than any encoder does",
                              p.structure.scans.size());
            }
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
            extra_markers[scan_index] = decoding.extra_restart_markers;
            ++scan_index;
        }
    }
    return true;
}

}  // namespace

bool pack_jpeg(const uint8_t* jpeg, size_t size, uint8_t* out, size_t capacity, pack_result& result,
               pack_report& report) {
    clear_report(report);
    result = pack_result{};
    std::unique_ptr<packing> p(new packing{});
    p->jpeg = jpeg;
    p->padding_bit = -1;
    if (!read_jpeg_structure(jpeg, size, p->structure, report)) return false;
    const jpeg_structure& structure = p->structure;
    const jpeg_frame& frame = structure.frame;
    size_t trailing_size = size - structure.trailing_begin;

    size_t fixed_size = 0;
    size_t tail_bound = 0;
    if (!container_size_bound(structure, trailing_size, fixed_size, tail_bound) ||
        fixed_size + tail_bound > capacity) {
        return refuse(report, problem_too_large,
                      "the image is too large: its container would take %zu bytes, more than the %zu a container "
                      "may have",
                      fixed_size + tail_bound, capacity);
    }

    uint8_t* q = out;
    *q++ = container_signature[0];
    *q++ = container_signature[1];
    *q++ = container_version;
    put_tag(q, "HDR");
    put_u32_le(q, uint32_t(structure.header_size));
    q += 4;
    uint8_t* header_out = q;
    q += structure.header_size;
    for (int32_t c = 0; c < frame.component_count; ++c) {
        put_tag(q, "CMP");
        *q++ = uint8_t(c);
        size_t array_bytes = 2 * size_t(frame.components[c].block_count);
        p->store.base[c] = q;
        p->store.stride[c] = array_bytes;
        q += 64 * array_bytes;
    }

    std::unique_ptr<int32_t[]> extra_markers(new int32_t[structure.scans.size() + 1]());
    if (!decode_segments(*p, header_out, extra_markers.get(), result.note, report)) return false;
    finish_coefficients(p->store, frame.component_count);

    put_tag(q, "PAD");
    *q++ = uint8_t(p->padding_bit < 0 ? 1 : p->padding_bit);
    bool any_extra = false;
    for (size_t s = 0; s < structure.scans.size(); ++s) any_extra = any_extra || extra_markers[s] > 0;
    if (any_extra) {
        put_tag(q, "FRS");
        put_u32_le(q, uint32_t(structure.scans.size()));
        q += 4;
        for (size_t s = 0; s < structure.scans.size(); ++s) *q++ = uint8_t(extra_markers[s]);
    }
    if (trailing_size) {
        put_tag(q, "GRB");
        put_u32_le(q, uint32_t(trailing_size));
        q += 4;
        std::memcpy(q, jpeg + structure.trailing_begin, trailing_size);
        q += trailing_size;
    }
    result.container_size = size_t(q - out);
    return true;
}
