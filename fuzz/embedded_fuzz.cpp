// Fuzz target: any bytes as a JPEG file, its embedded images found (in
// rising order, apart, inside the file, each starting with a start-of-image
// marker, no more than the bound) and the file packed with them at a level
// the input chooses: what packs
// must rebuild to exactly the bytes. Then the bytes as a packed file of any
// version: the rebuild must neither crash nor read or write out of bounds,
// and give the file only when it has the length and checksum stated (a
// compact file with embedded images nested any deeper than the bound is
// refused).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compact/compact_level.h"
#include "embedded/jpeg_coding.h"
#include "packer/embedded_images.h"

namespace {

constexpr size_t largest_packed_input = 256 << 10;
constexpr uint64_t largest_rebuild = 16 << 20;

void check_found(const uint8_t* data, size_t size) {
    std::vector<embedded_image> found;
    find_embedded_images(data, size, found);
    size_t previous_end = 0;
    if (found.size() > most_embedded_images) {
        std::fprintf(stderr, "embedded_fuzz: more images than the bound\n");
        std::abort();
    }
    for (const embedded_image& image : found) {
        if (image.offset < previous_end || image.size < 4 || image.offset + image.size > size ||
            data[image.offset] != 0xFF || data[image.offset + 1] != 0xD8) {
            std::fprintf(stderr, "embedded_fuzz: an image out of order, out of the file or starting no image\n");
            std::abort();
        }
        previous_end = image.offset + image.size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static packing_context records{};
    set_conversion_threads(records.conversion, 1);
    const packing_parts context = parts_of(records);
    check_found(data, size);
    if (size <= largest_packed_input && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        std::vector<uint8_t> packed;
        packing_facts facts;
        // The level from the middle byte (the seeds' span the models; the
        // last is the end-of-image marker's), so that every level's model
        // packs, and rebuilds, what the fuzzer finds.
        const int32_t level = compact_level_min + int32_t(data[size / 2] % compact_level_max);
        if (!failed(pack_jpeg_with_images(context, data, size, packing_choice{level, 1, most_packing_depth, true, 0},
                                          packed, facts))) {
            std::vector<uint8_t> back(size);
            const status rebuilt =
                rebuild_jpeg_with_images(context, packed.data(), packed.size(), back.data(), back.size(), 1);
            if (failed(rebuilt) || back != std::vector<uint8_t>(data, data + size)) {
                std::fprintf(stderr, "embedded_fuzz: a packed file does not rebuild its JPEG file: %s\n",
                             rebuilt.message);
                std::abort();
            }
        }
    }
    uint64_t stated = 0;
    if (packed_jpeg_size(data, size, stated) && stated <= largest_rebuild) {
        std::vector<uint8_t> jpeg(size_t(stated) + 1);
        const status rebuilt = rebuild_jpeg_with_images(context, data, size, jpeg.data(), size_t(stated), 1);
        if (failed(rebuilt) && (!rebuilt.message || !*rebuilt.message)) {
            std::fprintf(stderr, "embedded_fuzz: a refusal without a reason\n");
            std::abort();
        }
    }
    return 0;
}
