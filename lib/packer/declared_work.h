// What a JPEG file may make the packer (and the rebuild) do. A small file can
// declare a huge frame and many scans; its container and the work of packing
// it must stay in proportion to the file. Before anything is decoded or
// allocated, a file is refused that has more scans than any encoder writes,
// that codes a component's AC coefficients before its DC coefficients (which
// the JPEG standard forbids), that has no scan at all (also when cut short:
// a frame no scan codes has no coefficients to keep) or never codes a
// component at all, whose
// sequential or DC scans code more blocks than their data have bits (each
// such block costs at least one bit, so the frame cannot be larger than the
// data), or whose scans code more blocks in all than the rebuild allows
// (the converter's work bound over a container that holds the whole frame).
// Scans that visit the coefficients far more often than any encoder
// does are not decoded but kept as raw bytes (scan_work, work_limit).
#pragma once
#include <cstdint>

#include "container/pack_report.h"
#include "jpeg/scan_header.h"
#include "packer/jpeg_structure.h"

// Coefficients a scan visits: its blocks times its band.
int64_t scan_work(const jpeg_frame& frame, const jpeg_scan_header& header, scan_kind kind);

// A real encoder codes each coefficient in at most 14 scans (the first and
// one refinement per bit); scans past 16 times over in total are too many.
int64_t work_limit(const jpeg_frame& frame);

bool check_declared_work(const uint8_t* jpeg, const jpeg_structure& structure, pack_report& report);
