// The rules of a container that the packer makes, on top of what the
// converter takes: the coding processes it can hold, and frame and scan
// headers read with the JPEG layer under the stricter rules. A refusal says
// in words why.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/pack_report.h"
#include "jpeg/frame_header.h"
#include "jpeg/scan_header.h"

// Refuses the frame markers of coding processes a container cannot hold:
// lossless, hierarchical (differential frames, EXP) and arithmetic coding.
// True for every other marker, DHP among them: a hierarchical file whose one
// frame is not differential is held like that frame, its DHP segment kept
// among the header segments (the structure reader checks that the DHP
// segment comes before that frame).
bool check_coding_process(uint8_t marker, pack_report& report);

// Reads a frame header segment, checks it against what a container holds and
// derives the block geometry.
bool read_container_frame(const uint8_t* segment, size_t size, jpeg_frame& frame, pack_report& report);

// Reads a scan header segment against the frame.
bool read_container_scan(const uint8_t* segment, size_t size, const jpeg_frame& frame, jpeg_scan_header& scan,
                         pack_report& report);
