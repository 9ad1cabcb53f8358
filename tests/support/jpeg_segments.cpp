/*
 * Assembles JPEG marker segments and container blocks as byte vectors that tests join with
 * operator+. The JPEG builders put their contents together and hand them to segment, which adds
 * marker and length; multi-byte JPEG fields are big-endian, while le32 serves the little-endian
 * container fields. Values are not validated, so malformed segments can be built as well.
 */
#include "jpeg_segments.h"

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes segment(uint8_t marker, const bytes& contents) {
    // The length counts its own two bytes but not the marker: 3 bytes of contents give 5. Contents
    // above 65533 bytes would overflow the field.
    size_t length = contents.size() + 2;
    bytes out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    return out + contents;
}

bytes dqt_table(uint8_t table, uint8_t precision, uint16_t value) {
    bytes out = {uint8_t(precision << 4 | table)};
    for (int i = 0; i < 64; ++i) {
        // The table takes 65 bytes with 8-bit entries and 129 with 16-bit ones.
        if (precision) out.push_back(uint8_t(value >> 8));
        out.push_back(uint8_t(value));
    }
    return out;
}

bytes dqt(const bytes& tables) { return segment(0xDB, tables); }

bytes sof(uint8_t marker, uint16_t width, uint16_t height, const std::vector<frame_component>& components,
          uint8_t precision) {
    bytes body = {precision, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                  uint8_t(components.size())};
    for (const frame_component& c : components) {
        body.push_back(c.id);
        body.push_back(uint8_t(c.h << 4 | c.v));
        body.push_back(c.quant_table);
    }
    return segment(marker, body);
}

bytes dht_table(uint8_t table_class, uint8_t number, const std::vector<uint8_t>& counts,
                const bytes& symbols) {
    bytes out = {uint8_t(table_class << 4 | number)};
    // Missing counts become 0; entries past the sixteenth are ignored.
    for (int i = 0; i < 16; ++i) out.push_back(i < int(counts.size()) ? counts[i] : 0);
    return out + symbols;
}

bytes dht(const bytes& tables) { return segment(0xC4, tables); }

bytes sos(const std::vector<scan_component>& components, uint8_t ss, uint8_t se, uint8_t approx) {
    bytes body = {uint8_t(components.size())};
    for (const scan_component& c : components) {
        body.push_back(c.id);
        body.push_back(c.tables);
    }
    return segment(0xDA, body + bytes{ss, se, approx});
}

bytes dri(uint16_t interval) { return segment(0xDD, {uint8_t(interval >> 8), uint8_t(interval)}); }

bytes grey_header(uint16_t width, uint16_t height) {
    // Has no SOI and no Huffman tables; entropy-coded data can follow directly.
    return dqt(dqt_table(0)) + sof(0xC0, width, height, {{1, 1, 1, 0}}) + sos({{1, 0x00}});
}

bytes le32(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

bytes tag(const std::string& letters) { return bytes(letters.begin(), letters.end()); }

bytes trailing_block(const std::string& letters, const bytes& data) {
    return tag(letters) + le32(uint32_t(data.size())) + data;
}

bytes piece(uint32_t index, const bytes& data) { return le32(index) + le32(uint32_t(data.size())) + data; }
