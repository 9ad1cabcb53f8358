// The scans of a large progressive file coded ahead on the helpers of the
// conversion context. Each scan is a byte-aligned piece of the file that
// depends only on the tables and the scan header in force where it stands.
// The converting thread codes scans in line from the first on as it writes
// the file; the helpers take scans from the last one back, each coding into
// its own buffer, until they meet the converting thread, so that the work
// shares itself out whatever each scan costs; the writer then copies their
// bytes in. A scan whose helper reports anything but success is coded in
// line as one thread codes it, so that the file and any message are the
// same.
#pragma once
#include <cstdint>

#include "container/container_parser.h"
#include "jpeg/marker_segments.h"

#include "base/status.h"

struct image_state;
struct jpeg_output;
struct scan_coding;
struct scan_encoder;
struct scans_plan;

// What a header segment the scan encoder takes gives, once read into the
// scan coding: nothing to write (a table, a restart interval), a scan to
// code, a scan the container keeps as raw bytes (in *raw), or a failure
// (with the reason in verdict). `scan` is the number of the scan the segment
// would start; both walks over the header (the plan and the writer) take
// their segments here.
enum scan_segment_step : int32_t { scan_step_none, scan_step_coded, scan_step_raw, scan_step_failed };
scan_segment_step take_scan_segment(const image_state& image, scan_coding& coding, status_record& verdict,
                                    const marker_segment& segment, piece_cursor& raw_scans, int32_t scan,
                                    const container_piece** raw);

// Plans the scans of the image ahead (when it is progressive, not cut short
// and large enough to pay, and the encoder has helpers) from the scan coding
// the file starts with, and starts the encoder's helpers on theirs; the plan
// record is made on first use. Nothing is planned when a segment fails: the
// writer then meets the failure itself.
void start_scans_ahead(scans_plan*& plan, scan_encoder& encoder, const image_state& image,
                       const scan_coding& coding, const jpeg_output& output);

// Scan `scan` coded ahead into `output`, with its restart markers; false
// when it is not planned ahead or its helper did not code it (the writer
// codes it in line then).
bool take_scan_ahead(scans_plan* plan, scan_encoder& encoder, int32_t scan, jpeg_output& output,
                     int32_t* restart_markers);

// Waits for the helpers and forgets the plan; every write calls it before it
// returns.
void finish_scans_ahead(scans_plan* plan, scan_encoder& encoder);

// Frees the plan record.
void free_scans_plan(scans_plan*& plan);
