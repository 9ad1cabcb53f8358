#include "encoder_fixtures.h"

#include <cstdlib>
#include <cstring>

#include "converter/image_geometry.h"

namespace {

std::vector<uint8_t> segment(uint8_t marker, const std::vector<uint8_t>& body) {
    int length = int(body.size()) + 2;
    std::vector<uint8_t> out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

std::vector<uint8_t> sos_segment(const std::vector<int>& component_ids, int ss, int se, int ah,
                                 int al) {
    std::vector<uint8_t> body = {uint8_t(component_ids.size())};
    for (int id : component_ids) {
        body.push_back(uint8_t(id));
        body.push_back(0x00);
    }
    body.push_back(uint8_t(ss));
    body.push_back(uint8_t(se));
    body.push_back(uint8_t(ah << 4 | al));
    return segment(0xDA, body);
}

std::vector<uint8_t> dri_segment(int interval) {
    return segment(0xDD, {uint8_t(interval >> 8), uint8_t(interval)});
}

std::vector<uint8_t> dht_segment(int table_class, int number, const std::vector<uint8_t>& counts,
                                 const std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> body = {uint8_t(table_class << 4 | number)};
    for (int i = 0; i < 16; ++i) body.push_back(i < int(counts.size()) ? counts[i] : 0);
    body.insert(body.end(), symbols.begin(), symbols.end());
    return segment(0xC4, body);
}

void set_up_image(int width, int height, const std::vector<sampling>& components,
                  int coding_type, const std::vector<uint8_t>& header) {
    reset_image_state();
    std::vector<uint8_t> dqt(65, 1);
    dqt[0] = 0x00;
    std::vector<uint8_t> sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                                uint8_t(width), uint8_t(components.size())};
    int id = 1;
    for (const sampling& s : components) {
        sof.push_back(uint8_t(id++));
        sof.push_back(uint8_t(s.h << 4 | s.v));
        sof.push_back(0);
    }
    std::vector<uint8_t> all =
        join({segment(0xDB, dqt), segment(coding_type == coding_progressive ? 0xC2 : 0xC0, sof),
              header});
    image.header_data = static_cast<uint8_t*>(std::malloc(all.size()));
    std::memcpy(image.header_data, all.data(), all.size());
    image.header_size = int32_t(all.size());
    image.error_level = 0;
    image.error_message[0] = 0;
    if (!setup_image()) return;
    image.huffman_tables[0][0] = identity_table();
    image.huffman_tables[1][0] = identity_table();
}
