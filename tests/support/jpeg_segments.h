// Builders of JPEG marker segments, little-endian fields and container
// blocks for tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

bytes operator+(bytes a, const bytes& b);

inline bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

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
// A container block: tag, 32-bit length, data.
bytes trailing_block(const std::string& letters, const bytes& data);
// A piece of a "GAP" or "RSD" block: index, size, data.
bytes piece(uint32_t index, const bytes& data);
