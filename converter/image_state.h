// The converter's single state record, shared by every phase of a conversion.
#pragma once
#include <cstdint>

#include "container/recorded_facts.h"
#include "converter/byte_writer.h"
#include "jpeg/frame_header.h"
#include "jpeg/huffman_code.h"

struct component_info {
    uint16_t* quant_table;
    int32_t dc_table;
    int32_t ac_table;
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

constexpr int error_message_capacity = 256;

struct image_state {
    uint16_t quant_tables[4][64];
    huffman_encode_table huffman_tables[2][4];  // [class: 0 DC, 1 AC][table number]
    uint8_t* trailing_data;
    uint8_t* header_data;
    uint8_t* scan_data;
    int32_t scan_data_size;
    int32_t header_size;
    int32_t trailing_size;
    int32_t* restart_offsets;
    int32_t* scan_offsets;
    int32_t scan_count;
    int32_t restart_interval;
    uint8_t padding_bit;
    uint8_t* extra_rst_counts;
    int32_t extra_rst_length;
    // The recorded facts (container/recorded_facts.h), each checked against
    // the header before any of it is used: the end-of-band rule of AC
    // refinement scans (0: none), the "GAP" and "RSD" blocks, the cut (into
    // cut_data), and the file of a whole-file container.
    uint8_t eob_rule;
    uint8_t* gap_data;
    int32_t gap_size;
    uint8_t* raw_scan_data;
    int32_t raw_scan_size;
    uint8_t* cut_data;
    int32_t cut_size;
    uint8_t has_cut;
    container_cut cut;
    uint8_t* whole_file;
    int32_t whole_file_size;
    // Counted by the image setup's walk over the header.
    int32_t header_segment_count;
    int32_t header_scan_count;
    int16_t* coefficients[4][64];  // [component][zigzag position][block position]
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
    int32_t scan_component_count;
    int32_t scan_components[4];
    int32_t spectral_start;
    int32_t spectral_end;
    int32_t approx_high;
    int32_t approx_low;
    int32_t coding_type;
    byte_writer* output;  // over jpeg_buffer during a conversion
    int32_t error_level;
    char error_message[error_message_capacity];
    // 1 once the image geometry setup has allocated every coefficient array of
    // the current image: from then on the later phases have data to work on
    // even when the container reader fails. 0 after the reset.
    uint8_t arrays_ready;
};

// The one record of the process. Zero before the first reset.
extern image_state image;

void reset_image_state();

// Formats an error into error_message, sets error_level 2, returns false.
bool set_conversion_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats a warning into error_message and sets error_level 1.
void set_conversion_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
