// The scan encoding driver: walks the JPEG header, lets Huffman tables,
// scan headers and restart intervals take effect where they stand, and
// re-creates the entropy-coded data of every scan in its block order.
#include "encoder/scan_encoder.h"

#include <cstdlib>
#include <cstring>

#include "container/container_format.h"
#include "container/container_parser.h"
#include "converter/bit_writer.h"
#include "converter/byte_writer.h"
#include "converter/header_segments.h"
#include "converter/image_state.h"
#include "encoder/block_encoders.h"
#include "encoder/coefficient_tiles.h"
#include "encoder/entropy_coding.h"
#include "jpeg/scan_header.h"

const char* encoder_fault = nullptr;

namespace {

enum : int32_t { status_go_on = 0, status_restart = 1, status_scan_done = 2 };

// Working state of the driver for the scan being coded.
struct scan_coder {
    bit_writer* writer;
    byte_writer* correction_bits;
    int32_t component;
    int32_t scan_slot;
    int32_t mcu;
    int32_t block_in_mcu;
    int32_t block_pos;
    int32_t restart_countdown;
    int32_t dc_predictors[4];
    int32_t eob_run;
    int32_t restart_entries;
    int32_t restart_capacity;
    // Per component index: its tables for this scan.
    const huffman_encode_table* dc_tables[4];
    const huffman_encode_table* ac_tables[4];
    // Block grid of the component of a one-component scan.
    int32_t blocks_per_row;
    int32_t used_blocks_per_row;
    int32_t block_rows;
    int32_t used_block_rows;
    int32_t block_count;
    int32_t block_counts[4];  // per component index
};

// Blocks gathered for the scan being coded; static, as it is 16 KiB.
coefficient_tiles coder_tiles;

// Position of block_in_mcu of the MCU `mcu` in the component's block grid.
inline int32_t interleaved_block_pos(const component_info& info, int32_t mcu,
                                     int32_t block_in_mcu) {
    int32_t h = info.h_sampling;
    if (info.v_sampling > 1) {
        int32_t per_row = image.mcus_per_row;
        return (info.v_sampling * (mcu / per_row) + block_in_mcu / h) * info.blocks_per_row +
               h * (mcu % per_row) + block_in_mcu % h;
    }
    if (h > 1) return mcu * info.blocks_per_mcu + block_in_mcu;
    return mcu;
}

inline int32_t advance_interleaved(int32_t& mcu, int32_t& component, int32_t& scan_slot,
                                   int32_t& block_in_mcu, int32_t& block_pos,
                                   int32_t& restart_countdown) {
    int32_t status = status_go_on;
    if (++block_in_mcu >= image.components[component].blocks_per_mcu) {
        block_in_mcu = 0;
        if (++scan_slot < image.scan_component_count) {
            component = image.scan_components[scan_slot];
        } else {
            scan_slot = 0;
            component = image.scan_components[0];
            if (++mcu >= image.mcu_count) {
                status = status_scan_done;
            } else if (image.restart_interval > 0 && --restart_countdown == 0) {
                status = status_restart;
            }
        }
    }
    block_pos = interleaved_block_pos(image.components[component], mcu, block_in_mcu);
    return status;
}

// One-component scans visit only the blocks that hold image samples.
inline int32_t advance_one_component(scan_coder& coder) {
    int32_t p = coder.block_pos + 1;
    int32_t width = coder.blocks_per_row;
    if (coder.used_blocks_per_row != width && p % width == coder.used_blocks_per_row) {
        p += width - coder.used_blocks_per_row;
    }
    if (coder.used_block_rows != coder.block_rows && p / width == coder.used_block_rows) {
        p = coder.block_count;
    }
    coder.block_pos = p;
    if (p >= coder.block_count) return status_scan_done;
    if (image.restart_interval > 0 && --coder.restart_countdown == 0) return status_restart;
    return status_go_on;
}

inline int32_t advance(scan_coder& coder, bool interleaved) {
    if (interleaved) {
        return advance_interleaved(coder.mcu, coder.component, coder.scan_slot,
                                   coder.block_in_mcu, coder.block_pos, coder.restart_countdown);
    }
    return advance_one_component(coder);
}

// Codes blocks from the current position until the restart interval or the
// scan is complete; returns that status.
template <int32_t step, bool interleaved>
int32_t code_interval(scan_coder& coder) {
    bit_writer* writer = coder.writer;
    coefficient_tiles& tiles = coder_tiles;
    const int32_t al = image.approx_low;
    const int32_t ss = image.spectral_start;
    const int32_t se = image.spectral_end;
    const uint64_t band = position_range(ss, se + 1);
    for (;;) {
        const int32_t component = coder.component;
        const int32_t pos = coder.block_pos;
        if constexpr (step == scan_sequential) {
            const int16_t* block = tile_block(tiles, component, pos, coder.block_counts[component]);
            int32_t dc = block[0];
            int32_t difference = int16_t(dc - coder.dc_predictors[component]);
            coder.dc_predictors[component] = dc;
            encode_block_sequential(writer, coder.dc_tables[component],
                                           coder.ac_tables[component], difference, block,
                                           nonzero_mask(block, 0, 8));
        } else if constexpr (step == scan_dc_first) {
            int32_t value = image.coefficients[component][0][pos] >> al;
            int32_t difference = int16_t(value - coder.dc_predictors[component]);
            coder.dc_predictors[component] = value;
            int32_t size = category(difference);
            write_symbol_bits(writer, coder.dc_tables[component], size, extra_bits(difference),
                              size);
        } else if constexpr (step == scan_dc_refine) {
            write_bits(writer, uint32_t(image.coefficients[component][0][pos] >> al) & 1, 1);
        } else {
            const int16_t* block = tile_block(tiles, component, pos, coder.block_count);
            if constexpr (step == scan_ac_first) {
                encode_ac_first(writer, coder.ac_tables[component], block,
                                       nonzero_mask(block, 0, 8) & band, coder.eob_run, ss, se);
            } else {
                encode_ac_refine(writer, coder.correction_bits, coder.ac_tables[component],
                                 block, coder.eob_run, ss, se);
            }
        }
        int32_t status = advance(coder, interleaved);
        if (status != status_go_on) return status;
    }
}

template <int32_t step>
int32_t code_interval_in_order(scan_coder& coder, bool interleaved) {
    return interleaved ? code_interval<step, true>(coder) : code_interval<step, false>(coder);
}

int32_t code_interval_with(scan_coder& coder, int32_t step, bool interleaved) {
    switch (step) {
        case scan_sequential: return code_interval_in_order<scan_sequential>(coder, interleaved);
        case scan_dc_first: return code_interval_in_order<scan_dc_first>(coder, interleaved);
        case scan_dc_refine: return code_interval_in_order<scan_dc_refine>(coder, interleaved);
        case scan_ac_first: return code_interval_in_order<scan_ac_first>(coder, false);
        default: return code_interval_in_order<scan_ac_refine>(coder, false);
    }
}

int32_t choose_step() {
    return kind_of_scan(image.coding_type == coding_progressive, image.scan_component_count, image.spectral_end,
                        image.approx_high);
}

// Refuses scans that cannot be coded without reading outside the image's
// arrays and tables. The scan header reader refuses most of these already;
// this checks them again where the arrays and tables are used.
bool check_scan(int32_t step) {
    int32_t count = image.scan_component_count;
    if (count <= 0) return set_conversion_error("no components in scan");
    if (count > image.component_count || count > 4) {
        return set_conversion_error("%i components in scan, only %i are allowed", count,
                            image.component_count);
    }
    if (image.coding_type != coding_sequential && image.coding_type != coding_progressive) {
        return set_conversion_error("header information is incomplete");
    }
    int32_t ss = image.spectral_start;
    int32_t se = image.spectral_end;
    if (ss < 0 || se > 63 || ss > se) {
        return set_conversion_error("spectral selection parameter out of range");
    }
    if (image.approx_low < 0 || image.approx_low >= 12) {
        return set_conversion_error("successive approximation parameter out of range");
    }
    int32_t first = 0;
    int32_t last = 0;
    if (step == scan_sequential) {
        last = 63;
    } else if (step == scan_ac_first || step == scan_ac_refine) {
        first = ss;
        last = se;
    }
    for (int32_t j = 0; j < count; ++j) {
        int32_t c = image.scan_components[j];
        if (c < 0 || c >= image.component_count) {
            return set_conversion_error("component id mismatch in start-of-scan");
        }
        const component_info& info = image.components[c];
        if (info.dc_table < 0 || info.dc_table > 3 || info.ac_table < 0 || info.ac_table > 3) {
            return set_conversion_error("huffman table number mismatch");
        }
        if (info.h_sampling <= 0 || info.v_sampling <= 0 || info.block_count < 0) {
            return set_conversion_error("header information is incomplete");
        }
        for (int32_t k = first; k <= last; ++k) {
            if (!image.coefficients[c][k] && info.block_count > 0) {
                return set_conversion_error("coefficient data missing");
            }
        }
    }
    return true;
}

// Grows a list of 32-bit entries to `entries`, zero-filling what is new.
bool grow_list(int32_t*& list, int32_t& capacity, int32_t entries) {
    if (entries <= capacity) return true;
    void* grown = std::realloc(list, size_t(entries) * sizeof(int32_t));
    if (!grown) return false;
    list = static_cast<int32_t*>(grown);
    std::memset(list + capacity, 0, size_t(entries - capacity) * sizeof(int32_t));
    capacity = entries;
    return true;
}

// A scan the container keeps as raw bytes is not coded: it gets an empty
// stretch of scan data, so that the scans after it keep their numbers.
bool skip_raw_scan(scan_coder& coder, int32_t& scan_offsets_capacity) {
    if (!grow_list(image.scan_offsets, scan_offsets_capacity, image.scan_count + 2)) {
        return set_conversion_error("out of memory error");
    }
    image.scan_offsets[image.scan_count] = coder.writer->byte_pos;
    ++image.scan_count;
    return true;
}

// The scan header as far as its units need it: its components.
jpeg_scan_header current_scan_header() {
    jpeg_scan_header header{};
    header.component_count = image.scan_component_count;
    for (int32_t j = 0; j < image.scan_component_count; ++j) header.components[j] = image.scan_components[j];
    return header;
}

// Units the scan codes: all of its `units`, or for the last scan of a file
// cut short the ones the cut names. -1 when the cut names more than there
// are.
int32_t units_to_code(int32_t units) {
    if (!image.has_cut || image.cut.units == cut_all_units || image.scan_count != image.header_scan_count - 1) {
        return units;
    }
    return image.cut.units <= uint32_t(units) ? int32_t(image.cut.units) : -1;
}

// Block position after the first `units` (at least 1) blocks of a scan of
// one component, which visits the blocks that hold samples row by row.
int32_t position_after_units(const component_info& info, int32_t units) {
    int32_t last = units - 1;
    return last / info.used_blocks_per_row * info.blocks_per_row + last % info.used_blocks_per_row + 1;
}

bool encode_scan(scan_coder& coder, int32_t& scan_offsets_capacity) {
    bool interleaved = image.scan_component_count > 1;
    int32_t step = choose_step();
    if (!check_scan(step)) return false;

    if (!grow_list(image.scan_offsets, scan_offsets_capacity, image.scan_count + 2)) {
        return set_conversion_error("out of memory error");
    }
    int32_t first_component = image.scan_components[0];
    const component_info& first_info = image.components[first_component];
    int32_t units = interleaved ? image.mcu_count : first_info.block_count;
    if (image.restart_interval > 0) {
        int32_t needed = coder.restart_entries + units / image.restart_interval + 1;
        if (!grow_list(image.restart_offsets, coder.restart_capacity, needed)) {
            return set_conversion_error("out of memory error");
        }
    }

    coder.scan_slot = 0;
    coder.mcu = 0;
    coder.block_in_mcu = 0;
    coder.block_pos = 0;
    coder.component = first_component;
    coder.blocks_per_row = first_info.blocks_per_row;
    coder.used_blocks_per_row = first_info.used_blocks_per_row;
    coder.block_rows = first_info.block_rows;
    coder.used_block_rows = first_info.used_block_rows;
    coder.block_count = first_info.block_count;
    if (step == scan_sequential) reset_tiles(coder_tiles, 0, 63, 0);
    if (step == scan_ac_first || step == scan_ac_refine) {
        reset_tiles(coder_tiles, image.spectral_start, image.spectral_end, image.approx_low);
    }
    for (int32_t j = 0; j < image.scan_component_count; ++j) {
        int32_t c = image.scan_components[j];
        coder.block_counts[c] = image.components[c].block_count;
        coder.dc_tables[c] = &image.huffman_tables[0][image.components[c].dc_table];
        coder.ac_tables[c] = &image.huffman_tables[1][image.components[c].ac_table];
    }
    image.scan_offsets[image.scan_count] = coder.writer->byte_pos;

    // An image without blocks (a frame of width or height 0) has empty scans.
    bool empty = interleaved ? image.mcu_count <= 0 : first_info.block_count <= 0;
    int32_t all_units = int32_t(scan_units(image.frame, current_scan_header()));
    int32_t coded_units = empty ? 0 : units_to_code(all_units);
    if (coded_units < 0) return set_conversion_error("the cut names more units than its scan has");
    if (coded_units == 0) {
        ++image.scan_count;
        return true;
    }
    // A scan cut short ends after its last coded unit: the MCU count (restored
    // below) or the block count of its component is lowered for its coding.
    const int32_t mcu_count = image.mcu_count;
    if (coded_units < all_units) {
        if (interleaved) {
            image.mcu_count = coded_units;
        } else {
            coder.block_count = position_after_units(first_info, coded_units);
        }
    }

    for (;;) {
        coder.dc_predictors[0] = coder.dc_predictors[1] = 0;
        coder.dc_predictors[2] = coder.dc_predictors[3] = 0;
        coder.eob_run = 0;
        coder.restart_countdown = image.restart_interval;
        int32_t status = code_interval_with(coder, step, interleaved);

        // A scan cut short stops at its last coded unit: the end-of-band run
        // pending there would stand past the cut.
        bool cut_here = status == status_scan_done && coded_units < all_units;
        if ((step == scan_ac_first || step == scan_ac_refine) && !cut_here) {
            emit_eob_run(coder.writer, coder.ac_tables[coder.component], coder.eob_run);
            if (step == scan_ac_refine) emit_correction_bits(coder.writer, coder.correction_bits);
        }
        pad_to_byte(coder.writer);
        if (encoder_fault) {
            image.mcu_count = mcu_count;
            return set_conversion_error("%s", encoder_fault);
        }

        if (status == status_scan_done) break;
        image.restart_offsets[coder.restart_entries++] = coder.writer->byte_pos - 1;
    }
    image.mcu_count = mcu_count;
    ++image.scan_count;
    return true;
}

bool walk_header(scan_coder& coder) {
    int32_t scan_offsets_capacity = 0;
    piece_cursor raw_scans;
    start_piece_cursor(raw_scans, image.raw_scan_data, size_t(image.raw_scan_size));
    return walk_header_segments([&](const marker_segment& segment) {
        uint8_t marker = segment.marker;
        if (!taken_by_the_scan_encoder(marker)) return true;
        if (marker == marker_sos && piece_at(raw_scans, uint32_t(image.scan_count))) {
            return skip_raw_scan(coder, scan_offsets_capacity);
        }
        if (!parse_segment(marker, int32_t(segment.size), segment.bytes)) return false;
        return marker != marker_sos || encode_scan(coder, scan_offsets_capacity);
    });
}

}  // namespace

bool encode_scans() {
    scan_coder coder{};
    coder.writer = bit_writer_create();
    coder.correction_bits = byte_writer_create();
    if (!coder.writer || !coder.correction_bits) {
        bit_writer_destroy(coder.writer);
        byte_writer_destroy(coder.correction_bits);
        return set_conversion_error("out of memory error");
    }
    coder.writer->fill_bit = image.padding_bit;
    encoder_fault = nullptr;
    image.scan_count = 0;
    // This phase produces the scan data and its offset lists afresh.
    std::free(image.scan_data);
    std::free(image.scan_offsets);
    std::free(image.restart_offsets);
    image.scan_data = nullptr;
    image.scan_data_size = 0;
    image.scan_offsets = nullptr;
    image.restart_offsets = nullptr;

    bool ok = walk_header(coder);
    if (ok && (coder.writer->error || coder.correction_bits->error)) {
        ok = set_conversion_error("out of memory error");
    }
    if (ok) {
        pad_to_byte(coder.writer);
        int32_t length = 0;
        image.scan_data = take_data(coder.writer, &length);
        image.scan_data_size = length;
        if (image.scan_offsets) image.scan_offsets[image.scan_count] = length;
        if (image.restart_offsets) image.restart_offsets[coder.restart_entries] = length;
    }
    bit_writer_destroy(coder.writer);
    byte_writer_destroy(coder.correction_bits);
    encoder_fault = nullptr;
    return ok;
}
