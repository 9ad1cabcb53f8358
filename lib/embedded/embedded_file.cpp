/*
 * Reads and writes the wrapper that joins an outer compact file with the packed files of its
 * embedded images. The reader checks the header, then the table, then that the parts add up to the
 * file's size, and only then sets the pointers to the parts. Those point into the caller's bytes,
 * which must outlive the layout. The writer appends the same parts in the same order, without
 * checking them.
 */
#include "embedded/embedded_file.h"

#include <cstring>

#include "compact/compact_file.h"
#include "container/container_format.h"

bool looks_like_embedding_file(const uint8_t* data, size_t size) {
    return has_compact_magic(data, size) && size > 4 && data[4] == compact_embedding_version;
}

status read_embedding_layout(const uint8_t* data, size_t size, embedding_layout& layout) {
    // Clears what an earlier read left. After a failure the layout may hold some entries, but
    // outer and packed are still null.
    layout = embedding_layout{};
    if (!looks_like_embedding_file(data, size)) {
        return failure(status_damaged, "not a compact file with embedded images");
    }
    // Every fixed field lies within these 40 bytes, so this must come before the reads below.
    if (size < embedding_header_size) return failure(status_damaged, "the compact file is cut short inside its header");
    const size_t header_size = get_u16_le(data + 6);
    layout.jpeg_size = get_u64_le(data + 8);
    layout.jpeg_hash = get_u64_le(data + 16);
    const uint32_t count = get_u32_le(data + 24);
    layout.outer_size = get_u32_le(data + 28);
    const uint32_t flags = get_u32_le(data + 32);
    if (data[5] != 0 || get_u32_le(data + 36) != 0 || header_size < embedding_header_size) {
        return failure(status_damaged, "the compact file's header is damaged");
    }
    if ((flags & ~embedding_known_flags) != 0) {
        return failure(status_unsupported,
                       "a compact file with a flag this qex does not know (a later version wrote it)");
    }
    if (count == 0 || count > most_embedded_images) {
        return failure(status_damaged, "the compact file's image count is out of range");
    }
    // The table starts after the stated header length, so longer headers are skipped over. With a
    // header of 40 and two images it ends at 72. This check must precede the loop, which reads the
    // entries without further bounds checks.
    const uint64_t table_end = uint64_t(header_size) + uint64_t(count) * embedding_entry_size;
    if (table_end + layout.outer_size > size) {
        return failure(status_damaged, "the compact file is cut short inside its tables");
    }
    uint64_t packed_total = 0;
    uint64_t previous_end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + header_size + size_t(i) * embedding_entry_size;
        embedded_entry entry{get_u32_le(e), get_u32_le(e + 4), get_u32_le(e + 8), embedded_kind(e[12])};
        if (e[12] > embedded_appended || e[13] != 0 || e[14] != 0 || e[15] != 0) {
            return failure(status_damaged, "the compact file's image table is damaged");
        }
        if (entry.packed_size >= embedded_repeat) {
            // The low bits name the image repeated: 2^31 + 0 in the second entry means the first.
            // It must be an earlier one, as a rebuild copies bytes already in place, and of the
            // same length, as that many are copied.
            const uint32_t earlier = entry.packed_size - embedded_repeat;
            if (earlier >= i || layout.entries[earlier].size != entry.size) {
                return failure(status_damaged,
                               "an embedded image of the compact file repeats no earlier one of its length");
            }
        } else {
            // Repeats store no file of their own and so add nothing to the total.
            packed_total += entry.packed_size;
        }
        // Images may touch but not overlap: after one at offset 100 with length 50, the next may
        // start at 150 but not at 149. The sum is taken in 64 bits, so it cannot wrap.
        if (entry.size == 0 || entry.offset < previous_end || uint64_t(entry.offset) + entry.size > layout.jpeg_size) {
            return failure(status_damaged,
                           "the compact file's embedded images lie out of order or beyond the JPEG file");
        }
        previous_end = uint64_t(entry.offset) + entry.size;
        layout.entries.push_back(entry);
    }
    // An exact fit lets a rebuild step through the packed files by their sizes alone. With one
    // image, a table ending at 56, an outer file of 1000 bytes and a packed one of 300, the size
    // must be 1356.
    if (table_end + layout.outer_size + packed_total != size) {
        return failure(status_damaged, "the compact file's packed images do not fill it exactly");
    }
    layout.outer = data + table_end;
    layout.packed = layout.outer + layout.outer_size;
    return status_success;
}

// `packed` holds files only for the entries that are not repeats, in the entries' order, because a
// reader moves on to the next file only at those.
void write_embedding_file(uint64_t jpeg_size, uint64_t jpeg_hash, const std::vector<embedded_entry>& entries,
                          const std::vector<uint8_t>& outer, const std::vector<std::vector<uint8_t>>& packed,
                          std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + embedding_header_size + entries.size() * embedding_entry_size);
    // Valid only until the inserts at the end, which may move the buffer, so the header and table
    // are filled in first.
    uint8_t* p = out.data() + start;
    std::memcpy(p, compact_magic, sizeof compact_magic);
    p[4] = compact_embedding_version;
    p[5] = 0;
    put_u16_le(p + 6, uint32_t(embedding_header_size));
    put_u64_le(p + 8, jpeg_size);
    put_u64_le(p + 16, jpeg_hash);
    put_u32_le(p + 24, uint32_t(entries.size()));
    put_u32_le(p + 28, uint32_t(outer.size()));
    put_u32_le(p + 32, 0);
    put_u32_le(p + 36, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = p + embedding_header_size + i * embedding_entry_size;
        put_u32_le(e, entries[i].offset);
        put_u32_le(e + 4, entries[i].size);
        put_u32_le(e + 8, entries[i].packed_size);
        e[12] = uint8_t(entries[i].kind);
        e[13] = e[14] = e[15] = 0;
    }
    out.insert(out.end(), outer.begin(), outer.end());
    for (const std::vector<uint8_t>& file : packed) out.insert(out.end(), file.begin(), file.end());
}
