#include "stream/jpeg_finder.h"

#include <algorithm>
#include <cstring>

#include "container/pack_report.h"

namespace {

// A JPEG file whose bytes outside segments and scans pass this share of its
// length is taken for other data that happens to hold an FF D8 FF.
constexpr size_t most_gap_share = 16;
constexpr size_t most_gap_floor = 1024;

// Fill bytes 0xFF taken before the first segment's marker.
constexpr size_t most_fill_bytes = 64;

// A marker that may begin the first segment after the start of an image:
// not SOI, EOI, a restart marker, TEM or a stuffed zero.
bool begins_first_segment(uint8_t marker) {
    return marker > 0x01 && marker != 0xD8 && marker != 0xD9 && !(marker >= 0xD0 && marker <= 0xD7);
}

size_t gap_bytes(const jpeg_structure& structure) {
    size_t total = 0;
    for (const jpeg_gap& gap : structure.gaps) total += gap.size;
    return total;
}

// How far a walk that was refused went: to the end of the last segment or
// scan it took, and a little of the piece it refused.
size_t walked_before_refusal(const jpeg_structure& structure) {
    size_t end = 2;
    if (!structure.segments.empty()) {
        const jpeg_segment& last = structure.segments.back();
        end = last.offset + last.size + 64;
    }
    if (!structure.scans.empty()) end = std::max(end, structure.scans.back().data_end);
    return end;
}

}  // namespace

size_t next_jpeg_start(const uint8_t* data, size_t size, size_t from, size_t reach) {
    const size_t end = std::min(reach, size >= 2 ? size - 2 : 0);
    while (from < end) {
        const void* found = std::memchr(data + from, 0xFF, end - from);
        if (!found) return reach;
        const size_t q = size_t(static_cast<const uint8_t*>(found) - data);
        from = q + 1;
        if (data[q + 1] != 0xD8 || data[q + 2] != 0xFF) continue;
        size_t at = q + 3;
        while (at < size && at < q + most_fill_bytes && data[at] == 0xFF) ++at;
        if (at >= size || (at < q + most_fill_bytes && begins_first_segment(data[at]))) return q;
    }
    return reach;
}

jpeg_look look_for_jpeg(const uint8_t* data, size_t size, size_t largest, bool more_coming, jpeg_structure& scratch,
                        jpeg_extent& extent) {
    extent = jpeg_extent{0, 0};
    // What follows the start-of-image marker: a marker that begins a segment
    // (fill bytes 0xFF may stand before it). Anything else is no JPEG file,
    // found without walking it.
    size_t at = 2;
    while (at < size && at < most_fill_bytes && data[at] == 0xFF) ++at;
    if (at < size && (at == 2 || at >= most_fill_bytes || !begins_first_segment(data[at]))) return look_none;
    const size_t view = std::min(size, largest);
    pack_report report;
    clear_report(report);
    const bool read = read_jpeg_structure(data, view, scratch, report);
    // The walk ends where the structure does: at the end of the image, at
    // what it refused, or at the end of the view. A walk that reached the end
    // of the view (the structure is cut short there, with or without its
    // frame) may end well with more bytes.
    extent.walked = scratch.truncated ? view : read ? scratch.trailing_begin : walked_before_refusal(scratch);
    if (scratch.truncated) return more_coming && view == size && view < largest ? look_more : look_none;
    if (!read) return look_none;
    if (scratch.scans.empty()) return look_none;
    if (gap_bytes(scratch) > scratch.trailing_begin / most_gap_share + most_gap_floor) return look_none;
    extent.end = scratch.trailing_begin;
    return look_found;
}
