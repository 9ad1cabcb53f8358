// Test-only JPEG files made with libjpeg-turbo in memory: from a generated
// picture, or with coefficients chosen by the test (written the way jpegtran
// writes them), with any sampling, restart interval and scan script.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

struct fixture_settings {
    int width = 48;
    int height = 32;
    int components = 3;  // 1: greyscale, 3: YCbCr, anything else: unconverted channels
    int h[5] = {2, 1, 1, 1, 1};
    int v[5] = {2, 1, 1, 1, 1};
    int quality = 75;
    bool progressive = false;  // libjpeg's standard progression
    bool optimize = false;
    bool arithmetic = false;
    int restart_interval = 0;  // in MCUs
    unsigned seed = 1;         // picture content
    std::vector<jpeg_scan_info> scans;  // a scan script instead of the defaults
};

// The settings of a picture of the given size and components, the first
// component sampled h0 x v0 (the others 1 x 1).
fixture_settings fixture_of(int width, int height, int components, int h0, int v0, bool progressive,
                            int restart_interval);

// A JPEG file of a generated picture (smooth shapes with seeded noise).
std::vector<uint8_t> make_jpeg(const fixture_settings& settings);

// Changes the coefficients of one block: component index, block row and
// column in libjpeg's arrays, the 64 values in natural (row-major) order.
using block_editor = std::function<void(int component, int row, int column, JCOEF* block)>;

// Takes the coefficients of make_jpeg(base), lets `edit` change every block,
// and writes them with the coding settings of `coding` (progressive, scans,
// optimize, restart interval, arithmetic); sampling and size are base's.
std::vector<uint8_t> make_jpeg_with_coefficients(const fixture_settings& base, const fixture_settings& coding,
                                                 const block_editor& edit);

// The coefficients of a JPEG file (changed by `edit` when it is given)
// written with the coding settings of `coding`, the way jpegtran writes
// them; empty when libjpeg refuses the file.
std::vector<uint8_t> recode_jpeg(const std::vector<uint8_t>& source, const fixture_settings& coding,
                                 const block_editor& edit = nullptr);

// Coefficients as libjpeg reads them: per component, libjpeg's block grid
// (rounded up to whole sampling factors), 64 values per block in zigzag
// order. False when libjpeg refuses the file.
struct libjpeg_component {
    int rows;
    int columns;
    std::vector<int16_t> values;  // (row × columns + column) × 64 + zigzag position
};
bool read_with_libjpeg(const std::vector<uint8_t>& jpeg, std::vector<libjpeg_component>& components,
                       std::string& message);

// Natural (row-major) index of each zigzag position.
extern const int zigzag_natural[64];

// Offsets of every marker 0xFF xx (xx not 0x00) in the file, with xx.
struct marker_place {
    size_t offset;
    uint8_t marker;
};
std::vector<marker_place> find_markers(const std::vector<uint8_t>& jpeg);
