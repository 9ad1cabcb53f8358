// The scan encoder: codes the scan whose header is in force into the JPEG
// file. Its working memory is a record the caller owns (a conversion
// context's): the converting thread's strip and scan state, and for a large
// sequential scan cut into parts, a worker per helper of the context's pool
// with its own output for the bytes its part codes.
#pragma once
#include <cstdint>

#include "base/helper_pool.h"
#include "base/status.h"
#include "image/jpeg_output.h"

struct image_state;
struct scan_coding;
struct scan_state;
struct scan_split;

// What one thread needs to code scans, kept from scan to scan: its strip
// and scan state (made on first use), the output a helper codes into and a
// helper's own verdict (a helper's fault only makes its work fail).
struct scan_worker {
    scan_state* state;
    int16_t (*strip)[64];
    int32_t strip_blocks;
    jpeg_output output;
    status_record verdict;
};

struct scan_encoder {
    helper_pool* pool;  // the helpers parts of a scan are coded on; null: none
    scan_worker own;    // the converting thread's
    scan_worker* helpers[most_pool_threads];  // helpers[i] serves task i (1 ..); made on first use
    scan_split* split;  // the plan of a scan cut into parts; made on first use
    // The least blocks a piece of work (a scan, or the part of a scan one
    // thread codes) must hold before it is split between threads; below 1,
    // the default. A setting for tests, which split small images.
    int64_t least_split_blocks;
    // For tests: every piece a helper codes is refused, so that the
    // converting thread codes it again in line, as it does when a helper
    // fails.
    bool helper_work_refused;
};

// Frees everything the encoder made; it is empty afterwards (settings kept).
void free_scan_encoder(scan_encoder& encoder);

// Gives back the memory of the helpers' outputs (kept otherwise for the
// next conversion).
void release_helper_outputs(scan_encoder& encoder);

// The worker of helper `index` (1 .. most_pool_threads - 1), null when
// memory cannot be had.
scan_worker* helper_worker(scan_encoder& encoder, int32_t index);

// The setting in force.
int64_t least_split_blocks(const scan_encoder& encoder);

// Codes the scan whose header is in force (coding's scan fields) into
// output: its entropy-coded data, stuffed, with a restart marker after every
// restart interval but the last; *restart_markers receives their number. A
// large sequential scan is cut into parts coded by the pool's helpers. False,
// with the reason in verdict, when the scan cannot be coded.
bool encode_scan(scan_encoder& encoder, const image_state& image, const scan_coding& coding, jpeg_output& output,
                 status_record& verdict, int32_t* restart_markers);

// The same on a helper, with its worker and into its worker's verdict; the
// scan stays whole.
bool encode_scan_alone(scan_worker& worker, const image_state& image, const scan_coding& coding,
                       jpeg_output& output, int32_t* restart_markers);
