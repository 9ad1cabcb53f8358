#include "packer/embedded_images.h"

#include <algorithm>
#include <cstring>

#include "container/pack_report.h"
#include "packer/jpeg_structure.h"

namespace {

// The entries one IFD may have: far more than EXIF and MPF write.
constexpr uint32_t most_ifd_entries = 1000;

constexpr uint16_t tag_thumbnail_offset = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t tag_thumbnail_length = 0x0202;  // JPEGInterchangeFormatLength
constexpr uint16_t tag_mp_entry = 0xB002;
constexpr size_t mp_entry_size = 16;

// A TIFF structure (EXIF's, MPF's) inside a segment: its numbers in the
// byte order its header names, every offset from its header's start.
struct tiff_view {
    const uint8_t* base;
    size_t size;
    bool big_endian;
};

bool read_u16(const tiff_view& t, size_t at, uint32_t& value) {
    if (at > t.size || t.size - at < 2) return false;
    const uint8_t* p = t.base + at;
    value = t.big_endian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    return true;
}

bool read_u32(const tiff_view& t, size_t at, uint32_t& value) {
    if (at > t.size || t.size - at < 4) return false;
    const uint8_t* p = t.base + at;
    value = t.big_endian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    return true;
}

// Reads the header ("II*\0" or "MM\0*" and the offset of the first IFD).
bool open_tiff(const uint8_t* base, size_t size, tiff_view& t, uint32_t& first_ifd) {
    if (size < 8) return false;
    if (std::memcmp(base, "II*\0", 4) == 0) {
        t = tiff_view{base, size, false};
    } else if (std::memcmp(base, "MM\0*", 4) == 0) {
        t = tiff_view{base, size, true};
    } else {
        return false;
    }
    return read_u32(t, 4, first_ifd);
}

struct ifd_entry {
    uint32_t tag;
    uint32_t type;
    uint32_t count;
    uint32_t value;  // the value itself, or the offset of the values
};

// The entries of the IFD at `at`, and the offset of the next IFD (0: none).
bool read_ifd(const tiff_view& t, uint32_t at, std::vector<ifd_entry>& entries, uint32_t& next) {
    entries.clear();
    uint32_t count = 0;
    if (!read_u16(t, at, count) || count > most_ifd_entries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(at) + 2 + 12 * size_t(i);
        ifd_entry e{};
        if (!read_u16(t, entry, e.tag) || !read_u16(t, entry + 2, e.type) || !read_u32(t, entry + 4, e.count)) {
            return false;
        }
        if (e.type == 3 && e.count == 1) {  // a SHORT stands in the first half of the value field
            if (!read_u16(t, entry + 8, e.value)) return false;
        } else if (!read_u32(t, entry + 8, e.value)) {
            return false;
        }
        entries.push_back(e);
    }
    if (!read_u32(t, size_t(at) + 2 + 12 * size_t(count), next)) next = 0;
    return true;
}

bool starts_an_image(const uint8_t* jpeg, size_t size, size_t offset, size_t length) {
    return length >= 4 && offset <= size && size - offset >= length && jpeg[offset] == 0xFF && jpeg[offset + 1] == 0xD8;
}

void add_image(const uint8_t* jpeg, size_t size, size_t offset, size_t length, embedded_kind kind,
               std::vector<embedded_image>& found) {
    if (starts_an_image(jpeg, size, offset, length)) found.push_back(embedded_image{offset, length, kind});
}

// APP1 "Exif\0\0": the thumbnail IFD1 names, inside the segment.
void find_exif_thumbnail(const uint8_t* jpeg, size_t size, const jpeg_segment& segment,
                         std::vector<embedded_image>& found) {
    const size_t body = segment.offset + 4;
    const size_t end = segment.offset + segment.size;
    if (end - body < 6 + 8 || std::memcmp(jpeg + body, "Exif\0\0", 6) != 0) return;
    const size_t tiff_at = body + 6;
    tiff_view t;
    uint32_t ifd0 = 0;
    if (!open_tiff(jpeg + tiff_at, end - tiff_at, t, ifd0)) return;
    std::vector<ifd_entry> entries;
    uint32_t ifd1 = 0;
    if (!read_ifd(t, ifd0, entries, ifd1) || ifd1 == 0 || ifd1 == ifd0 || !read_ifd(t, ifd1, entries, ifd1)) return;
    uint32_t offset = 0;
    uint32_t length = 0;
    for (const ifd_entry& e : entries) {
        if (e.tag == tag_thumbnail_offset) offset = e.value;
        if (e.tag == tag_thumbnail_length) length = e.value;
    }
    if (offset == 0 || length == 0 || offset > t.size || t.size - offset < length) return;
    add_image(jpeg, size, tiff_at + offset, length, embedded_exif_thumbnail, found);
}

// APP0 "JFXX\0" with extension code 0x10: a thumbnail coded as JPEG, to the
// end of the segment.
void find_jfxx_thumbnail(const uint8_t* jpeg, size_t size, const jpeg_segment& segment,
                         std::vector<embedded_image>& found) {
    const size_t body = segment.offset + 4;
    const size_t end = segment.offset + segment.size;
    if (end - body < 6 || std::memcmp(jpeg + body, "JFXX\0", 5) != 0 || jpeg[body + 5] != 0x10) return;
    add_image(jpeg, size, body + 6, end - body - 6, embedded_jfxx_thumbnail, found);
}

// APP13 "Photoshop 3.0\0": the image resources ("8BIM", u16 id, a Pascal
// name padded to even length, u32 size, the data padded to even length, all
// big-endian); a thumbnail resource's data is a 28-byte header (format 1:
// JPEG, ..., u32 compressed size at 20) and the JPEG data.
void find_photoshop_thumbnail(const uint8_t* jpeg, size_t size, const jpeg_segment& segment,
                              std::vector<embedded_image>& found) {
    static const char signature[] = "Photoshop 3.0";
    const size_t body = segment.offset + 4;
    const size_t end = segment.offset + segment.size;
    if (end - body < sizeof signature || std::memcmp(jpeg + body, signature, sizeof signature) != 0) return;
    const tiff_view t{jpeg + body, end - body, true};
    size_t at = sizeof signature;
    for (uint32_t n = 0; n < most_ifd_entries && t.size - at >= 12; ++n) {
        if (std::memcmp(t.base + at, "8BIM", 4) != 0) return;
        uint32_t id = 0;
        read_u16(t, at + 4, id);
        const size_t name_size = (size_t(t.base[at + 6]) + 2) & ~size_t(1);
        uint32_t data_size = 0;
        const size_t data = at + 6 + name_size + 4;
        if (!read_u32(t, data - 4, data_size) || data > t.size || t.size - data < data_size) return;
        if ((id == 0x0409 || id == 0x040C) && data_size >= 28) {
            uint32_t format = 0;
            uint32_t compressed = 0;
            read_u32(t, data, format);
            read_u32(t, data + 20, compressed);
            if (format == 1 && compressed <= data_size - 28) {
                add_image(jpeg, size, body + data + 28, compressed, embedded_photoshop_thumbnail, found);
            }
        }
        at = data + ((size_t(data_size) + 1) & ~size_t(1));
    }
}

// APP2 "MPF\0": the images of the MP entry list but the first (the file's
// own), each after the end of the image.
void find_mpf_images(const uint8_t* jpeg, size_t size, const jpeg_segment& segment, size_t image_end,
                     std::vector<embedded_image>& found) {
    const size_t body = segment.offset + 4;
    const size_t end = segment.offset + segment.size;
    if (end - body < 4 + 8 || std::memcmp(jpeg + body, "MPF\0", 4) != 0) return;
    const size_t tiff_at = body + 4;
    tiff_view t;
    uint32_t index_ifd = 0;
    if (!open_tiff(jpeg + tiff_at, end - tiff_at, t, index_ifd)) return;
    std::vector<ifd_entry> entries;
    uint32_t next = 0;
    if (!read_ifd(t, index_ifd, entries, next)) return;
    for (const ifd_entry& e : entries) {
        if (e.tag != tag_mp_entry || e.count % mp_entry_size != 0 || e.count > mp_entry_size * most_embedded_images * 4) {
            continue;
        }
        for (uint32_t i = 1; i < e.count / mp_entry_size; ++i) {
            uint32_t image_size = 0;
            uint32_t image_offset = 0;
            const size_t at = size_t(e.value) + mp_entry_size * i;
            if (!read_u32(t, at + 4, image_size) || !read_u32(t, at + 8, image_offset) || image_offset == 0) continue;
            // The offsets of the list count from the MPF header, wherever in
            // the file the image lies (after the first image's end).
            const size_t offset = tiff_at + size_t(image_offset);
            if (offset < image_end) continue;
            add_image(jpeg, size, offset, image_size, embedded_mpf_image, found);
        }
    }
}

// JPEG files one after another right after the end of the image, each to
// its end-of-image marker (the last to the end of the file when it has
// none).
void find_appended(const uint8_t* jpeg, size_t size, size_t image_end, std::vector<embedded_image>& found) {
    jpeg_structure structure;
    size_t at = image_end;
    for (size_t n = 0; n < most_embedded_images && size - at >= 4; ++n) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xD8 || jpeg[at + 2] != 0xFF) return;
        pack_report report;
        clear_report(report);
        size_t end = size;
        if (read_jpeg_structure(jpeg + at, size - at, structure, report) && !structure.truncated) {
            end = at + structure.trailing_begin;
        }
        found.push_back(embedded_image{at, end - at, embedded_appended});
        at = end;
    }
}

}  // namespace

void find_embedded_images(const uint8_t* jpeg, size_t size, std::vector<embedded_image>& found) {
    found.clear();
    jpeg_structure structure;
    pack_report report;
    clear_report(report);
    if (!read_jpeg_structure(jpeg, size, structure, report)) return;
    const size_t image_end = structure.truncated ? size : structure.trailing_begin;
    std::vector<embedded_image> candidates;
    for (const jpeg_segment& segment : structure.segments) {
        if (segment.size < 4) continue;
        if (segment.marker == 0xE0) find_jfxx_thumbnail(jpeg, size, segment, candidates);
        if (segment.marker == 0xE1) find_exif_thumbnail(jpeg, size, segment, candidates);
        if (segment.marker == 0xE2) find_mpf_images(jpeg, size, segment, image_end, candidates);
        if (segment.marker == 0xED) find_photoshop_thumbnail(jpeg, size, segment, candidates);
    }
    find_appended(jpeg, size, image_end, candidates);
    // In rising order; of images that start at one place the one the file's
    // lists name (a multi-picture image is also an appended one), then the
    // longer; one that overlaps an image kept is dropped.
    std::stable_sort(candidates.begin(), candidates.end(), [](const embedded_image& a, const embedded_image& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        if ((a.kind == embedded_appended) != (b.kind == embedded_appended)) return b.kind == embedded_appended;
        return a.size > b.size;
    });
    size_t kept_end = 0;
    for (const embedded_image& image : candidates) {
        if (found.size() >= most_embedded_images) break;
        if (!found.empty() && image.offset < kept_end) continue;
        found.push_back(image);
        kept_end = image.offset + image.size;
    }
}

const char* embedded_kind_name(embedded_kind kind) {
    switch (kind) {
        case embedded_exif_thumbnail: return "EXIF thumbnail";
        case embedded_jfxx_thumbnail: return "JFIF extension thumbnail";
        case embedded_photoshop_thumbnail: return "Photoshop thumbnail";
        case embedded_mpf_image: return "multi-picture image";
        case embedded_appended: return "image after the end";
    }
    return "image";
}
