// Huffman-decodes the entropy-coded data of one scan into the coefficient
// arrays of a container: sequential scans, and the four kinds of progressive
// scan (DC first, DC refinement, AC first with end-of-band runs, AC
// refinement with correction bits). Blocks are visited in the order the
// rebuild codes them, and every restart interval is checked to end where the
// rebuild would end it: no bytes left over (but after the scan's last
// interval, where they stand before the next marker), padding bits all
// equal. A scan whose data the rebuild cannot code is left to be kept as raw
// bytes; a scan cut off by the end of the file is decoded up to the cut.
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

// How the end-of-band runs of an AC refinement scan end, against libjpeg's
// rule (a run is written out after a block that leaves more than
// correction_bit_limit correction bits pending).
struct eob_run_ends {
    int32_t cut_by_limit;  // runs that end early, and where the rule ends them
    bool past_limit;       // a run that goes on after a block past the limit
};

// Why a scan with this note is kept as raw bytes, and the kind of problem.
const char* coding_note_text(coding_note_kind kind);
pack_problem coding_note_problem(coding_note_kind kind);

struct scan_decoding {
    const uint8_t* file;
    const jpeg_structure* structure;
    size_t scan_index;  // into structure->scans
    const jpeg_scan_header* header;
    int32_t restart_interval;
    const huffman_decode_table (*tables)[4];  // [class][number] in force for the scan
    coefficient_store* store;
    int32_t* padding_bit;  // -1 while no padding bits were seen; checked, and updated when the scan decodes
    // Out:
    int32_t extra_restart_markers;  // markers after the scan's last interval
    size_t coded_end;        // where the coded data of the last interval end: the bytes up to data_end follow them
    int64_t units_coded;     // of a cut scan: units decoded up to the cut; -1 for all
    coding_note_kind note;   // the first coding that the rebuild would write differently
    eob_run_ends run_ends;
};

// False (with the reason in report) when the scan's data cannot be coded by
// the rebuild: the scan is to be kept as raw bytes. Its arrays then hold
// what was decoded, and zeros where nothing was before.
bool decode_scan(scan_decoding& decoding, pack_report& report);
