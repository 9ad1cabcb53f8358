#pragma once
#include "base/status.h"
#include "encoder/scan_encoder.h"

struct image_state;
struct jpeg_output;
struct scan_coding;
struct scans_plan;

// The writer's working records, which a conversion context owns and keeps
// from one conversion to the next: the scan encoder and the plan of the
// scans a large progressive file codes ahead.
struct jpeg_writer {
    scan_encoder encoder;
    scans_plan* plan;  // made on first use
};

// Frees what the writer made; its settings stay.
void free_jpeg_writer(jpeg_writer& writer);

// Writes the JPEG file of image into output: start of image, the header
// segments, each scan's data (coded by the scan encoder where its
// start-of-scan segment stands, as Huffman tables and restart intervals take
// effect where they stand, in `coding`), the extra restart markers after
// each scan, end of image and the trailing bytes. False with the reason in
// verdict when a scan cannot be coded or the output fails.
bool write_jpeg(jpeg_writer& writer, const image_state& image, scan_coding& coding, jpeg_output& output,
                status_record& verdict);
