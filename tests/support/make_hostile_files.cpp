// Writes the hostile files of hostile_files.h at the sizes that made each
// class costly, for measuring what every command spends on them:
//   make_hostile_files DIR
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch_stream.h"
#include "hostile_files.h"
#include "jpeg_segments.h"

namespace {

bool write(const std::string& path, const bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_hostile_files DIR [SIDE]\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The side of the large images (8192 as found; smaller for quick runs).
    const uint16_t side = argc == 3 ? uint16_t(std::atoi(argv[2])) : 8192;
    bool ok = true;
    // 1. A whole-file compact file with bytes after it, and a batch stream
    // whose separator after such a file is damaged.
    const bytes whole = whole_file_compact();
    ok &= write(dir + "/1-whole-file-appended.qex", whole + noise(25, 1));
    const bytes small = compact_of_container(flat_container(16, 16, 3, 0, false));
    std::vector<byte_string> segments;
    for (int i = 0; i < 10; ++i) {
        segments.push_back(small);
        segments.push_back(whole);
    }
    bytes stream = build_batch_stream(segments);
    // A bit of the separator after the second segment (the first whole-file
    // one; neither needs escapes).
    stream[small.size() + 4 + whole.size() + 1] ^= 0x10;
    ok &= write(dir + "/1-damaged-separator.qexb", stream);
    // 2. The skeleton of a flat 8192x8192 4:4:4 image (and a grey one) with
    // one band of all MCU rows and 64 random bytes; with 64 bands of a byte.
    const bytes flat = compact_of_container(flat_container(side, side, 3, 0, false));
    ok &= write(dir + "/2-flat-8192-valid.qex", flat);
    ok &= write(dir + "/2-one-band-noise.qex", with_bands(flat, {uint32_t(side / 8)}, {noise(64, 2)}));
    std::vector<uint32_t> rows(64, uint32_t(side / 512));
    std::vector<bytes> coded;
    for (int i = 0; i < 64; ++i) coded.push_back(noise(1, uint32_t(3 + i)));
    ok &= write(dir + "/2-64-bands-of-a-byte.qex", with_bands(flat, rows, coded));
    const bytes grey = compact_of_container(flat_container(side, side, 1, 0, false));
    ok &= write(dir + "/2-grey-one-band-noise.qex", with_bands(grey, {uint32_t(side / 8)}, {noise(64, 4)}));
    // 3. A 56-byte file stating a 500 MiB skeleton, 20 of them in a stream;
    // a real zstd frame of 500 MiB of zeros.
    const bytes stated = stated_skeleton(500u << 20, noise(16, 5));
    ok &= write(dir + "/3-stated-skeleton.qex", stated);
    ok &= write(dir + "/3-stated-skeletons.qexb", build_batch_stream(std::vector<byte_string>(20, stated)));
    ok &= write(dir + "/3-zeros-skeleton.qex", stated_skeleton(500u << 20, zeros_frame(size_t(500) << 20)));
    // 4. A valid bomb: a flat 8192x8192 progressive image of 64 DC scans
    // whose category-0 code is 16 bits (a 402 MB JPEG file).
    ok &= write(dir + "/4-valid-bomb.qex", compact_of_container(flat_container(side, side, 3, 64, true)));
    // 5. A frame that no scan codes.
    ok &= write(dir + "/5-frame-without-scans.jpg", frame_without_scans(8192, 6400, 110000));
    if (!ok) std::fprintf(stderr, "make_hostile_files: could not write every file\n");
    return ok ? 0 : 1;
}
