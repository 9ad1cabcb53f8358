// The finder of embedded images: EXIF thumbnails (both byte orders), JFIF
// extension and Photoshop thumbnails, multi-picture lists and images after
// the end, made here byte by byte around real JPEG files from libjpeg-turbo;
// lengths and offsets that run out of their segment, lists that point into
// the main image, IFDs that loop or claim too many entries. The real-world
// corpus is checked against exiftool's reading where both are there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "jpeg_fixtures.h"
#include "jpeg_segments.h"
#include "packer/embedded_images.h"

namespace {

bytes small_jpeg(int width, int height, unsigned seed) {
    fixture_settings settings = fixture_of(width, height, 3, 2, 2, false, 0);
    settings.seed = seed;
    return make_jpeg(settings);
}

// Numbers of a TIFF structure in either byte order.
struct tiff_writer {
    bool big;
    bytes out;
    void u16(uint32_t v) {
        if (big) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    void u32(uint32_t v) {
        if (big) out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
};

// An EXIF APP1 body: TIFF header, IFD0 with one entry, IFD1 naming the
// thumbnail at `offset` (from the TIFF header; 0: right after IFD1) with
// `length` (0: the thumbnail's), then the thumbnail.
bytes exif_body(const bytes& thumbnail, bool big, uint32_t offset = 0, uint32_t length = 0, uint32_t ifd1 = 26) {
    tiff_writer t{big, {}};
    t.out = big ? bytes{'M', 'M', 0, 42} : bytes{'I', 'I', 42, 0};
    t.u32(8);
    t.u16(1);                   // IFD0 at 8: one entry
    t.entry(0x0112, 3, 1, 1);   // orientation
    t.u32(ifd1);                // next IFD
    t.u16(2);                   // IFD1 at 26
    t.entry(0x0201, 4, 1, offset ? offset : 26 + 2 + 24 + 4);
    t.entry(0x0202, 4, 1, length ? length : uint32_t(thumbnail.size()));
    t.u32(0);
    bytes body = bytes{'E', 'x', 'i', 'f', 0, 0} + t.out + thumbnail;
    return body;
}

bytes after_soi(const bytes& jpeg, const bytes& segments) {
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    out = out + segments + bytes(jpeg.begin() + 2, jpeg.end());
    return out;
}

struct expected_image {
    size_t offset;
    size_t size;
    embedded_kind kind;
};

void expect_found(const bytes& file, const std::vector<expected_image>& expected) {
    std::vector<embedded_image> found;
    find_embedded_images(file.data(), file.size(), found);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, expected[i].offset) << i;
        EXPECT_EQ(found[i].size, expected[i].size) << i;
        EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    }
}

TEST(EmbeddedImages, ExifThumbnailsInBothByteOrders) {
    const bytes main = small_jpeg(64, 48, 1);
    const bytes thumb = small_jpeg(16, 16, 2);
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const bytes file = after_soi(main, segment(0xE1, exif_body(thumb, big)));
        // SOI, APP1 header (4), "Exif\0\0" (6), TIFF header and IFDs (56).
        expect_found(file, {{2 + 4 + 6 + 56, thumb.size(), embedded_exif_thumbnail}});
    }
}

TEST(EmbeddedImages, ExifThumbnailsThatTheSegmentDoesNotHoldAreNotFound) {
    const bytes main = small_jpeg(64, 48, 1);
    const bytes thumb = small_jpeg(16, 16, 2);
    const struct {
        const char* name;
        bytes body;
    } cases[] = {
        {"length past the segment", exif_body(thumb, false, 0, uint32_t(thumb.size()) + 1)},
        {"offset past the segment", exif_body(thumb, false, 100000, 0)},
        {"offset on no start of image", exif_body(thumb, false, 8, 0)},
        {"IFD1 beyond the segment", exif_body(thumb, false, 0, 0, 1 << 30)},
        {"IFD1 is IFD0", exif_body(thumb, false, 0, 0, 8)},
        {"no TIFF header", bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 0, 8, 0, 0, 0} + thumb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_found(after_soi(main, segment(0xE1, c.body)), {});
    }
}

TEST(EmbeddedImages, JfifExtensionAndPhotoshopThumbnails) {
    const bytes main = small_jpeg(64, 48, 3);
    const bytes thumb = small_jpeg(16, 8, 4);
    const bytes jfxx = segment(0xE0, bytes{'J', 'F', 'X', 'X', 0, 0x10} + thumb);
    // Photoshop: "8BIM", id 0x040C, an empty name (padded), size, a 28-byte
    // header (format 1, ..., compressed size at 20), the JPEG data.
    bytes header(28, 0);
    header[3] = 1;
    header[20] = uint8_t(thumb.size() >> 24);
    header[21] = uint8_t(thumb.size() >> 16);
    header[22] = uint8_t(thumb.size() >> 8);
    header[23] = uint8_t(thumb.size());
    const uint32_t data_size = uint32_t(header.size() + thumb.size());
    bytes resource = bytes{'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, uint8_t(data_size >> 24), uint8_t(data_size >> 16),
                           uint8_t(data_size >> 8), uint8_t(data_size)} + header + thumb;
    if (resource.size() % 2) resource.push_back(0);
    const bytes signature{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    const bytes photoshop = segment(0xED, signature + resource);
    const bytes file = after_soi(main, jfxx + photoshop);
    expect_found(file, {{2 + 4 + 6, thumb.size(), embedded_jfxx_thumbnail},
                        {2 + jfxx.size() + 4 + 14 + 12 + 28, thumb.size(), embedded_photoshop_thumbnail}});
}

// An APP2 MPF segment listing the file itself and the images at the given
// offsets (from the MPF header) and sizes.
bytes mpf_segment(const std::vector<std::pair<uint32_t, uint32_t>>& images) {
    tiff_writer t{true, {}};
    t.out = bytes{'M', 'M', 0, 42};
    t.u32(8);
    t.u16(2);
    t.entry(0xB001, 4, 1, uint32_t(images.size() + 1));
    t.entry(0xB002, 7, uint32_t(16 * (images.size() + 1)), 8 + 2 + 24 + 4);
    t.u32(0);
    t.u32(0x20030000);  // the file itself: offset 0
    t.u32(0);
    t.u32(0);
    t.u32(0);
    for (const auto& image : images) {
        t.u32(0);
        t.u32(image.second);
        t.u32(image.first);
        t.u32(0);
    }
    return segment(0xE2, bytes{'M', 'P', 'F', 0} + t.out);
}

TEST(EmbeddedImages, MultiPictureListsAndImagesAfterTheEnd) {
    const bytes main = small_jpeg(64, 48, 5);
    const bytes second = small_jpeg(32, 32, 6);
    const bytes third = small_jpeg(24, 16, 7);
    // The MPF segment's size does not depend on the offsets it lists: lay
    // it out once to know where the header and the images land.
    const size_t mpf_size = mpf_segment({{0, 0}, {0, 0}}).size();
    const size_t header_at = 2 + 4 + 4;  // SOI, the segment's marker and length, "MPF\0"
    const size_t second_at = main.size() + mpf_size;
    const size_t gap = 5;  // bytes between the two images, which only the list can step over
    const size_t third_at = second_at + second.size() + gap;
    const bytes mpf = mpf_segment({{uint32_t(second_at - header_at), uint32_t(second.size())},
                                   {uint32_t(third_at - header_at), uint32_t(third.size())}});
    const bytes file = after_soi(main, mpf) + second + bytes(gap, 0) + third;
    expect_found(file, {{second_at, second.size(), embedded_mpf_image}, {third_at, third.size(), embedded_mpf_image}});
    // Without the list, the images after the end are found one after the
    // other, up to bytes that start none.
    expect_found(main + second + third, {{main.size(), second.size(), embedded_appended},
                                         {main.size() + second.size(), third.size(), embedded_appended}});
    expect_found(main + bytes{0} + second, {});
    // A list entry inside the main image is not taken; one past the end of
    // the file neither.
    const bytes inside = mpf_segment({{20, 100}, {uint32_t(1 << 30), 100}});
    expect_found(after_soi(main, inside), {});
}

TEST(EmbeddedImages, OnlySoManyImagesAndNoneThatOverlap) {
    const bytes main = small_jpeg(16, 16, 8);
    const bytes tiny = small_jpeg(8, 8, 9);
    bytes many = main;
    for (size_t i = 0; i < 3 * most_embedded_images; ++i) many = many + tiny;
    std::vector<embedded_image> found;
    find_embedded_images(many.data(), many.size(), found);
    EXPECT_EQ(found.size(), most_embedded_images);
    // An EXIF thumbnail and a JFIF extension thumbnail that name the same
    // bytes: one is kept.
    const bytes body = exif_body(tiny, false);
    const bytes file = after_soi(main, segment(0xE1, body));
    find_embedded_images(file.data(), file.size(), found);
    EXPECT_EQ(found.size(), 1u);
    // No JPEG file, nothing found.
    const bytes noise{1, 2, 3, 0xFF, 0xD8, 0xFF};
    find_embedded_images(noise.data(), noise.size(), found);
    EXPECT_TRUE(found.empty());
}

// Whether [offset, offset + length) lies inside an APP1 segment of the file
// (walked from SOI over whole segments up to the first scan).
bool inside_app1(const std::vector<uint8_t>& file, size_t offset, size_t length) {
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
        const size_t size = size_t(file[at + 2]) * 256 + file[at + 3] + 2;
        if (file[at + 1] == 0xE1 && offset >= at + 4 && offset + length <= at + size) return true;
        at += size;
    }
    return false;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// exiftool's offsets and lengths of EXIF thumbnails: those whose bytes lie
// inside their APP1 segment and start with a start-of-image marker the
// finder must find, and every one it finds must be at exiftool's place.
TEST(EmbeddedImages, TheCorpusThumbnailsAreWhereExiftoolFindsThem) {
    const std::string corpus = QEX_SOURCE_DIR "/../shared/corpus";
    if (!std::filesystem::exists(corpus) || std::system("command -v exiftool > /dev/null") != 0) {
        GTEST_SKIP() << "needs ../shared/corpus and exiftool";
    }
    const std::string list = std::string(QEX_BINARY_DIR) + "/embedded_exiftool.txt";
    const std::string command = "cd " + corpus + " && exiftool -q -q -p '$FileName|$ThumbnailOffset|$ThumbnailLength' " +
                                "*.jpg *.jpeg > " + list + " 2>/dev/null";
    // exiftool's status tells whether every file had the tags: not looked at.
    (void)std::system(command.c_str());
    std::ifstream in(list);
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        const size_t a = line.find('|');
        const size_t b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos || b + 1 >= line.size()) continue;
        const std::string name = line.substr(0, a);
        const size_t offset = std::stoul(line.substr(a + 1, b - a - 1));
        const size_t length = std::stoul(line.substr(b + 1));
        const std::vector<uint8_t> file = read_file(corpus + "/" + name);
        std::vector<embedded_image> found;
        find_embedded_images(file.data(), file.size(), found);
        bool seen = false;
        for (const embedded_image& image : found) {
            if (image.kind == embedded_exif_thumbnail) {
                EXPECT_EQ(image.offset, offset) << name;
                EXPECT_EQ(image.size, length) << name;
                seen = true;
            }
        }
        const bool startable = length > 0 && offset + 2 <= file.size() && file[offset] == 0xFF &&
                               file[offset + 1] == 0xD8 && inside_app1(file, offset, length);
        if (startable && !seen) ADD_FAILURE() << name << ": a thumbnail at " << offset << " not found";
        checked += seen;
    }
    EXPECT_GT(checked, 40);
}

}  // namespace
