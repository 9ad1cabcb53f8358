// The converter's state records, which every phase of a conversion is
// handed: the image (what the container says, read once per conversion) and
// the scan coding in force (the Huffman tables, the restart interval and the
// scan header, which the header's segments change between the scans). A
// conversion context owns one of each (converter/conversion_context.h);
// helpers read them and never write.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "container/recorded_facts.h"
#include "jpeg/frame_header.h"
#include "jpeg/huffman_code.h"

struct jpeg_output;
struct coefficient_feed;

struct component_info {
    uint16_t* quant_table;
    int32_t h_sampling;
    int32_t v_sampling;
    int32_t blocks_per_mcu;
    int32_t block_rows;
    int32_t blocks_per_row;
    int32_t block_count;
    int32_t used_block_rows;
    int32_t used_blocks_per_row;
    int32_t component_id;
};

enum : int32_t { coding_none = 0, coding_sequential = 1, coding_progressive = 2 };

// Where a component's coefficients lie in the container: 64 arrays one after
// another, one little-endian int16 per block of the padded grid, the array of
// zigzag position k from value k × block_count on. The container is read
// where it lies; a container cut off inside the arrays holds `present` values
// from the start (and the low byte of the next when `partial_byte` is not
// -1), and every value after them reads as 0.
struct coefficient_arrays {
    const uint8_t* base;
    int64_t present;
    int32_t partial_byte;
};

// Value k of block `position`, 0 past what the container holds.
inline int32_t coefficient_value(const coefficient_arrays& arrays, int64_t block_count, int32_t k,
                                 int64_t position) {
    int64_t index = int64_t(k) * block_count + position;
    if (index < arrays.present) [[likely]] {
        const uint8_t* p = arrays.base + 2 * index;
        return int16_t(uint16_t(p[0] | p[1] << 8));
    }
    if (index == arrays.present && arrays.partial_byte >= 0) return arrays.partial_byte;
    return 0;
}

struct image_state {
    uint16_t quant_tables[4][64];
    // The container's blocks, where they lie in its bytes.
    const uint8_t* header_data;
    int32_t header_size;
    const uint8_t* trailing_data;
    int32_t trailing_size;
    const uint8_t* extra_rst_counts;
    int32_t extra_rst_length;
    coefficient_arrays coefficients[4];
    uint8_t padding_bit;
    // The recorded facts (container/recorded_facts.h), each checked against
    // the header before any of it is used: the end-of-band rule of AC
    // refinement scans (0: none), the "GAP" and "RSD" blocks, the cut (into
    // cut_data), and the file of a whole-file container. They point into the
    // container like the other blocks.
    uint8_t eob_rule;
    const uint8_t* gap_data;
    int32_t gap_size;
    const uint8_t* raw_scan_data;
    int32_t raw_scan_size;
    const uint8_t* cut_data;
    int32_t cut_size;
    uint8_t has_cut;
    container_cut cut;
    const uint8_t* whole_file;
    int32_t whole_file_size;
    // Counted by the image setup's walk over the header.
    int32_t header_segment_count;
    int32_t header_scan_count;
    // The frame as read from the header (the last frame header wins); the
    // fields below are the converter's working copy of it.
    jpeg_frame frame;
    component_info components[4];
    int32_t component_count;
    int32_t image_width;
    int32_t image_height;
    int32_t max_v_sampling;
    int32_t max_h_sampling;
    int32_t mcu_rows;
    int32_t mcus_per_row;
    int32_t mcu_count;
    int32_t coding_type;
    // Where the scan encoder takes the coefficients band by band, for an
    // image read from a skeleton (image/coefficient_feed.h); null when they
    // lie in the container.
    const coefficient_feed* feed;
    // 1 once the image geometry is set up: from then on the later phases
    // have data to work on even when the container reader fails (what it did
    // not read is 0). 0 after the reset.
    uint8_t arrays_ready;
};

// What the header's segments have put in force where a scan stands: the
// Huffman tables (DHT), the restart interval (DRI) and the scan's own header
// (SOS), with the number of the scan it starts.
struct scan_coding {
    huffman_encode_table huffman_tables[2][4];  // [class: 0 DC, 1 AC][table number]
    int32_t restart_interval;
    int32_t scan_number;  // of the scan the header starts, counted from 0 (raw scans too)
    int32_t scan_component_count;
    int32_t scan_components[4];
    // Per frame component, the tables the last scan header that named it
    // chose.
    int32_t dc_table[4];
    int32_t ac_table[4];
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approx_high;
    int32_t approx_low;
};

// Clears everything of the last image: nothing is owned, the blocks point
// into the container.
void reset_image_state(image_state& image);

// Sets the scan coding a conversion starts from: no table defined (every
// code length 0), no restart interval, no scan header. A conversion that
// keeps the tables of the one before it (a batch stream's seed behaviour,
// converter/convert.h) resets only the rest.
void reset_scan_coding(scan_coding& coding, bool keep_tables);
