// Test-only: turns a JPEG file into the coefficient container that qex
// rebuilds it from. The coefficients come from libjpeg-turbo
// (jpeg_read_coefficients); the marker segments, the restart markers after a
// scan's last interval and the bytes after EOI come from the file's own bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where one scan sits in the source file, and what its restart markers are.
struct scan_layout {
    size_t sos_offset;       // offset of the scan header's 0xFF
    size_t data_begin;       // first byte of entropy-coded data
    size_t data_end;         // first byte of the marker that ends the scan
    int component_count;     // Ns
    int first_component;     // frame index of the first scan component
    int spectral_start;
    int spectral_end;
    int approx_high;
    int approx_low;
    int restart_interval;    // the interval in force for this scan (0: none)
    int units;               // MCUs (interleaved) or used blocks (one component)
    int restart_markers;     // restart markers found in the scan's data
    int extra_restart_markers;  // those beyond the ones separating intervals
};

// What the walk over the file's bytes found.
struct jpeg_layout {
    bool progressive;
    int sof_marker;
    int width;
    int height;
    int component_count;
    std::vector<scan_layout> scans;
    bool has_eoi;
    size_t eoi_offset;
    // Features of the file that a container cannot carry: the rebuilt file
    // will differ from it. Empty when the layout is fully representable.
    std::vector<std::string> problems;
};

struct container_options {
    uint8_t padding_bit;  // the byte stored after "PAD"
};

constexpr container_options default_container_options{1};

struct container_result {
    bool ok;                    // a container was made
    bool decoded;               // with the coefficients libjpeg decoded (else all 0)
    std::string message;        // why not, when !ok or !decoded
    std::vector<uint8_t> container;
    jpeg_layout layout;
    std::vector<std::string> decoder_warnings;  // libjpeg's warnings, if any
};

container_result jpeg_to_container(const std::vector<uint8_t>& jpeg,
                                   const container_options& options = default_container_options);

// Human-readable description of the byte at `offset` of a JPEG file with this
// layout: which segment or scan it belongs to. For mismatch reports.
std::string describe_offset(const jpeg_layout& layout, size_t offset);

// The whole contents of a file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& contents);
