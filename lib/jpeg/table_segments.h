// The table segments of a JPEG header: quantisation tables (DQT), Huffman
// table definitions (DHT) and the restart interval (DRI).
#pragma once
#include <cstddef>
#include <cstdint>

// Stores each table of a DQT segment of `size` bytes into tables[number] as
// it is read. False when an entry is damaged (precision above 1, number above
// 3, too few values) or the tables do not fill the segment exactly; the
// tables before that point are stored.
bool read_quantisation_tables(const uint8_t* segment, size_t size, uint16_t tables[4][64]);

// The restart interval of a DRI segment; false when it is too short.
bool read_restart_interval(const uint8_t* segment, size_t size, int32_t& interval);

// One table definition of a DHT segment, pointing into the segment.
struct huffman_table_entry {
    int32_t table_class;     // 0 DC, 1 AC
    int32_t number;          // 0 to 3
    const uint8_t* counts;   // 16 code counts, lengths 1 to 16
    const uint8_t* symbols;  // symbol_count symbols
    int32_t symbol_count;    // may exceed 256 when symbols repeat
};

struct huffman_segment_walk {
    const uint8_t* segment;
    size_t size;
    size_t position;
};

inline huffman_segment_walk start_huffman_segment(const uint8_t* segment, size_t size) {
    return huffman_segment_walk{segment, size, 4};
}

enum huffman_entry_step : int32_t { huffman_entry_found, huffman_entry_end, huffman_entry_damaged };

// The next table definition of the segment. Damaged: a class above 1, a
// number above 3, counts or symbols past the end of the segment (so also
// definitions that do not fill the segment exactly).
huffman_entry_step next_huffman_table(huffman_segment_walk& walk, huffman_table_entry& entry);
