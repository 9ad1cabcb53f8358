// Builders for JPEG header segments and coefficient containers, and helpers
// that run the container reader on them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

bytes operator+(bytes a, const bytes& b);

// 0xFF, marker, big-endian length (contents + 2), contents.
bytes segment(uint8_t marker, const bytes& contents);
// One 8-bit (precision 0) or 16-bit (precision 1) table whose entries are all `value`.
bytes dqt_table(uint8_t table, uint8_t precision = 0, uint16_t value = 1);
bytes dqt(const bytes& tables);

struct frame_component {
    uint8_t id;
    uint8_t h;
    uint8_t v;
    uint8_t quant_table;
};
bytes sof(uint8_t marker, uint16_t width, uint16_t height, const std::vector<frame_component>& components,
          uint8_t precision = 8);

// One table: class (0 DC, 1 AC), number, counts L1..L16, symbols.
bytes dht_table(uint8_t table_class, uint8_t number, const std::vector<uint8_t>& counts,
                const bytes& symbols);
bytes dht(const bytes& tables);

struct scan_component {
    uint8_t id;
    uint8_t tables;  // DC table << 4 | AC table
};
bytes sos(const std::vector<scan_component>& components, uint8_t ss = 0, uint8_t se = 63,
          uint8_t approx = 0);
bytes dri(uint16_t interval);

// A greyscale 8 x 8 baseline header: DQT, SOF0, SOS for one component.
bytes grey_header(uint16_t width = 8, uint16_t height = 8);

bytes le32(uint32_t value);
bytes tag(const std::string& letters);

// A container: signature, version, "HDR" + header, one component block per
// entry of `components` (64 arrays of its values; value(k, b) fills array k),
// "PAD" + padding byte, then the trailing bytes as given.
struct container_recipe {
    uint8_t version = 24;
    bytes header;
    std::vector<int32_t> block_counts;  // one per component block
    int16_t (*value)(int32_t component, int32_t k, int32_t block) = nullptr;
    bool pad = true;
    int padding = 0x00;  // -1: the container ends right after "PAD"
    bytes trailing;  // after the padding byte, e.g. tag("GRB") + le32(n) + data
};
bytes build_container(const container_recipe& recipe);
bytes trailing_block(const std::string& letters, const bytes& data);

// Runs reset_image_state and read_container on `container` (its first two
// bytes are passed over as the converter entry does). The stream is released
// afterwards; what the reader stored stays in `image`.
bool read_as_container(const bytes& container);
