#include "encoder_fixtures.h"

#include <cstdlib>
#include <cstring>

#include "converter/image_geometry.h"
#include "jpeg_segments.h"

std::vector<uint8_t> sos_segment(const std::vector<int>& component_ids, int ss, int se, int ah,
                                 int al) {
    std::vector<scan_component> components;
    for (int id : component_ids) components.push_back(scan_component{uint8_t(id), 0x00});
    return sos(components, uint8_t(ss), uint8_t(se), uint8_t(ah << 4 | al));
}

void set_up_image(int width, int height, const std::vector<sampling>& components,
                  int coding_type, const std::vector<uint8_t>& header) {
    reset_image_state();
    std::vector<frame_component> frame;
    uint8_t id = 1;
    for (const sampling& s : components) frame.push_back(frame_component{id++, uint8_t(s.h), uint8_t(s.v), 0});
    uint8_t marker = coding_type == coding_progressive ? 0xC2 : 0xC0;
    bytes all = dqt(dqt_table(0)) + sof(marker, uint16_t(width), uint16_t(height), frame) + header;
    image.header_data = static_cast<uint8_t*>(std::malloc(all.size()));
    std::memcpy(image.header_data, all.data(), all.size());
    image.header_size = int32_t(all.size());
    image.error_level = 0;
    image.error_message[0] = 0;
    if (!setup_image()) return;
    image.huffman_tables[0][0] = identity_table();
    image.huffman_tables[1][0] = identity_table();
}
