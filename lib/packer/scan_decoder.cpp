#include "packer/scan_decoder.h"

#include "container/container_format.h"
#include "base/instruction_set.h"
#include "encoder/entropy_coding.h"
#include "jpeg/position_masks.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

static_assert(std::endian::native == std::endian::little, "coefficients are stored as host int16 values");

namespace {

// A coefficient where the decoder writes it: in a group buffer, or in the
// container's arrays, which need not be aligned. Stores through int16_t
// cannot alias the reader's fields, so these stay in registers. The accesses
// go through a packed record, which both compilers take as unaligned (clang
// does not lower the alignment of a typedef).
using coefficient_value = int16_t __attribute__((aligned(1)));

struct __attribute__((packed)) unaligned_coefficient {
    int16_t value;
};

inline void store_coefficient(coefficient_value* p, int32_t value) {
    reinterpret_cast<unaligned_coefficient*>(p)->value = int16_t(value);
}

inline int32_t load_coefficient(const coefficient_value* p) {
    return reinterpret_cast<const unaligned_coefficient*>(p)->value;
}

// Why decoding a block stopped.
enum block_error : int32_t {
    block_ok = 0,
    error_bad_code,
    error_dc_category,
    error_run_past_block,
    error_value_range,
    error_refine_size,
};

const char* block_error_text(int32_t error) {
    switch (error) {
        case error_bad_code: return "a bit sequence that is no code of its Huffman table";
        case error_dc_category: return "a DC difference of more than 15 bits";
        case error_run_past_block: return "a run of zeros that goes past the end of a block";
        case error_value_range: return "a coefficient outside the 16-bit range";
        case error_refine_size: return "a refinement symbol with a magnitude above 1";
        default: return "an unknown error";
    }
}

// One block of an MCU: its component and its place relative to the MCU's
// first block.
struct block_slot {
    int32_t component;
    int32_t scan_slot;
    const huffman_decode_table* dc;
    const huffman_decode_table* ac;
    int32_t mcu_column_step;
    int64_t offset;  // by × blocks_per_row + bx
};

struct decoder_state {
    int32_t dc_predictors[4];  // per scan component
    int32_t eob_run;         // blocks still covered by the current end-of-band run
    int32_t run_length;      // length of the current end-of-band run
    int32_t run_ended;       // length of a run whose last block was the block before, else 0
    // AC refinement: correction bits of the current run so far, and whether
    // the run that ended with the block before left more than the limit.
    int32_t pending_bits;
    bool ended_past_limit;
    eob_run_ends run_ends;
    coding_note_kind note;
};

inline void take_note(decoder_state& state, coding_note_kind kind) {
    if (state.note == note_none) state.note = kind;
}

// The DC value of a block from its coded difference and the component's
// predictor, which it replaces.
[[gnu::always_inline]] inline int32_t decode_dc_value(bit_reader& reader, const block_slot& slot, decoder_state& state,
                                                      int32_t* value) {
    if (reader.count < 32) fill_bits(reader);
    int32_t difference;
    int32_t entry = lookup_value(reader, *slot.dc);
    if (entry) {
        // The look-up reads every symbol's low half as its size; a DC
        // symbol with a high half is a category above 15.
        if (entry & 0xF00) return error_dc_category;
        difference = entry >> 16;
        if (entry & value_lookup_extra_bits) {
            int32_t s = (entry >> 12) & 15;
            difference = extend_value(take_bits(reader, s), s);
        }
    } else {
        int32_t s = decode_symbol(reader, *slot.dc);
        if (s < 0) return error_bad_code;
        if (s > 15) return error_dc_category;
        difference = s ? extend_value(take_bits(reader, s), s) : 0;
    }
    *value = int16_t(state.dc_predictors[slot.scan_slot] + difference);
    state.dc_predictors[slot.scan_slot] = *value;
    return block_ok;
}

// Sequential block: DC difference, then run/size coded AC coefficients.
[[gnu::always_inline]] inline int32_t decode_sequential_block(bit_reader& reader, const block_slot& slot,
                                                              coefficient_value* block, size_t stride,
                                                              decoder_state& state) {
    int32_t dc = 0;
    int32_t error = decode_dc_value(reader, slot, state, &dc);
    if (error) return error;
    store_coefficient(block, dc);
    // Where k stood after the last ZRL: an end of block (or the end of the
    // block) right after a ZRL finds k still there, a value moves it on.
    int32_t zero_run_end = 0;
    int32_t k = 1;
    while (k < 64) {
        // A step reads at most the look-up's bits; the rare symbols that
        // read more refill on their own below.
        if (reader.count < huffman_lookup_bits) fill_bits(reader);
        uint32_t index = lookup_index(reader);
        int32_t entry = slot.ac->value_lookup[index];
        int32_t second = slot.ac->second_value[index];
        if (second != 0) [[likely]] {
            // A value, or an end of block (which stores a 0 at k).
            k += (entry >> 8) & 15;
            // The value symbol or end of block after it in the same bits,
            // unless the block ends with this value; without one, the
            // second step stores this value again. (After an end of block
            // read first the second step stores 0 again and keeps the end.)
            if (k >= 63) [[unlikely]] {
                if (k > 63) return error_run_past_block;
                second = (entry & ~0xFFFF) | (second & value_lookup_size_zero) | (entry & 31);
            }
            store_coefficient(block + size_t(k) * stride, entry >> 16);
            // second's bits 0-5 are the bits of both symbols.
            drop_bits(reader, second & 63);
            k += (second >> 8) & 31;
            if (k > 63) return error_run_past_block;
            store_coefficient(block + size_t(k) * stride, second >> 16);
            ++k;
            if (second & value_lookup_size_zero) {
                // An end of block read first has moved k on by one.
                if (!is_value_entry(entry) && k - 1 == zero_run_end) take_note(state, note_zero_run_before_end);
                return block_ok;
            }
            continue;
        }
        drop_bits(reader, entry & 63);
        if (reader.count < 32) fill_bits(reader);
        int32_t symbol = symbol_of_entry(reader, *slot.ac, entry);
        if (symbol < 0) return error_bad_code;
        int32_t run = symbol >> 4;
        int32_t size = symbol & 15;
        if (size) {
            k += run;
            if (k > 63) return error_run_past_block;
            store_coefficient(block + size_t(k) * stride, extend_value(take_bits(reader, size), size));
            ++k;
        } else if (run == 15) {
            k += 16;
            zero_run_end = k;
        } else {
            if (run != 0) take_note(state, note_odd_end_of_block);
            if (k == zero_run_end) take_note(state, note_zero_run_before_end);
            return block_ok;
        }
    }
    if (k == zero_run_end) take_note(state, note_zero_run_before_end);
    return block_ok;
}

[[gnu::always_inline]] inline int32_t decode_dc_first_block(bit_reader& reader, const block_slot& slot,
                                                            coefficient_value* block, int32_t al,
                                                            decoder_state& state) {
    int32_t value = 0;
    int32_t error = decode_dc_value(reader, slot, state, &value);
    if (error) return error;
    int32_t dc = value * (1 << al);
    if (dc < -32768 || dc > 32767) return error_value_range;
    store_coefficient(block, dc);
    return block_ok;
}

[[gnu::always_inline]] inline int32_t decode_dc_refine_block(bit_reader& reader, coefficient_value* block, int32_t al) {
    if (reader.count < 1) fill_bits(reader);
    if (take_bit(reader)) store_coefficient(block, load_coefficient(block) | (1 << al));
    return block_ok;
}

// Called at the start of every block of a progressive AC scan: returns the
// length of a run that ended with the block before (0 if none);
// *past_limit tells whether that run left more than the correction-bit
// limit pending.
[[gnu::always_inline]] inline int32_t previous_run_end(decoder_state& state, bool* past_limit) {
    int32_t ended = state.run_ended;
    *past_limit = state.ended_past_limit;
    state.run_ended = 0;
    state.ended_past_limit = false;
    return ended;
}

[[gnu::always_inline]] inline void count_run_block(decoder_state& state) {
    --state.eob_run;
    if (state.eob_run == 0) state.run_ended = state.run_length;
}

// The same for a block of an AC refinement scan that adds `bits` correction
// bits to its run: under libjpeg's rule the run ends with the first block
// that leaves more than the limit pending.
[[gnu::always_inline]] inline void count_refine_run_block(decoder_state& state, int32_t bits) {
    state.pending_bits += bits;
    bool past_limit = state.pending_bits > correction_bit_limit;
    count_run_block(state);
    if (state.eob_run == 0) {
        state.ended_past_limit = past_limit;
        state.pending_bits = 0;
    } else if (past_limit) {
        state.run_ends.past_limit = true;
    }
}

// An end-of-band symbol read as the first symbol of a block whose band is
// all zero, right after a run that had not reached the table's limit: the
// rebuild would have made one run of both, unless libjpeg's rule ended that
// run (`by_limit`).
[[gnu::always_inline]] inline void check_run_start(decoder_state& state, const huffman_decode_table& table,
                                                   bool first_symbol, int32_t ended_before, bool by_limit,
                                                   bool after_zero_run) {
    if (first_symbol && ended_before > 0 && ended_before < table.max_eob_run) {
        if (by_limit) {
            ++state.run_ends.cut_by_limit;
        } else {
            take_note(state, note_early_eob_run);
        }
    }
    if (after_zero_run) take_note(state, note_zero_run_before_end);
}

[[gnu::always_inline]] inline int32_t decode_ac_first_block(bit_reader& reader, const block_slot& slot,
                                                            coefficient_value* block, size_t stride, int32_t ss,
                                                            int32_t se, int32_t al, decoder_state& state) {
    bool past_limit = false;
    int32_t ended_before = previous_run_end(state, &past_limit);
    if (state.eob_run > 0) {
        count_run_block(state);
        return block_ok;
    }
    bool first_symbol = true;
    bool after_zero_run = false;
    for (int32_t k = ss; k <= se; ++k) {
        if (reader.count < 32) fill_bits(reader);
        int32_t entry = lookup_value(reader, *slot.ac);
        if (is_value_entry(entry)) {
            k += (entry >> 8) & 15;
            if (k > se) return error_run_past_block;
            int32_t value = (entry >> 16) * (1 << al);
            if (value < -32768 || value > 32767) return error_value_range;
            store_coefficient(block + size_t(k) * stride, value);
            after_zero_run = false;
            first_symbol = false;
            continue;
        }
        int32_t symbol = symbol_of_entry(reader, *slot.ac, entry);
        if (symbol < 0) return error_bad_code;
        int32_t run = symbol >> 4;
        int32_t size = symbol & 15;
        if (size) {
            k += run;
            if (k > se) return error_run_past_block;
            int32_t value = extend_value(take_bits(reader, size), size) * (1 << al);
            if (value < -32768 || value > 32767) return error_value_range;
            store_coefficient(block + size_t(k) * stride, value);
            after_zero_run = false;
        } else if (run == 15) {
            k += 15;
            after_zero_run = true;
        } else {
            int32_t length = (1 << run) + int32_t(take_bits(reader, run));
            check_run_start(state, *slot.ac, first_symbol, ended_before, false, after_zero_run);
            state.run_length = length;
            state.eob_run = length;
            count_run_block(state);
            return block_ok;
        }
        first_symbol = false;
    }
    if (after_zero_run) take_note(state, note_zero_run_before_end);
    return block_ok;
}

// The mask steps of the refinement decoder, with the wide build's bit
// instructions where it runs: bit deposit and trailing-zero count find the
// n-th set bit, popcnt counts them.
#if defined(QEX_WIDE_LOOPS)
QEX_WIDE_TARGET inline int32_t nth_set_bit_wide(uint64_t x, int32_t n) {
    return int32_t(_tzcnt_u64(_pdep_u64(uint64_t(1) << n, x)));
}

QEX_WIDE_TARGET inline int32_t lowest_set_bit_wide(uint64_t x) { return int32_t(_tzcnt_u64(x)); }

QEX_WIDE_TARGET inline int32_t count_bits_wide(uint64_t x) { return int32_t(_mm_popcnt_u64(x)); }
#endif

// Where set bit n (from 0) of x lies; 64 when x has n or fewer (n < 64).
template <bool wide>
[[gnu::always_inline]] inline int32_t nth_position(uint64_t x, int32_t n) {
#if defined(QEX_WIDE_LOOPS)
    if constexpr (wide) return nth_set_bit_wide(x, n);
#endif
    return nth_set_bit(x, n);
}

// The lowest set bit of x (not 0).
template <bool wide>
[[gnu::always_inline]] inline int32_t lowest_position(uint64_t x) {
#if defined(QEX_WIDE_LOOPS)
    if constexpr (wide) return lowest_set_bit_wide(x);
#endif
    return std::countr_zero(x);
}

template <bool wide>
[[gnu::always_inline]] inline int32_t position_count(uint64_t x) {
#if defined(QEX_WIDE_LOOPS)
    if constexpr (wide) return count_bits_wide(x);
#endif
    return count_bits(x);
}

// Correction bits for the non-zero coefficients of a block named by `mask`
// (bit k for zigzag position k), in zigzag order: each bit adds p1 to the
// magnitude unless that bit of it is set already. Up to 32 bits are taken
// from the reader's word at a time.
template <bool wide>
[[gnu::always_inline]] inline void refine_coefficients(bit_reader& reader, coefficient_value* block, size_t stride,
                                                       uint64_t mask, int32_t p1) {
    while (mask) {
        if (reader.count < 32) fill_bits(reader);
        uint64_t bits = reader.bits;
        int32_t used = 0;
        do {
            coefficient_value* p = block + size_t(lowest_position<wide>(mask)) * stride;
            mask &= mask - 1;
            int32_t coefficient = load_coefficient(p);
            int32_t add = int32_t(bits >> 63) & int32_t((coefficient & p1) == 0);
            bits <<= 1;
            ++used;
            int32_t step = coefficient >= 0 ? p1 : -p1;
            store_coefficient(p, coefficient + (step & -add));
        } while (mask && used < 32);
        reader.bits = bits;
        reader.count -= used;
    }
}

// `mask` names the block's non-zero coefficients in the scan's band (see
// find_non_zero).
template <bool wide>
[[gnu::always_inline]] inline int32_t decode_ac_refine_block(bit_reader& reader, const block_slot& slot,
                                                             coefficient_value* block, size_t stride, uint64_t mask,
                                                             int32_t ss, int32_t se, int32_t al, decoder_state& state) {
    bool past_limit = false;
    int32_t ended_before = previous_run_end(state, &past_limit);
    int32_t p1 = 1 << al;
    int32_t k = ss;
    if (state.eob_run == 0) {
        bool first_symbol = true;
        bool after_zero_run = false;
        for (; k <= se; ++k) {
            if (reader.count < 32) fill_bits(reader);
            int32_t value = 0;
            int32_t run;
            int32_t entry = lookup_value(reader, *slot.ac);
            if (is_value_entry(entry)) {
                // A symbol of size 1 and its sign bit; any other size has a
                // magnitude above 1.
                int32_t sign = entry >> 16;
                if (sign != 1 && sign != -1) return error_refine_size;
                value = sign * p1;
                run = (entry >> 8) & 15;
                after_zero_run = false;
                first_symbol = false;
                int32_t stop = nth_position<wide>(~mask & position_range(k, se + 1), run);
                if (stop > se) return error_run_past_block;
                refine_coefficients<wide>(reader, block, stride, mask & position_range(k, stop), p1);
                k = stop;
                store_coefficient(block + size_t(k) * stride, value);
                mask |= 1ull << k;
                continue;
            }
            int32_t symbol = symbol_of_entry(reader, *slot.ac, entry);
            if (symbol < 0) return error_bad_code;
            run = symbol >> 4;
            int32_t size = symbol & 15;
            if (size) {
                if (size != 1) return error_refine_size;
                int32_t negative = int32_t(take_bit(reader)) - 1;  // 0 for +p1, -1 for -p1
                value = (p1 ^ negative) - negative;
                after_zero_run = false;
            } else if (run != 15) {
                int32_t length = (1 << run) + int32_t(take_bits(reader, run));
                check_run_start(state, *slot.ac, first_symbol, ended_before, past_limit, after_zero_run);
                state.run_length = length;
                state.eob_run = length;
                break;
            } else {
                after_zero_run = true;
            }
            first_symbol = false;
            // Pass over already non-zero coefficients (one correction bit
            // each) and `run` zero ones, stopping at the next zero.
            int32_t stop = nth_position<wide>(~mask & position_range(k, se + 1), run);
            if (stop > se) stop = se + 1;
            refine_coefficients<wide>(reader, block, stride, mask & position_range(k, stop), p1);
            k = stop;
            if (value) {
                if (k > se) return error_run_past_block;
                store_coefficient(block + size_t(k) * stride, value);
                mask |= 1ull << k;
            }
        }
        if (state.eob_run == 0) {
            if (after_zero_run) take_note(state, note_zero_run_before_end);
            return block_ok;
        }
    }
    uint64_t rest = mask & position_range(k, 64);
    refine_coefficients<wide>(reader, block, stride, rest, p1);
    count_refine_run_block(state, position_count<wide>(rest));
    return block_ok;
}

// The last byte of a range's data, with stuffing removed.
uint8_t last_data_byte(const uint8_t* begin, const uint8_t* end) {
    if (end - begin >= 2 && end[-1] == 0x00 && end[-2] == 0xFF) return 0xFF;
    return end[-1];
}

// The blocks of one scan are decoded a group at a time. A group is one MCU
// row of an interleaved scan, or one block row of a scan of one component;
// its blocks lie contiguously in each of the container's arrays. A scan
// that only writes values decodes into the arrays, its group zeroed first;
// a refinement scan copies the group's values into a buffer laid out like
// the arrays (one slice per zigzag position), small enough to stay in the
// cache, builds its masks of non-zero values there, and copies each slice
// back in one piece.
struct scan_walk {
    const jpeg_frame* frame;
    const jpeg_scan_header* header;
    scan_kind kind;
    bool interleaved;
    block_slot slots[64];  // at most 4 components of 4 × 4 blocks
    int32_t slot_count;
    int32_t band_start;  // zigzag positions the scan's coding step touches
    int32_t band_end;
    int64_t group_units;  // units per group
    // Per scan component: the group buffer and where a group lies in the
    // component's arrays.
    std::vector<int16_t> group_data[4];
    // Where the decoder writes group g: the group buffers, or, for a scan
    // that reads no values (direct), the container's arrays themselves.
    bool direct;
    coefficient_value* unit_base[4];
    size_t unit_stride[4];
    std::vector<uint64_t> group_masks[4];  // AC refinement: per block, its non-zero coefficients in the band
    std::vector<uint8_t> mask_plane;       // room for find_non_zero
    size_t group_stride[4];    // values per zigzag slice of the group buffer
    int64_t group_blocks[4];   // blocks of a group, stored contiguously in each array
    int64_t group_step[4];     // block positions from one group to the next
    uint8_t fresh[4][64];      // per scan component and zigzag position: the array held no values before
};

void plan_walk(scan_walk& walk, const jpeg_frame& frame, const jpeg_scan_header& header,
               const huffman_decode_table (*tables)[4]) {
    walk.frame = &frame;
    walk.header = &header;
    walk.kind = kind_of_scan(is_progressive(frame), header);
    walk.interleaved = header.component_count > 1;
    walk.slot_count = 0;
    for (int32_t j = 0; j < header.component_count; ++j) {
        const jpeg_component& component = frame.components[header.components[j]];
        int32_t blocks_h = walk.interleaved ? component.h : 1;
        int32_t blocks_v = walk.interleaved ? component.v : 1;
        for (int32_t by = 0; by < blocks_v; ++by) {
            for (int32_t bx = 0; bx < blocks_h; ++bx) {
                block_slot& slot = walk.slots[walk.slot_count++];
                slot.component = header.components[j];
                slot.scan_slot = j;
                slot.dc = &tables[0][header.dc_table[j]];
                slot.ac = &tables[1][header.ac_table[j]];
                slot.mcu_column_step = component.h;
                slot.offset = int64_t(by) * component.blocks_per_row + bx;
            }
        }
        if (walk.interleaved) {
            walk.group_blocks[j] = int64_t(component.v) * component.blocks_per_row;
            walk.group_step[j] = walk.group_blocks[j];
        } else {
            walk.group_blocks[j] = component.used_blocks_per_row;
            walk.group_step[j] = component.blocks_per_row;
        }
    }
    walk.group_units = walk.interleaved ? frame.mcus_per_row
                                        : frame.components[header.components[0]].used_blocks_per_row;
    switch (walk.kind) {
        case scan_sequential:
            walk.band_start = 0;
            walk.band_end = 63;
            break;
        case scan_dc_first:
        case scan_dc_refine:
            walk.band_start = 0;
            walk.band_end = 0;
            break;
        case scan_ac_first:
        case scan_ac_refine:
            walk.band_start = header.spectral_start;
            walk.band_end = header.spectral_end;
            break;
    }
}

// Makes room for the group buffers: one MCU row or block row of 64 slices,
// bounded by the container's size.
void allocate_groups(scan_walk& walk) {
    walk.direct = walk.kind != scan_dc_refine && walk.kind != scan_ac_refine;
    for (int32_t j = 0; j < walk.header->component_count; ++j) {
        walk.group_stride[j] = size_t(walk.group_blocks[j]);
        if (walk.direct) continue;
        walk.group_data[j].assign(64 * walk.group_stride[j], 0);
        if (walk.kind == scan_ac_refine) {
            walk.group_masks[j].assign(walk.group_stride[j], 0);
            if (walk.mask_plane.size() < walk.group_stride[j]) walk.mask_plane.resize(walk.group_stride[j]);
        }
    }
}

// Makes every array of the scan's band ready: zeroed first unless the scan
// writes all of it (an interleaved scan covers every block of the padded
// grid; a scan of one component only the blocks with samples).
void prepare_arrays(scan_walk& walk, coefficient_store& store) {
    bool refine = walk.kind == scan_dc_refine || walk.kind == scan_ac_refine;
    for (int32_t j = 0; j < walk.header->component_count; ++j) {
        int32_t c = walk.header->components[j];
        const jpeg_component& component = walk.frame->components[c];
        bool covers_all = walk.interleaved || (component.used_blocks_per_row == component.blocks_per_row &&
                                               component.used_block_rows == component.block_rows);
        for (int32_t k = walk.band_start; k <= walk.band_end; ++k) {
            walk.fresh[j][k] = !store.ready[c][k];
            if (!store.ready[c][k] && (refine || !covers_all)) {
                std::memset(store.base[c] + size_t(k) * store.stride[c], 0, store.stride[c]);
            }
            store.ready[c][k] = 1;
        }
    }
}

// Sets, for every block of a group buffer, bit k of its mask when its
// coefficient at zigzag position k (in the band) is not zero, so that the
// refinement decoder need not look at the zeros. Works on whole slices, a
// byte of the masks (8 positions) at a time, in loops the compiler turns
// into vector code; `plane` has room for `values` bytes.
void find_non_zero(const int16_t* data, size_t values, int32_t band_start, int32_t band_end, uint64_t* masks,
                   uint8_t* plane) {
    std::memset(masks, 0, values * sizeof *masks);
    uint8_t* mask_bytes = reinterpret_cast<uint8_t*>(masks);
    for (int32_t byte = band_start / 8; byte <= band_end / 8; ++byte) {
        std::memset(plane, 0, values);
        int32_t first = band_start > byte * 8 ? band_start : byte * 8;
        int32_t last = band_end < byte * 8 + 7 ? band_end : byte * 8 + 7;
        for (int32_t k = first; k <= last; ++k) {
            const int16_t* slice = data + size_t(k) * values;
            uint8_t bit = uint8_t(1u << (k - byte * 8));
            for (size_t b = 0; b < values; ++b) plane[b] |= slice[b] != 0 ? bit : 0;
        }
        for (size_t b = 0; b < values; ++b) mask_bytes[b * 8 + size_t(byte)] = plane[b];
    }
}

// Readies group g for decoding: a refinement scan's group buffers get the
// current values of the band; a direct scan's places in the arrays get
// zeros.
void load_group(scan_walk& walk, const coefficient_store& store, int64_t g) {
    for (int32_t j = 0; j < walk.header->component_count; ++j) {
        int32_t c = walk.header->components[j];
        size_t values = walk.group_stride[j];
        size_t bytes = 2 * values;
        uint8_t* group_start = store.base[c] + size_t(g * walk.group_step[j]) * 2;
        if (walk.direct) {
            for (int32_t k = walk.band_start; k <= walk.band_end; ++k) {
                std::memset(group_start + size_t(k) * store.stride[c], 0, bytes);
            }
            walk.unit_base[j] = reinterpret_cast<coefficient_value*>(group_start);
            walk.unit_stride[j] = store.stride[c] / 2;
            continue;
        }
        walk.unit_base[j] = walk.group_data[j].data();
        walk.unit_stride[j] = values;
        for (int32_t k = walk.band_start; k <= walk.band_end; ++k) {
            std::memcpy(walk.group_data[j].data() + size_t(k) * values, group_start + size_t(k) * store.stride[c],
                        bytes);
        }
        if (walk.kind == scan_ac_refine) {
            find_non_zero(walk.group_data[j].data(), values, walk.band_start, walk.band_end,
                          walk.group_masks[j].data(), walk.mask_plane.data());
        }
    }
}

void store_group(const scan_walk& walk, const coefficient_store& store, int64_t g) {
    if (walk.direct) return;
    for (int32_t j = 0; j < walk.header->component_count; ++j) {
        int32_t c = walk.header->components[j];
        size_t values = walk.group_stride[j];
        for (int32_t k = walk.band_start; k <= walk.band_end; ++k) {
            std::memcpy(store.base[c] + size_t(k) * store.stride[c] + size_t(g * walk.group_step[j]) * 2,
                        walk.group_data[j].data() + size_t(k) * values, 2 * values);
        }
    }
}

// A scan that stops before its end (cut off, or damaged) leaves the groups
// after group g unwritten: arrays that held no values before get zeros there.
void clear_after_group(const scan_walk& walk, const coefficient_store& store, int64_t g) {
    for (int32_t j = 0; j < walk.header->component_count; ++j) {
        int32_t c = walk.header->components[j];
        size_t from = size_t((g + 1) * walk.group_step[j]) * 2;
        if (from >= store.stride[c]) continue;
        for (int32_t k = walk.band_start; k <= walk.band_end; ++k) {
            uint8_t* array = store.base[c] + size_t(k) * store.stride[c];
            if (walk.fresh[j][k]) std::memset(array + from, 0, store.stride[c] - from);
        }
    }
}

// Checks that the tables the scan's coding step uses are defined.
bool tables_defined(const scan_walk& walk, int32_t scan_number, pack_report& report) {
    for (int32_t i = 0; i < walk.slot_count; ++i) {
        const block_slot& slot = walk.slots[i];
        bool need_dc = walk.kind == scan_sequential || walk.kind == scan_dc_first;
        bool need_ac = walk.kind == scan_sequential || walk.kind == scan_ac_first || walk.kind == scan_ac_refine;
        if ((need_dc && !slot.dc->defined) || (need_ac && !slot.ac->defined)) {
            return refuse(report, problem_damaged, "scan %d uses a Huffman table that is not defined", scan_number);
        }
    }
    return true;
}

// Decodes units first .. last - 1 of one group (an MCU, or one block of a
// scan of one component, each) into the group buffers. Stops at the first
// unit that fails (returns it, *error tells why) or after which the reader
// has run past the interval's data (returns it, *error stays block_ok);
// returns last when all are decoded. One kind per function, so that its
// block decoder is inlined and the reader stays in registers.
template <scan_kind kind, bool wide>
[[gnu::always_inline]] inline int64_t decode_units_of(bit_reader& shared_reader, scan_walk& walk, int64_t first,
                                                      int64_t last, decoder_state& state, int32_t* error) {
    // A local copy that nothing else can reach stays in registers.
    bit_reader reader = shared_reader;
    const jpeg_scan_header& header = *walk.header;
    int32_t ss = header.spectral_start;
    int32_t se = header.spectral_end;
    int32_t al = header.approx_low;
    int64_t column = first % walk.group_units;
    int64_t unit = first;
    for (; unit < last; ++unit, ++column) {
        for (int32_t i = 0; i < walk.slot_count; ++i) {
            const block_slot& slot = walk.slots[i];
            int64_t position = walk.interleaved ? column * slot.mcu_column_step + slot.offset : column;
            size_t stride = walk.unit_stride[slot.scan_slot];
            coefficient_value* block = walk.unit_base[slot.scan_slot] + position;
            int32_t failure = block_ok;
            if constexpr (kind == scan_sequential) {
                failure = decode_sequential_block(reader, slot, block, stride, state);
            } else if constexpr (kind == scan_dc_first) {
                failure = decode_dc_first_block(reader, slot, block, al, state);
            } else if constexpr (kind == scan_dc_refine) {
                failure = decode_dc_refine_block(reader, block, al);
            } else if constexpr (kind == scan_ac_first) {
                failure = decode_ac_first_block(reader, slot, block, stride, ss, se, al, state);
            } else {
                failure = decode_ac_refine_block<wide>(reader, slot, block, stride,
                                                       walk.group_masks[slot.scan_slot][position], ss, se, al, state);
            }
            if (failure) {
                *error = failure;
                shared_reader = reader;
                return unit;
            }
        }
        if (reader.zero_bits > reader.count) break;
    }
    shared_reader = reader;
    return unit;
}

template <bool wide>
[[gnu::always_inline]] inline int64_t decode_units_of_kind(bit_reader& reader, scan_walk& walk, int64_t first,
                                                           int64_t last, decoder_state& state, int32_t* error) {
    switch (walk.kind) {
        case scan_sequential: return decode_units_of<scan_sequential, wide>(reader, walk, first, last, state, error);
        case scan_dc_first: return decode_units_of<scan_dc_first, wide>(reader, walk, first, last, state, error);
        case scan_dc_refine: return decode_units_of<scan_dc_refine, wide>(reader, walk, first, last, state, error);
        case scan_ac_first: return decode_units_of<scan_ac_first, wide>(reader, walk, first, last, state, error);
        default: return decode_units_of<scan_ac_refine, wide>(reader, walk, first, last, state, error);
    }
}

int64_t decode_units_plain(bit_reader& reader, scan_walk& walk, int64_t first, int64_t last, decoder_state& state,
                           int32_t* error) {
    return decode_units_of_kind<false>(reader, walk, first, last, state, error);
}

#if defined(QEX_WIDE_LOOPS)
// The same loops built for processors with AVX2, BMI1/BMI2 and POPCNT: the
// reader's shifts and masks take BMI2's flag-free forms, the refinement
// masks bit deposit and popcnt. Chosen with the scan encoder's loops
// (base/instruction_set.h: the plain choice keeps the plain build, either
// wider one takes these).
QEX_WIDE_TARGET int64_t decode_units_wide(bit_reader& reader, scan_walk& walk, int64_t first, int64_t last,
                                          decoder_state& state, int32_t* error) {
    return decode_units_of_kind<true>(reader, walk, first, last, state, error);
}
#endif

using unit_decoder = int64_t (*)(bit_reader&, scan_walk&, int64_t, int64_t, decoder_state&, int32_t*);

unit_decoder chosen_unit_decoder() {
#if defined(QEX_WIDE_LOOPS)
    if (chosen_instruction_set() != instructions_plain) return decode_units_wide;
#endif
    return decode_units_plain;
}

// Where the coded data of a range end when `bits` of it were used: the byte
// after the last one holding a used bit (with the 0x00 stuffed after a
// 0xFF), read the way the bit reader reads; *last receives that byte.
size_t coded_data_end(const uint8_t* file, const entropy_range& range, int64_t bits, uint8_t* last) {
    size_t pos = range.begin;
    *last = 0;
    for (int64_t bytes = (bits + 7) / 8; bytes > 0 && pos < range.end; --bytes) {
        *last = file[pos];
        pos += file[pos] == 0xFF ? 2 : 1;
    }
    return pos < range.end ? pos : range.end;
}

// Checks how an interval's data ends: every bit used except the padding
// bits of the last byte, and the padding bits all equal and equal to the
// image's padding bit. Bytes after the coded data are allowed only where
// nothing but the next marker follows them (`may_have_gap`): *coded_end
// receives where they start.
bool check_interval_end(const bit_reader& reader, const entropy_range& range, const uint8_t* file,
                        int32_t scan_number, int64_t interval, bool may_have_gap, int32_t* padding_bit,
                        size_t* coded_end, pack_report& report) {
    if (reader.zero_bits > reader.count) {
        return refuse(report, problem_damaged, "the compressed data of scan %d ends too early (restart interval %lld)",
                      scan_number, (long long)(interval + 1));
    }
    int64_t left = reader.count - reader.zero_bits;  // loaded but unused
    uint8_t last = 0;
    if (reader.cursor < reader.end || left >= 8) {
        if (!may_have_gap) {
            return refuse(report, problem_extra_scan_data,
                          "bytes follow the compressed data of restart interval %lld of scan %d",
                          (long long)(interval + 1), scan_number);
        }
        int64_t used = bits_consumed(reader);
        *coded_end = coded_data_end(file, range, used, &last);
        left = (8 - used % 8) % 8;
    } else if (left > 0) {
        last = last_data_byte(file + range.begin, file + range.end);
    }
    if (left == 0) return true;
    uint32_t mask = (1u << left) - 1;
    uint32_t bits = last & mask;
    int32_t bit;
    if (bits == mask) {
        bit = 1;
    } else if (bits == 0) {
        bit = 0;
    } else {
        return refuse(report, problem_padding_differs,
                      "the padding bits at the end of restart interval %lld of scan %d mix 0 and 1",
                      (long long)(interval + 1), scan_number);
    }
    if (*padding_bit < 0) {
        *padding_bit = bit;
    } else if (*padding_bit != bit) {
        return refuse(report, problem_padding_differs,
                      "padding bits differ between intervals: %d-bits end earlier intervals, %d-bits end restart "
                      "interval %lld of scan %d",
                      *padding_bit, bit, (long long)(interval + 1), scan_number);
    }
    return true;
}

// Checks the restart markers of a scan against its intervals; a scan cut
// off by the end of the file may lack the markers of the intervals after
// the cut. Sets the count of extra markers after the last interval.
bool check_restart_markers(scan_decoding& decoding, const jpeg_scan& scan, int64_t units, int64_t interval_count,
                           int32_t scan_number, pack_report& report) {
    const jpeg_structure& structure = *decoding.structure;
    int64_t ranges = int64_t(scan.range_count);
    if (ranges < interval_count && !scan.cut) {
        return refuse(report, problem_restart_markers,
                      "restart markers are missing: scan %d has %lld where its %lld restart intervals need %lld",
                      scan_number, (long long)(ranges - 1), (long long)interval_count, (long long)(interval_count - 1));
    }
    if (scan.misnumbered_marker >= 0) {
        return refuse(report, problem_restart_markers,
                      "restart markers are out of order in scan %d: RST%d stands where RST%d belongs", scan_number,
                      scan.misnumbered_found, int32_t(scan.misnumbered_marker % 8));
    }
    for (int64_t i = interval_count; i < ranges; ++i) {
        const entropy_range& range = structure.ranges[scan.first_range + size_t(i)];
        if (range.end != range.begin) {
            if (decoding.restart_interval == 0) {
                return refuse(report, problem_restart_markers,
                              "scan %d has restart markers inside its data but no restart interval", scan_number);
            }
            return refuse(report, problem_restart_markers,
                          "scan %d has more restart intervals than its %lld blocks fill", scan_number,
                          (long long)units);
        }
    }
    if (ranges - interval_count > 255) {
        return refuse(report, problem_unsupported_layout,
                      "scan %d is followed by %lld restart markers; a container holds at most 255", scan_number,
                      (long long)(ranges - interval_count));
    }
    decoding.extra_restart_markers = ranges > interval_count ? int32_t(ranges - interval_count) : 0;
    return true;
}

}  // namespace

const char* coding_note_text(coding_note_kind kind) {
    switch (kind) {
        case note_early_eob_run: return "end-of-band runs are written earlier than the rebuild writes them";
        case note_eob_run_past_interval: return "an end-of-band run covers more blocks than its restart interval holds";
        case note_zero_run_before_end: return "runs of zeros (ZRL) are coded where the rebuild writes an end of block";
        case note_odd_end_of_block: return "blocks end with a non-standard end-of-block symbol";
        case note_none: break;
    }
    return "";
}

pack_problem coding_note_problem(coding_note_kind kind) {
    return kind == note_early_eob_run ? problem_early_eob_runs : problem_unusual_coding;
}

void finish_coefficients(coefficient_store& store, int32_t component_count) {
    for (int32_t c = 0; c < component_count; ++c) {
        for (int32_t k = 0; k < 64; ++k) {
            if (!store.ready[c][k]) std::memset(store.base[c] + size_t(k) * store.stride[c], 0, store.stride[c]);
            store.ready[c][k] = 1;
        }
    }
}

bool decode_scan(scan_decoding& decoding, pack_report& report) {
    const jpeg_structure& structure = *decoding.structure;
    const jpeg_scan& scan = structure.scans[decoding.scan_index];
    const jpeg_frame& frame = structure.frame;
    const jpeg_scan_header& header = *decoding.header;
    int32_t scan_number = int32_t(decoding.scan_index + 1);
    decoding.extra_restart_markers = 0;
    decoding.coded_end = scan.data_end;
    decoding.units_coded = -1;
    decoding.note = note_none;
    decoding.run_ends = eob_run_ends{};

    std::unique_ptr<scan_walk> walk_holder(new scan_walk{});
    scan_walk& walk = *walk_holder;
    plan_walk(walk, frame, header, decoding.tables);
    if (!tables_defined(walk, scan_number, report)) return false;

    int64_t units = scan_units(frame, header);
    int64_t interval_units = decoding.restart_interval > 0 ? decoding.restart_interval : units;
    int64_t interval_count = ceil_div(units, interval_units);
    if (!check_restart_markers(decoding, scan, units, interval_count, scan_number, report)) return false;
    // A cut scan has data up to its last range: the interval there is
    // decoded as far as the data go.
    int64_t cut_interval = scan.cut ? int64_t(scan.range_count) - 1 : -1;
    int64_t decoded_intervals = cut_interval >= 0 && cut_interval < interval_count ? cut_interval + 1 : interval_count;

    allocate_groups(walk);
    prepare_arrays(walk, *decoding.store);
    int32_t padding_bit = *decoding.padding_bit;
    int64_t group = -1;
    decoder_state state{};
    unit_decoder decode_units = chosen_unit_decoder();
    bool ok = true;
    for (int64_t interval = 0; interval < decoded_intervals && ok; ++interval) {
        const entropy_range& range = structure.ranges[scan.first_range + size_t(interval)];
        bit_reader reader;
        start_bit_reader(reader, decoding.file + range.begin, decoding.file + range.end);
        for (int32_t& predictor : state.dc_predictors) predictor = 0;
        state.eob_run = 0;
        state.run_ended = 0;
        state.pending_bits = 0;
        state.ended_past_limit = false;
        int64_t first = interval * interval_units;
        int64_t last = first + interval_units < units ? first + interval_units : units;
        bool cut_here = interval == cut_interval;
        for (int64_t unit = first; unit < last;) {
            if (unit / walk.group_units != group) {
                if (group >= 0) store_group(walk, *decoding.store, group);
                group = unit / walk.group_units;
                load_group(walk, *decoding.store, group);
            }
            // The interval's units of this group at once; one by one in
            // the interval a cut falls in, so that the unit it falls in
            // can be undone.
            int64_t group_end = (group + 1) * walk.group_units;
            int64_t end = cut_here ? unit + 1 : (group_end < last ? group_end : last);
            coding_note_kind note_before = state.note;
            eob_run_ends run_ends_before = state.run_ends;
            int32_t error = block_ok;
            int64_t stopped = decode_units(reader, walk, unit, end, state, &error);
            if (stopped == end) {
                unit = end;
                continue;
            }
            // Unit `stopped` failed, or the reader ran out of data in it.
            if (cut_here) {
                // The unit the cut falls in counts when it decoded (on the
                // 0-bits past the end); the rebuild codes up to it. What
                // those bits seem to code says nothing about the file.
                decoding.units_coded = error ? stopped : stopped + 1;
                state.note = note_before;
                state.run_ends = run_ends_before;
                break;
            }
            if (error) {
                ok = refuse(report, problem_damaged, "the compressed data of scan %d is damaged: %s", scan_number,
                            block_error_text(error));
            } else {
                ok = refuse(report, problem_damaged,
                            "the compressed data of scan %d ends too early (restart interval %lld)", scan_number,
                            (long long)(interval + 1));
            }
            break;
        }
        if (!ok || decoding.units_coded >= 0) break;
        if (cut_here) {
            // All of the interval's units are there: the scan codes them and
            // what follows them is the tail of the file.
            if (last < units) decoding.units_coded = last;
            break;
        }
        if (state.eob_run > 0) take_note(state, note_eob_run_past_interval);
        bool may_have_gap = interval == interval_count - 1 && range.end == scan.data_end;
        ok = check_interval_end(reader, range, decoding.file, scan_number, interval, may_have_gap, &padding_bit,
                                &decoding.coded_end, report);
    }
    if (group >= 0) {
        store_group(walk, *decoding.store, group);
        clear_after_group(walk, *decoding.store, group);
    }
    if (!ok) return false;
    *decoding.padding_bit = padding_bit;
    decoding.note = state.note;
    decoding.run_ends = state.run_ends;
    return true;
}
