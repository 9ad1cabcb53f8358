// The coefficients of one training picture, as both priors trainers read
// them: the JPEG file packed into a container held by `storage` (which
// `input` points into), and the container's coefficients read back. False
// for a file that does not pack, or that packs as a whole file (no
// coefficients to learn from).
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "compact/container_input.h"
#include "packer/jpeg_packer.h"

inline bool read_training_image(const char* path, container_storage& storage, container_coefficients& input) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), {});
    pack_result packed;
    pack_report report;
    if (!pack_jpeg(jpeg.data(), jpeg.size(), storage, packed, report)) return false;
    const char* reason = nullptr;
    return read_container_coefficients(storage.data, packed.container_size, input, &reason) && !input.whole_file;
}
