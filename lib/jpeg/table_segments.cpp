/*
 * Reads tables and restart intervals from header segments whose body starts at byte 4, checking
 * sizes before reading the bytes. Quantisation tables are copied out, while Huffman entries are
 * given one per call as pointers into the segment, which must outlive them. The walk record
 * carries the position between calls.
 */
#include "jpeg/table_segments.h"

bool read_quantisation_tables(const uint8_t* segment, size_t size, uint16_t tables[4][64]) {
    size_t pos = 4;
    while (pos < size) {
        int32_t precision = segment[pos] >> 4;
        int32_t number = segment[pos] & 15;
        if (precision >= 2 || number >= 4) break;
        size_t entry_size = precision == 0 ? 1 : 2;
        if (size - (pos + 1) < 64 * entry_size) break;
        const uint8_t* entries = segment + pos + 1;
        for (int32_t i = 0; i < 64; ++i) {
            tables[number][i] = entry_size == 1 ? entries[i] : uint16_t(entries[2 * i] << 8 | entries[2 * i + 1]);
        }
        pos += 1 + 64 * entry_size;
    }
    // A break leaves pos below size, so a damaged entry gives false here.
    return pos == size;
}

bool read_restart_interval(const uint8_t* segment, size_t size, int32_t& interval) {
    if (size < 6) return false;
    interval = segment[4] * 256 + segment[5];
    return true;
}

huffman_entry_step next_huffman_table(huffman_segment_walk& walk, huffman_table_entry& entry) {
    size_t pos = walk.position;
    size_t size = walk.size;
    if (pos == size) return huffman_entry_end;
    if (pos > size) return huffman_entry_damaged;
    const uint8_t* segment = walk.segment;
    entry.table_class = segment[pos] >> 4;
    entry.number = segment[pos] & 15;
    if (entry.table_class >= 2 || entry.number >= 4 || size - pos < 17) return huffman_entry_damaged;
    entry.counts = segment + pos + 1;
    int32_t total = 0;
    for (int32_t i = 0; i < 16; ++i) total += entry.counts[i];
    // The 17-byte check above keeps this subtraction from wrapping.
    if (size - (pos + 17) < size_t(total)) return huffman_entry_damaged;
    entry.symbols = segment + pos + 17;
    entry.symbol_count = total;
    // The position moves only past a whole entry, so a call after damage meets the same entry
    // again.
    walk.position = pos + 17 + size_t(total);
    return huffman_entry_found;
}
