// The scan driver: re-creates the entropy-coded data of one scan in its
// block order. Blocks are gathered a strip at a time from the coefficient
// arrays and coded by loops that keep the bit sink in registers for the whole
// strip; restart intervals end wherever they fall.
#include "encoder/scan_encoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/instruction_set.h"
#include "container/container_format.h"
#include "container/huge_pages.h"
#include "encoder/bit_sink.h"
#include "encoder/block_encoders.h"
#include "encoder/coefficient_strips.h"
#include "encoder/entropy_coding.h"
#include "encoder/sequential_block_avx512.h"
#include "image/coefficient_feed.h"
#include "image/image_state.h"
#include "image/jpeg_output.h"
#include "jpeg/scan_header.h"

namespace {

// Blocks each part of a split piece of work holds at least: about half a
// millisecond of coding, against some microseconds to wake a helper that
// has a core and a few per cent of the coding to join its bytes. Measured on
// 4:2:0 pictures (best of 40, two free cores): 0.53 ms on one thread, 0.35 on
// two at 800 x 600 (11250 blocks); 1.35 and 1.04 ms at 1200 x 900. Below
// twice this (a container of about 2 MB) a conversion stays on one thread,
// where a helper that waits for a busy core would cost more than it gives.
constexpr int64_t default_least_split_blocks = 8192;

// Blocks gathered per strip, and the most blocks an MCU can have (four
// components sampled up to 15 x 15): a strip holds at least one MCU.
constexpr int32_t strip_target = 128;
constexpr int32_t max_mcu_blocks = 4 * 15 * 15;

// How the coding of a range of units ends: with the scan, after the restart
// marker that closes the range's last interval, or with the sink kept in the
// state for the next range (a range that another one follows in the same
// interval).
enum part_end : int32_t { end_of_scan, end_at_restart, end_held };

// A worker's strip: strip_target blocks, or one MCU when it has more.
bool make_strip(scan_worker& worker, int32_t blocks) {
    if (blocks <= worker.strip_blocks) return true;
    std::free(worker.strip);
    worker.strip = static_cast<int16_t(*)[64]>(std::aligned_alloc(64, size_t(blocks) * 128));
    worker.strip_blocks = worker.strip ? blocks : 0;
    return worker.strip != nullptr;
}

// One block of an MCU (or the one block of a scan of one component).
struct scan_slot {
    int32_t component;
    const coefficient_arrays* arrays;
    int64_t block_count;
    const huffman_encode_table* ac;
    const coding_table* dc_coding;
    const coding_table* ac_coding;
    int32_t h;               // the component's sampling: block columns per MCU
    int32_t v;
    int32_t blocks_per_row;
    int32_t row;             // place in the MCU
    int32_t column;
    int32_t strip_index;     // of this slot in the strip's first MCU; the next MCU is h further
};

}  // namespace

// A worker's state for one scan (large: the slots of the largest MCU), kept
// for the next.
struct scan_state {
    const image_state* image;
    status_record* verdict;  // where the scan's failure goes
    block_coder_state coder;
    jpeg_output* output;
    int32_t kind;
    int32_t slot_count;
    scan_slot slots[max_mcu_blocks];
    int32_t strip_mcus;  // MCUs per strip of an interleaved scan
    int32_t ss;
    int32_t se;
    int32_t al;
    int32_t restart_interval;
    int32_t restart_countdown;
    int32_t restart_markers;
    int32_t dc_predictors[4];
    int32_t eob_run;
    correction_bits pending;
    bool eob_rule;           // the recorded end-of-band rule of refinement scans
    int64_t first_unit;      // the first unit (MCU, or block of one component) coded
    int32_t row_base;        // the MCU row the arrays start at: 0, or a band's first row
    int64_t units;           // units coded from it
    int32_t part_end;        // how the coding of these units ends
    bit_sink sink;           // the sink the coding starts from; at end_held, where it stopped
    bool cut_short;          // the file was cut inside this scan: no closing run
    uint32_t fill_bit;
    int16_t (*strip)[64];
    // The scan's tables prepared for coding, by table number.
    coding_table dc_codings[4];
    coding_table ac_codings[4];
    // The arrays of the band being coded, for an image coded from a feed.
    coefficient_arrays band_arrays[4];
};

namespace {

void free_scan_worker(scan_worker& worker) {
    if (worker.state) free_block_coder_state(worker.state->coder);
    std::free(worker.state);
    std::free(worker.strip);
    release_jpeg_output_of(worker.output);
    worker.state = nullptr;
    worker.strip = nullptr;
    worker.strip_blocks = 0;
}

// Ends a restart interval (a marker follows when `restart`) or the scan:
// the pending end-of-band run and correction bits, the padding bits; then
// the state of a new interval.
bool end_interval(bit_sink& sink, scan_state& state, bool restart) {
    jpeg_output& output = *state.output;
    sink_room(sink, output, block_room);
    // A scan cut short stops at its last coded unit: the end-of-band run
    // pending there would stand past the cut.
    if ((state.kind == scan_ac_first || state.kind == scan_ac_refine) && (restart || !state.cut_short)) {
        emit_eob_run(sink, state.coder, *state.slots[0].ac, state.eob_run);
        if (state.kind == scan_ac_refine) emit_correction_bits(sink, output, state.coder, state.pending);
    }
    flush_bit_sink(sink, state.fill_bit);
    if (state.coder.fault) return fail(*state.verdict, status_damaged, "%s", state.coder.fault);
    if (restart) {
        sink.out[0] = 0xFF;
        sink.out[1] = uint8_t(0xD0 + (state.restart_markers & 7));
        sink.out += 2;
        sink.checked = sink.out;
        ++state.restart_markers;
    }
    for (int32_t& predictor : state.dc_predictors) predictor = 0;
    state.eob_run = 0;
    state.restart_countdown = state.restart_interval;
    return true;
}

// After a unit (an MCU, or a block of a scan of one component) that is not
// the scan's last: ends the interval when it is complete. The loops hand
// their sink to functions that are not inlined as a copy, so that the
// compiler can keep the sink itself in registers.
inline bool after_unit(bit_sink& sink, scan_state& state) {
    if (state.restart_interval > 0 && --state.restart_countdown == 0) [[unlikely]] {
        bit_sink moved = sink;
        bool ok = end_interval(moved, state, true);
        sink = moved;
        return ok;
    }
    return true;
}

// after_unit for the bands of progressive AC scans, whose loops keep the
// end-of-band run and the pending correction bits in registers: the state
// has them only while an interval ends.
inline bool after_band_unit(bit_sink& sink, scan_state& state, int32_t& eob_run, correction_bits& pending) {
    if (state.restart_interval > 0 && state.restart_countdown == 1) [[unlikely]] {
        state.eob_run = eob_run;
        state.pending = pending;
        bool ok = after_unit(sink, state);
        eob_run = state.eob_run;
        pending = state.pending;
        return ok;
    }
    if (state.restart_interval > 0) --state.restart_countdown;
    return true;
}

// Ends the scan's last interval and leaves the cursor in the output. The
// sink comes as a copy, so that the loops can keep theirs in registers.
bool end_scan(bit_sink sink, scan_state& state) {
    bool ok = end_interval(sink, state, false);
    state.output->position = sink.out;
    return ok;
}

// After the last of the units coded: ends them as the state says. Units
// that the next range continues end as any unit that is not the scan's last
// (a restart marker when the interval is complete).
bool end_units(bit_sink sink, scan_state& state) {
    if (state.part_end == end_of_scan) return end_scan(sink, state);
    bool ok = true;
    if (state.part_end == end_at_restart) {
        ok = end_interval(sink, state, true);
    } else {
        ok = after_unit(sink, state);
        stuff_written(sink, state.output->raw_bits);
    }
    state.sink = sink;
    state.output->position = sink.out;
    return ok;
}

inline void code_dc_value(bit_sink& sink, scan_state& state, const scan_slot& slot, int64_t position,
                          int32_t kind) {
    int32_t value = coefficient_value(*slot.arrays, slot.block_count, 0, position) >> state.al;
    if (kind == scan_dc_refine) {
        put_bits(sink, uint32_t(value) & 1, 1);
        return;
    }
    int32_t difference = int16_t(value - state.dc_predictors[slot.component]);
    state.dc_predictors[slot.component] = value;
    put_dc_difference(sink, state.coder, *slot.dc_coding, difference);
}

// The non-zero positions of a block, with the wide build's instructions when
// the loops are that build (or the AVX-512 one).
template <int32_t path>
[[gnu::always_inline]] inline uint64_t nonzero_positions(const int16_t* block) {
#if defined(QEX_WIDE_LOOPS)
    if constexpr (path != instructions_plain) return nonzero_mask_wide(block);
#endif
    return nonzero_mask(block);
}

template <int32_t path>
[[gnu::always_inline]] inline void code_sequential_block(bit_sink& sink, scan_state& state, const scan_slot& slot,
                                                         const int16_t* block) {
    int32_t dc = block[0];
    int32_t difference = int16_t(dc - state.dc_predictors[slot.component]);
    state.dc_predictors[slot.component] = dc;
#if defined(QEX_AVX512_LOOPS)
    if constexpr (path == instructions_avx512) {
        encode_block_sequential_avx512(sink, state.coder, *slot.dc_coding, *slot.ac_coding, difference, block);
        return;
    }
#endif
    encode_block_sequential(sink, state.coder, *slot.dc_coding, *slot.ac_coding, difference, block,
                            nonzero_positions<path>(block));
}

// An interleaved scan: sequential, DC first or DC refinement.
template <int32_t kind, int32_t path>
[[gnu::always_inline]] inline bool code_interleaved(scan_state& state) {
    jpeg_output& output = *state.output;
    int16_t(*strip)[64] = state.strip;
    bit_sink sink = state.sink;
    const int32_t mcu_rows = state.image->mcu_rows;
    const int32_t mcus_per_row = state.image->mcus_per_row;
    int64_t units_left = state.units;
    const int32_t first_row = int32_t(state.first_unit / mcus_per_row);
    const int32_t first_column = int32_t(state.first_unit % mcus_per_row);
    for (int32_t r = first_row; r < mcu_rows; ++r) {
        for (int32_t m0 = r == first_row ? first_column : 0; m0 < mcus_per_row; m0 += state.strip_mcus) {
            int32_t n = mcus_per_row - m0 < state.strip_mcus ? mcus_per_row - m0 : state.strip_mcus;
            if constexpr (kind == scan_sequential) {
                // Each slot of column 0 starts a row of the strip.
                for (int32_t i = 0; i < state.slot_count; ++i) {
                    const scan_slot& slot = state.slots[i];
                    if (slot.column != 0) continue;
                    int64_t first =
                        int64_t((r - state.row_base) * slot.v + slot.row) * slot.blocks_per_row + int64_t(m0) * slot.h;
                    gather_blocks(*slot.arrays, slot.block_count, first, n * slot.h, 0, 63, 0,
                                  strip + slot.strip_index);
                }
            }
            for (int32_t m = 0; m < n; ++m) {
                for (int32_t i = 0; i < state.slot_count; ++i) {
                    const scan_slot& slot = state.slots[i];
                    sink_room(sink, output, block_room);
                    if constexpr (kind == scan_sequential) {
                        code_sequential_block<path>(sink, state, slot, strip[slot.strip_index + m * slot.h]);
                    } else {
                        int64_t position = int64_t((r - state.row_base) * slot.v + slot.row) * slot.blocks_per_row +
                                           int64_t(m0 + m) * slot.h + slot.column;
                        code_dc_value(sink, state, slot, position, kind);
                    }
                }
                if (--units_left == 0) return !output.failed && end_units(sink, state);
                if (!after_unit(sink, state)) return false;
            }
            if (output.failed) return false;
        }
    }
    return end_scan(sink, state);
}

// A scan of one component, any kind: the blocks that hold samples, row by
// row.
template <int32_t kind, int32_t path>
[[gnu::always_inline]] inline bool code_one_component(scan_state& state) {
    jpeg_output& output = *state.output;
    int16_t(*strip)[64] = state.strip;
    bit_sink sink = state.sink;
    const scan_slot& slot = state.slots[0];
    const component_info& info = state.image->components[slot.component];
    const int32_t rows = info.used_block_rows;
    const int32_t columns = info.used_blocks_per_row;
    const int32_t ss = state.ss;
    const int32_t se = state.se;
    const bool eob_rule = state.eob_rule;
    const uint64_t band = position_range(ss, se + 1);
    int32_t eob_run = state.eob_run;
    correction_bits pending = state.pending;
    int64_t units_left = state.units;
    const int32_t first_row = int32_t(state.first_unit / columns);
    const int32_t first_column = int32_t(state.first_unit % columns);
    for (int32_t r = first_row; r < rows; ++r) {
        for (int32_t b0 = r == first_row ? first_column : 0; b0 < columns; b0 += strip_target) {
            int32_t n = columns - b0 < strip_target ? columns - b0 : strip_target;
            int64_t first = int64_t(r - state.row_base * slot.v) * slot.blocks_per_row + b0;
            if constexpr (kind == scan_sequential) {
                gather_blocks(*slot.arrays, slot.block_count, first, n, 0, 63, 0, strip);
            } else if constexpr (kind == scan_ac_first || kind == scan_ac_refine) {
                gather_blocks(*slot.arrays, slot.block_count, first, n, ss, se, state.al, strip);
            }
            for (int32_t i = 0; i < n; ++i) {
                sink_room(sink, output, block_room);
                if constexpr (kind == scan_sequential) {
                    code_sequential_block<path>(sink, state, slot, strip[i]);
                } else if constexpr (kind == scan_dc_first || kind == scan_dc_refine) {
                    code_dc_value(sink, state, slot, first + i, kind);
                } else if constexpr (kind == scan_ac_first) {
                    encode_ac_first(sink, state.coder, *slot.ac, *slot.ac_coding, strip[i],
                                    nonzero_positions<path>(strip[i]) & band, eob_run, ss, se);
                } else {
                    encode_ac_refine<path != instructions_plain>(sink, output, state.coder, pending, *slot.ac, strip[i],
                                                                 eob_run, ss, se, eob_rule);
                }
                if (--units_left == 0) {
                    state.eob_run = eob_run;
                    state.pending = pending;
                    return !output.failed && end_units(sink, state);
                }
                if constexpr (kind == scan_ac_first || kind == scan_ac_refine) {
                    if (!after_band_unit(sink, state, eob_run, pending)) return false;
                } else {
                    if (!after_unit(sink, state)) return false;
                }
            }
            if (output.failed) return false;
        }
    }
    state.eob_run = eob_run;
    state.pending = pending;
    return end_scan(sink, state);
}

template <int32_t kind, int32_t path>
[[gnu::always_inline]] inline bool code_scan(scan_state& state, bool interleaved) {
    if constexpr (kind == scan_sequential || kind == scan_dc_first || kind == scan_dc_refine) {
        if (interleaved) return code_interleaved<kind, path>(state);
    }
    return code_one_component<kind, path>(state);
}

// The loops of every kind of scan, for one build.
template <int32_t path>
[[gnu::always_inline]] inline bool code_scan_of_kind(scan_state& state, int32_t kind, bool interleaved) {
    switch (kind) {
        case scan_sequential: return code_scan<scan_sequential, path>(state, interleaved);
        case scan_dc_first: return code_scan<scan_dc_first, path>(state, interleaved);
        case scan_dc_refine: return code_scan<scan_dc_refine, path>(state, interleaved);
        case scan_ac_first: return code_scan<scan_ac_first, path>(state, false);
        default: return code_scan<scan_ac_refine, path>(state, false);
    }
}

bool code_scan_plain(scan_state& state, int32_t kind, bool interleaved) {
    return code_scan_of_kind<instructions_plain>(state, kind, interleaved);
}

#if defined(QEX_WIDE_LOOPS)
// The same loops compiled for AVX2, BMI1/BMI2 and POPCNT; the helpers they
// call are inlined into them and take those instructions too.
QEX_WIDE_TARGET bool code_scan_wide(scan_state& state, int32_t kind, bool interleaved) {
    return code_scan_of_kind<instructions_avx2>(state, kind, interleaved);
}
#endif

#if defined(QEX_AVX512_LOOPS)
// The sequential loops compiled for AVX-512 as well, with every call they
// make inlined (flatten): the block coder needs the target, which the
// templates between them do not carry, and keeps the sink in registers
// only inline.
[[gnu::flatten]] QEX_AVX512_TARGET bool code_sequential_avx512(scan_state& state, bool interleaved) {
    return code_scan<scan_sequential, instructions_avx512>(state, interleaved);
}

// Sequential scans are coded in registers; the other kinds as the wide
// build codes them.
bool code_scan_avx512(scan_state& state, int32_t kind, bool interleaved) {
    if (kind == scan_sequential) return code_sequential_avx512(state, interleaved);
    return code_scan_wide(state, kind, interleaved);
}
#endif

bool code_scan_chosen(scan_state& state, int32_t kind, bool interleaved) {
#if defined(QEX_AVX512_LOOPS)
    instruction_set set = chosen_instruction_set();
    if (set == instructions_avx512) return code_scan_avx512(state, kind, interleaved);
    if (set == instructions_avx2) return code_scan_wide(state, kind, interleaved);
#elif defined(QEX_WIDE_LOOPS)
    if (chosen_instruction_set() == instructions_avx2) return code_scan_wide(state, kind, interleaved);
#endif
    return code_scan_plain(state, kind, interleaved);
}

// Refuses scans that cannot be coded without reading outside the image's
// tables. The scan header reader refuses most of these already; this checks
// them again where the tables are used.
bool check_scan(const image_state& image, const scan_coding& coding, status_record& verdict) {
    int32_t count = coding.scan_component_count;
    if (count <= 0) return fail(verdict, status_damaged, "no components in scan");
    if (count > image.component_count || count > 4) {
        return fail(verdict, status_damaged, "%i components in scan, only %i are allowed", count, image.component_count);
    }
    if (image.coding_type != coding_sequential && image.coding_type != coding_progressive) {
        return fail(verdict, status_damaged, "header information is incomplete");
    }
    int32_t ss = coding.spectral_start;
    int32_t se = coding.spectral_end;
    if (ss < 0 || se > 63 || ss > se) return fail(verdict, status_damaged, "spectral selection parameter out of range");
    if (coding.approx_low < 0 || coding.approx_low >= 12) {
        return fail(verdict, status_damaged, "successive approximation parameter out of range");
    }
    for (int32_t j = 0; j < count; ++j) {
        int32_t c = coding.scan_components[j];
        if (c < 0 || c >= image.component_count) return fail(verdict, status_damaged, "component id mismatch in start-of-scan");
        const component_info& info = image.components[c];
        if (coding.dc_table[c] < 0 || coding.dc_table[c] > 3 || coding.ac_table[c] < 0 || coding.ac_table[c] > 3) {
            return fail(verdict, status_damaged, "huffman table number mismatch");
        }
        if (info.h_sampling <= 0 || info.v_sampling <= 0 || info.block_count < 0) {
            return fail(verdict, status_damaged, "header information is incomplete");
        }
    }
    return true;
}

// The slots of one MCU in coding order, and where each starts in the strip.
void plan_slots(scan_state& state, const image_state& image, const scan_coding& coding, bool interleaved) {
    state.slot_count = 0;
    int32_t strip_index = 0;
    int32_t mcu_blocks = 0;
    for (int32_t j = 0; j < coding.scan_component_count; ++j) {
        const component_info& info = image.components[coding.scan_components[j]];
        mcu_blocks += interleaved ? info.blocks_per_mcu : 1;
    }
    int32_t strip_mcus = strip_target / mcu_blocks;
    if (strip_mcus >= 8) strip_mcus &= ~7;  // whole groups of eight blocks per gather
    state.strip_mcus = strip_mcus > 0 ? strip_mcus : 1;
    for (int32_t j = 0; j < coding.scan_component_count; ++j) {
        int32_t c = coding.scan_components[j];
        const component_info& info = image.components[c];
        int32_t rows = interleaved ? info.v_sampling : 1;
        int32_t columns = interleaved ? info.h_sampling : 1;
        for (int32_t by = 0; by < rows; ++by) {
            for (int32_t bx = 0; bx < columns; ++bx) {
                scan_slot& slot = state.slots[state.slot_count++];
                slot.component = c;
                slot.arrays = &image.coefficients[c];
                slot.block_count = info.block_count;
                slot.ac = &coding.huffman_tables[1][coding.ac_table[c]];
                slot.dc_coding = &state.dc_codings[coding.dc_table[c]];
                slot.ac_coding = &state.ac_codings[coding.ac_table[c]];
                slot.h = info.h_sampling;
                slot.v = info.v_sampling;
                slot.blocks_per_row = info.blocks_per_row;
                slot.row = by;
                slot.column = bx;
                slot.strip_index = strip_index + bx;
            }
            strip_index += state.strip_mcus * columns;
        }
    }
}

// Sets up the worker's scan state for the scan whose header is in force:
// its slots, strip and tables, and every unit to code from the start. Null,
// with the reason in verdict, when memory cannot be had.
scan_state* prepare_scan(scan_worker& worker, const image_state& image, const scan_coding& coding,
                         jpeg_output& output, status_record& verdict, int32_t kind, bool interleaved, int64_t units,
                         int64_t all_units) {
    if (!worker.state) worker.state = static_cast<scan_state*>(std::calloc(1, sizeof(scan_state)));
    if (!worker.state) {
        fail(verdict, status_out_of_memory, "out of memory error");
        return nullptr;
    }
    scan_state& state = *worker.state;
    state.image = &image;
    state.verdict = &verdict;
    state.coder.fault = nullptr;
    state.output = &output;
    state.kind = kind;
    plan_slots(state, image, coding, interleaved);
    if (!make_strip(worker, state.strip_mcus * state.slot_count > strip_target ? state.strip_mcus * state.slot_count
                                                                               : strip_target)) {
        fail(verdict, status_out_of_memory, "out of memory error");
        return nullptr;
    }
    state.strip = worker.strip;
    // Each table the scan uses, prepared once.
    bool prepared[2][4] = {};
    for (int32_t j = 0; j < coding.scan_component_count; ++j) {
        int32_t c = coding.scan_components[j];
        int32_t dc = coding.dc_table[c];
        int32_t ac = coding.ac_table[c];
        if (!prepared[0][dc]) {
            make_coding_table(coding.huffman_tables[0][dc], true, state.dc_codings[dc]);
            prepared[0][dc] = true;
        }
        if (!prepared[1][ac]) {
            make_coding_table(coding.huffman_tables[1][ac], false, state.ac_codings[ac]);
            prepared[1][ac] = true;
        }
    }
    state.ss = coding.spectral_start;
    state.se = coding.spectral_end;
    state.al = coding.approx_low;
    state.restart_interval = coding.restart_interval;
    state.restart_countdown = coding.restart_interval;
    state.restart_markers = 0;
    for (int32_t& predictor : state.dc_predictors) predictor = 0;
    state.eob_run = 0;
    state.pending = correction_bits{};
    state.eob_rule = image.eob_rule != 0;
    state.first_unit = 0;
    state.row_base = 0;
    state.units = units;
    state.part_end = end_of_scan;
    state.sink = start_bit_sink(output.position);
    state.cut_short = units < all_units;
    state.fill_bit = image.padding_bit;
    return &state;
}

// --- A sequential scan coded in parts on several threads ---
//
// The units are cut into ranges, each coded by its own thread into its own
// buffer; the converting thread codes the first range into the file and
// then appends the others in order. Where the scan has restart intervals,
// the ranges are whole intervals: each starts after a marker with the DC
// predictions reset, and its bytes follow the ones before it as they are.
// Otherwise a range is coded as a bit stream without stuffing, its DC
// predictions started from the blocks before it, and the converting thread
// appends its bits shifted to where the stream before it ends, stuffing as
// it goes. A range whose thread reports anything but success is coded again
// on the converting thread, in line, as one thread codes it: the file is the
// same to the byte, and so is any message.

constexpr int32_t most_parts = most_pool_threads;

struct part_result {
    bool ok;
    raw_bits bits;           // what the part coded
    int32_t restart_markers; // the scan's markers up to the part's end
};

}  // namespace

struct scan_split {
    scan_encoder* encoder;
    const image_state* image;   // the converting thread's records, which the parts read
    const scan_coding* coding;
    int32_t kind;
    bool interleaved;
    bool restarts;
    int32_t unit_blocks;
    int32_t parts;
    size_t limit;
    int64_t bounds[most_parts + 1];  // part p codes units bounds[p] .. bounds[p + 1] - 1
    jpeg_output* outputs[most_parts];
    part_result results[most_parts];
};

namespace {

// The DC prediction of each component of the scan at the start of unit
// `unit` (above 0) of a scan without restarts: the DC value of the
// component's last block before it.
void start_predictions(scan_state& state, bool interleaved, int64_t unit) {
    const image_state& image = *state.image;
    int64_t before = unit - 1;
    for (int32_t i = 0; i < state.slot_count; ++i) {
        const scan_slot& slot = state.slots[i];
        int64_t position;
        if (interleaved) {
            // The slots come in coding order: the component's last one wins.
            int64_t r = before / image.mcus_per_row;
            int64_t m = before % image.mcus_per_row;
            position = (r * slot.v + slot.row) * slot.blocks_per_row + m * slot.h + slot.column;
        } else {
            int32_t columns = image.components[slot.component].used_blocks_per_row;
            position = (before / columns) * slot.blocks_per_row + before % columns;
        }
        state.dc_predictors[slot.component] = coefficient_value(*slot.arrays, slot.block_count, 0, position);
    }
}

// Sets the state to code part p of the split, as the part's own thread or
// the converting thread codes it.
void aim_at_part(scan_state& state, const scan_split& split, int32_t p, bool joined_later) {
    state.first_unit = split.bounds[p];
    state.units = split.bounds[p + 1] - split.bounds[p];
    bool last = p == split.parts - 1;
    if (split.restarts) {
        state.part_end = last ? end_of_scan : end_at_restart;
        for (int32_t& predictor : state.dc_predictors) predictor = 0;
        state.restart_countdown = state.restart_interval;
        state.restart_markers = int32_t(split.bounds[p] / state.restart_interval);
    } else {
        state.part_end = last && !joined_later ? end_of_scan : end_held;
        if (p > 0) start_predictions(state, split.interleaved, split.bounds[p]);
    }
}

// A helper's task: part `p`, read from the converting thread's records and
// coded into the helper's own buffer. Any fault is the helper's own and only
// makes the part fail.
void code_part(void* context, int32_t p) {
    scan_split& split = *static_cast<scan_split*>(context);
    part_result& result = split.results[p];
    result.ok = false;
    scan_worker& worker = *split.encoder->helpers[p];
    clear_status(worker.verdict);
    jpeg_output& output = *split.outputs[p];
    // Pages the part does not write cost nothing.
    int64_t blocks = (split.bounds[p + 1] - split.bounds[p]) * split.unit_blocks;
    start_jpeg_output_of(output, size_t(blocks) * 32 + output_least_capacity, split.limit, nullptr);
    output.raw_bits = !split.restarts;
    scan_state* state = prepare_scan(worker, *split.image, *split.coding, output, worker.verdict, split.kind,
                                     split.interleaved, split.bounds[split.parts], split.bounds[split.parts]);
    if (!state || output.failed) return;
    aim_at_part(*state, split, p, true);
    bool ok = code_scan_chosen(*state, split.kind, split.interleaved);
    result.ok = ok && !state->coder.fault && !output.failed && worker.verdict.code == status_ok;
    state->coder.fault = nullptr;
    int32_t held = state->part_end == end_held ? state->sink.count : 0;
    result.bits = raw_bits{output.data, output.position - output.data, held};
    result.restart_markers = state->restart_markers;
}

// The parts a scan of `units` units (each of `unit_blocks` blocks) is cut
// into, and where: 1 when it stays whole.
int32_t plan_parts(scan_encoder& encoder, scan_split& split, int64_t units, int32_t unit_blocks,
                   int32_t restart_interval) {
    if (!encoder.pool) return 1;
    int64_t parts = pool_threads(*encoder.pool);
    int64_t by_size = units * unit_blocks / least_split_blocks(encoder);
    if (parts > by_size) parts = by_size;
    // Restart intervals are not cut.
    int64_t pieces = restart_interval > 0 ? (units + restart_interval - 1) / restart_interval : units;
    if (parts > pieces) parts = pieces;
    if (parts < 2) return 1;
    split.restarts = restart_interval > 0;
    split.unit_blocks = unit_blocks;
    split.parts = int32_t(parts);
    // The converting thread codes the first range and then joins the others
    // to it. Without restarts it also stuffs every byte of the scan (a
    // helper's bits are stuffed as they are joined, after a shift), about a
    // tenth of what coding a range costs, so its range is that much shorter
    // than a helper's; with restarts the join is a copy and the ranges are
    // even. Every range keeps at least one piece.
    int64_t first_share = split.restarts ? 100 : 90;
    int64_t shares = first_share + (parts - 1) * 100;
    for (int32_t p = 0; p <= split.parts; ++p) {
        int64_t piece = p == 0 ? 0 : pieces * (first_share + (p - 1) * 100) / shares;
        if (piece < p) piece = p;
        int64_t unit = restart_interval > 0 ? piece * restart_interval : piece;
        split.bounds[p] = unit < units ? unit : units;
    }
    // Each part needs a buffer.
    for (int32_t p = 1; p < split.parts; ++p) {
        scan_worker* worker = helper_worker(encoder, p);
        if (!worker) return 1;
        split.outputs[p] = &worker->output;
    }
    return split.parts;
}

// Part p joined to the file after the parts before it; false when the
// output fails.
bool join_part(scan_state& state, const scan_split& split, int32_t p) {
    jpeg_output& output = *state.output;
    const part_result& result = split.results[p];
    // The part's bytes are not needed once joined: its buffer's pages go
    // back to the system as they are copied, so that a large image's part is
    // never held twice.
    uint8_t* part = split.outputs[p]->data;
    if (split.restarts) {
        write_output_bytes_once(output, part, size_t(result.bits.bytes));
        state.restart_markers = result.restart_markers;
        state.sink = start_bit_sink(output.position);
    } else {
        size_t joined = 0;
        size_t given_back = 0;
        put_raw_bits(state.sink, result.bits, [&](int64_t words) {
            if (joined - given_back >= give_back_piece) {
                give_back_pages(part + given_back, joined - given_back);
                given_back = joined;
            }
            joined += size_t(words) * 8;
            return need_room(output, state.sink.out, size_t(words) * 16 + 16);
        });
        output.position = state.sink.out;
        if (p == split.parts - 1 && !output.failed) return end_scan(state.sink, state);
    }
    return !output.failed;
}

bool code_in_parts(scan_state& state, scan_split& split) {
    helper_pool& pool = *split.encoder->pool;
    start_helper_tasks(pool, code_part, &split, split.parts);
    aim_at_part(state, split, 0, false);
    bool ok = code_scan_chosen(state, split.kind, split.interleaved);
    for (int32_t p = 1; p < split.parts && ok; ++p) {
        wait_helper_task(pool, p);
        // Near the output's limit the part is coded in line, so that the
        // output fails where one thread's fails.
        const part_result& result = split.results[p];
        size_t most = output_length(*state.output) + size_t(result.bits.bytes) * 2 + output_least_capacity;
        if (result.ok && most <= state.output->limit && !split.encoder->helper_work_refused) {
            ok = join_part(state, split, p);
        } else {
            aim_at_part(state, split, p, false);
            ok = code_scan_chosen(state, split.kind, split.interleaved);
        }
    }
    wait_helper_tasks(pool);
    return ok;
}

// --- A scan coded from a coefficient feed ---
//
// The bands come in order, each holding its MCU rows' blocks alone; each is
// coded as a range of the scan's units with the same loops, and the state
// carries the bit sink, the DC predictions and the restart count on from
// one band to the next.

// The units of a band: the MCUs of its rows, or for a scan of one component
// the blocks of its block rows that hold samples (none in padding rows).
void band_units(const scan_state& state, bool interleaved, const feed_band& band, int64_t& first, int64_t& count) {
    const image_state& image = *state.image;
    if (interleaved) {
        first = int64_t(band.first_mcu_row) * image.mcus_per_row;
        count = int64_t(band.mcu_row_count) * image.mcus_per_row;
        return;
    }
    const component_info& info = image.components[state.slots[0].component];
    int64_t top = int64_t(band.first_mcu_row) * info.v_sampling;
    int64_t bottom = top + int64_t(band.mcu_row_count) * info.v_sampling;
    if (top > info.used_block_rows) top = info.used_block_rows;
    if (bottom > info.used_block_rows) bottom = info.used_block_rows;
    first = top * info.used_blocks_per_row;
    count = (bottom - top) * info.used_blocks_per_row;
}

// True when the band is the run of MCU rows from `row` on and holds every
// component's blocks of them.
bool band_fits_frame(const image_state& image, const feed_band& band, int32_t row) {
    if (band.first_mcu_row != row || band.mcu_row_count <= 0 || band.mcu_row_count > image.mcu_rows - row) {
        return false;
    }
    for (int32_t c = 0; c < image.component_count; ++c) {
        const component_info& info = image.components[c];
        if (!band.arrays[c] ||
            band.block_count[c] != int64_t(info.blocks_per_row) * info.v_sampling * band.mcu_row_count) {
            return false;
        }
    }
    return true;
}

bool code_from_feed(scan_state& state, int32_t kind, bool interleaved, int64_t all_units) {
    const image_state& image = *state.image;
    const coefficient_feed& feed = *image.feed;
    // The slots read the band's arrays.
    for (int32_t i = 0; i < state.slot_count; ++i) state.slots[i].arrays = &state.band_arrays[state.slots[i].component];
    int32_t row = 0;
    for (int32_t b = 0; b < feed.band_count; ++b) {
        feed_band band{};
        if (!feed.take(feed.context, b, band)) {
            return fail(*state.verdict, status_damaged, "a band of coefficients cannot be read");
        }
        bool fits = band_fits_frame(image, band, row);
        bool ok = fits;
        if (fits) {
            row += band.mcu_row_count;
            for (int32_t c = 0; c < image.component_count; ++c) {
                state.band_arrays[c] = coefficient_arrays{band.arrays[c], 64 * band.block_count[c], -1};
            }
            for (int32_t i = 0; i < state.slot_count; ++i) {
                state.slots[i].block_count = band.block_count[state.slots[i].component];
            }
            int64_t first = 0;
            int64_t units = 0;
            band_units(state, interleaved, band, first, units);
            if (units > 0) {
                state.row_base = band.first_mcu_row;
                state.first_unit = first;
                state.units = units;
                state.part_end = first + units == all_units ? end_of_scan : end_held;
                ok = code_scan_chosen(state, kind, interleaved);
            }
        }
        feed.done(feed.context, b);
        if (!fits) return fail(*state.verdict, status_damaged, "the bands of coefficients do not fit the frame");
        if (!ok) return false;
    }
    if (row != image.mcu_rows) {
        return fail(*state.verdict, status_damaged, "the bands of coefficients do not fit the frame");
    }
    return true;
}


// The scan's kind and units, and its state prepared; null when there is
// nothing to code (*ok says whether that is a failure).
scan_state* start_scan(scan_worker& worker, const image_state& image, const scan_coding& coding,
                       jpeg_output& output, status_record& verdict, int32_t& kind, int64_t& units, bool& ok) {
    ok = false;
    if (!check_scan(image, coding, verdict)) return nullptr;
    bool interleaved = coding.scan_component_count > 1;
    kind = kind_of_scan(image.coding_type == coding_progressive, coding.scan_component_count, coding.spectral_end,
                        coding.approx_high);
    // An image without blocks has empty scans; the last scan of a file cut
    // short codes the units the cut names.
    const component_info& first = image.components[coding.scan_components[0]];
    int64_t all_units = interleaved ? int64_t(image.mcu_rows) * image.mcus_per_row
                                    : int64_t(first.used_block_rows) * first.used_blocks_per_row;
    if (all_units < 0) all_units = 0;
    units = all_units;
    if (image.has_cut && image.cut.units != cut_all_units && coding.scan_number == image.header_scan_count - 1) {
        if (int64_t(image.cut.units) > all_units) {
            fail(verdict, status_damaged, "the cut names more units than its scan has");
            return nullptr;
        }
        units = image.cut.units;
    }
    ok = true;
    if (units == 0) return nullptr;
    scan_state* state = prepare_scan(worker, image, coding, output, verdict, kind, interleaved, units, all_units);
    ok = state != nullptr;
    return state;
}

int64_t all_units_of(const scan_state& state, bool interleaved) {
    const image_state& image = *state.image;
    if (interleaved) return int64_t(image.mcu_rows) * image.mcus_per_row;
    const component_info& info = image.components[state.slots[0].component];
    int64_t units = int64_t(info.used_block_rows) * info.used_blocks_per_row;
    return units > 0 ? units : 0;
}

}  // namespace

void free_scan_encoder(scan_encoder& encoder) {
    free_scan_worker(encoder.own);
    for (scan_worker*& worker : encoder.helpers) {
        if (!worker) continue;
        free_scan_worker(*worker);
        delete worker;
        worker = nullptr;
    }
    delete encoder.split;
    encoder.split = nullptr;
}

void release_helper_outputs(scan_encoder& encoder) {
    for (scan_worker* worker : encoder.helpers) {
        if (worker) release_jpeg_output_of(worker->output);
    }
}

scan_worker* helper_worker(scan_encoder& encoder, int32_t index) {
    if (index < 1 || index >= most_pool_threads) return nullptr;
    scan_worker*& worker = encoder.helpers[index];
    if (!worker) worker = new (std::nothrow) scan_worker{};
    return worker;
}

int64_t least_split_blocks(const scan_encoder& encoder) {
    return encoder.least_split_blocks > 0 ? encoder.least_split_blocks : default_least_split_blocks;
}

bool encode_scan(scan_encoder& encoder, const image_state& image, const scan_coding& coding, jpeg_output& output,
                 status_record& verdict, int32_t* restart_markers) {
    *restart_markers = 0;
    int32_t kind = 0;
    int64_t units = 0;
    bool ok = false;
    scan_state* prepared = start_scan(encoder.own, image, coding, output, verdict, kind, units, ok);
    if (!prepared) return ok;
    scan_state& state = *prepared;
    bool interleaved = coding.scan_component_count > 1;
    // A sequential scan of a file that is not cut short may be split.
    int32_t unit_blocks = interleaved ? state.slot_count : 1;
    if (image.feed) {
        ok = kind == scan_sequential ? code_from_feed(state, kind, interleaved, all_units_of(state, interleaved))
                                     : fail(verdict, status_damaged, "a coefficient feed codes sequential scans alone");
    } else if (kind == scan_sequential && !image.has_cut && !output.failed && encoder.pool &&
               (encoder.split || (encoder.split = new (std::nothrow) scan_split{})) &&
               plan_parts(encoder, *encoder.split, units, unit_blocks, state.restart_interval) > 1) {
        scan_split& split = *encoder.split;
        split.encoder = &encoder;
        split.image = &image;
        split.coding = &coding;
        split.kind = kind;
        split.interleaved = interleaved;
        split.limit = output.limit;
        ok = code_in_parts(state, split);
    } else {
        ok = code_scan_chosen(state, kind, interleaved);
    }
    state.coder.fault = nullptr;
    *restart_markers = state.restart_markers;
    return ok;
}

bool encode_scan_alone(scan_worker& worker, const image_state& image, const scan_coding& coding,
                       jpeg_output& output, int32_t* restart_markers) {
    *restart_markers = 0;
    int32_t kind = 0;
    int64_t units = 0;
    bool ok = false;
    scan_state* state = start_scan(worker, image, coding, output, worker.verdict, kind, units, ok);
    if (!state) return ok;
    ok = image.feed ? fail(worker.verdict, status_damaged, "a coefficient feed codes sequential scans alone")
                    : code_scan_chosen(*state, kind, coding.scan_component_count > 1);
    state->coder.fault = nullptr;
    *restart_markers = state->restart_markers;
    return ok;
}
