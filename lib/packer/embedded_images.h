// The JPEG files a JPEG file holds at places its own structure states
// exactly: the EXIF thumbnail (IFD1's JPEGInterchangeFormat offset and
// length, in APP1), a JFIF extension thumbnail coded as JPEG (APP0 "JFXX",
// extension code 0x10, to the end of its segment), a Photoshop thumbnail
// (APP13 "Photoshop 3.0", image resource 0x0409 or 0x040C: JPEG data after
// its 28-byte header, of the length the header states), the images of a
// multi-picture file (APP2 "MPF": the MP entries' offsets and sizes), and
// JPEG files that start right after the end of the image (one after the
// other, each to its end-of-image marker). Offsets and lengths are checked
// against the segments and the file; an image is kept only when it starts
// with a start-of-image marker and lies apart from the others.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum embedded_kind : int32_t {
    embedded_exif_thumbnail,
    embedded_jfxx_thumbnail,
    embedded_photoshop_thumbnail,
    embedded_mpf_image,
    embedded_appended,
};

struct embedded_image {
    size_t offset;  // in the file
    size_t size;
    embedded_kind kind;
};

// The most images one file's list holds: far more than any camera writes
// (a thumbnail, a preview, a gain map, a few views), so that a file cannot
// buy unbounded work with a long list.
constexpr size_t most_embedded_images = 16;

// Fills `found` with the file's embedded images, in rising order of offset
// and disjoint (at most most_embedded_images). A file that is no JPEG file
// has none.
void find_embedded_images(const uint8_t* jpeg, size_t size, std::vector<embedded_image>& found);

// A word for the kind, as `qex info` prints it: "EXIF thumbnail", ...
const char* embedded_kind_name(embedded_kind kind);
