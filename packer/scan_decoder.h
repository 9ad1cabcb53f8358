// Huffman-decodes the entropy-coded data of one scan into the coefficient
// arrays of a container: sequential scans, and the four kinds of progressive
// scan (DC first, DC refinement, AC first with end-of-band runs, AC
// refinement with correction bits). Blocks are visited in the order the
// rebuild codes them, and every restart interval is checked to end where the
// rebuild would end it: no bytes left over, padding bits all equal.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/container_rules.h"
#include "packer/entropy_reader.h"
#include "packer/jpeg_structure.h"
#include "container/pack_report.h"

// Where the coefficients go: for frame component c, the array of zigzag
// position k starts at base[c] + k × stride[c]; each holds one little-endian
// signed 16-bit value per block of the padded grid. An array is zeroed when
// a scan first touches it without writing all of it (or reads it), or by
// finish_coefficients when no scan touched it; a scan that writes every
// block of it needs no zeroing first.
struct coefficient_store {
    uint8_t* base[4];
    size_t stride[4];
    uint8_t ready[4][64];  // the array holds defined values
};

// Zeroes every array that no scan has touched.
void finish_coefficients(coefficient_store& store, int32_t component_count);

// Codings that are valid JPEG but that the rebuild writes differently; they
// only explain a rebuild that differs, they refuse nothing by themselves.
enum coding_note_kind : int32_t {
    note_none = 0,
    note_early_eob_run,        // an end-of-band run ends before the next block needs it
    note_eob_run_past_interval,  // an end-of-band run covers more blocks than its interval holds
    note_zero_run_before_end,  // ZRL codes zeros that an end-of-block would cover
    note_odd_end_of_block,     // an end-of-block symbol with a non-zero run in a sequential scan
};

struct coding_note {
    coding_note_kind kind;
    int32_t scan;  // counted from 1
};

struct scan_decoding {
    const uint8_t* file;
    const jpeg_structure* structure;
    size_t scan_index;  // into structure->scans
    const jpeg_scan_header* header;
    int32_t restart_interval;
    const huffman_decode_table (*tables)[4];  // [class][number] in force for the scan
    coefficient_store* store;
    int32_t* padding_bit;  // -1 while no padding bits were seen; checked and updated
    coding_note* note;     // keeps the first note of the image
    int32_t extra_restart_markers;  // out: markers after the scan's last interval
};

bool decode_scan(scan_decoding& decoding, pack_report& report);
