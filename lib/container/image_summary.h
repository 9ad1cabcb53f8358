// What `qex info` tells about an image: the frame, its components, the scans
// and their restart intervals, gathered from the marker segments of a JPEG
// file or of a container's header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/container_rules.h"
#include "container/container_view.h"

struct summary_scan {
    bool readable;
    jpeg_scan_header header;
    int32_t restart_interval;
};

struct image_summary {
    int32_t frame_marker;  // 0 before a frame header
    bool frame_readable;
    std::string frame_problem;
    jpeg_frame frame;
    std::vector<summary_scan> scans;
    int32_t restart_interval;  // the one in force
    std::vector<std::string> other_segments;
};

// "baseline (SOF0)", "progressive (SOF2)", ...: the kind of frame a SOFn
// marker starts.
std::string frame_name(int32_t marker);

void start_summary(image_summary& summary);
// Takes one segment (0xFF, marker, length, body) of `size` bytes.
void summarize_segment(image_summary& summary, const uint8_t* segment, size_t size);
// Takes every segment of a container's header.
void summarize_header(image_summary& summary, const uint8_t* header, size_t size);

// What a container records beyond the version-24 layout, one phrase per
// fact: the whole file kept as it is, the end-of-band rule, the gaps between
// segments, the raw scans, the cut. Empty for a plain container.
std::vector<std::string> describe_recorded_facts(const container_view& view);

// The same facts in a word or two each, for a table: "whole file", "cut
// short", "raw scans 2,3", "gaps", "end-of-band rule", joined with ", "; ""
// for a plain container.
std::string recorded_facts_in_short(const container_view& view);

// The phrases joined with "; ", or "" for a plain container.
std::string recorded_facts_line(const container_view& view);
