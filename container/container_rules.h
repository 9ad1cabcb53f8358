// The packer reads frame, scan and Huffman table segments with the JPEG
// layer under the rules of a container it makes, and says in words why a
// segment is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jpeg/frame_header.h"
#include "jpeg/huffman_code.h"
#include "jpeg/scan_header.h"
#include "container/pack_report.h"

// Refuses the frame markers of coding processes a container cannot hold:
// lossless, hierarchical (differential) and arithmetic coding. True for every
// other marker.
bool check_coding_process(uint8_t marker, pack_report& report);

// Reads a frame header segment, checks it against what a container holds and
// derives the block geometry.
bool read_container_frame(const uint8_t* segment, size_t size, jpeg_frame& frame, pack_report& report);

// Reads a scan header segment against the frame.
bool read_container_scan(const uint8_t* segment, size_t size, const jpeg_frame& frame, jpeg_scan_header& scan,
                         pack_report& report);

// Reads every table of a DHT segment into tables[class][number] in reading
// form.
bool read_huffman_segment(const uint8_t* segment, size_t size, huffman_decode_table tables[2][4],
                          pack_report& report);
