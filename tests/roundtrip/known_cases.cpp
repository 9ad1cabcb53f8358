// The table of JPEG files with a non-default expectation; see known_cases.h.
#include "known_cases.h"

#include <iterator>

namespace {

const file_expectation table[] = {
    // Generated fixtures.
    // Arithmetic coding (SOF9): there are no Huffman tables to re-create the
    // data with; the converter refuses the frame.
    {"cjpeg_arithmetic.jpg", 1, "arithmetic coding"},
    // libjpeg's progressive encoder keeps at most 1000 correction bits of an AC
    // refinement scan pending and writes the end-of-band run out as soon as
    // more than 937 are (MAX_CORR_BITS - 64 + 1 in jcphuff.c), even though the
    // run could go on. Every block of this picture has 62 correction bits and
    // no newly non-zero coefficient, so libjpeg ends a run every 16 blocks;
    // the container does not record where runs end, and the rebuild writes
    // them only when the table's longest run is reached or the scan ends.
    {"cjpeg_refine_correction_bit_limit.jpg", 1,
     "libjpeg ends end-of-band runs early when more than 937 correction bits are pending"},
    // The same picture with the default progressive script of ImageMagick and
    // Pillow, which encode with libjpeg-turbo too: the last AC refinement scan
    // of the luma breaks off its runs in the same way.
    {"magick_refine_correction_bit_limit.jpg", 1,
     "libjpeg ends end-of-band runs early when more than 937 correction bits are pending"},
    {"pil_refine_correction_bit_limit.jpg", 1,
     "libjpeg ends end-of-band runs early when more than 937 correction bits are pending"},

    // The shared corpus.
    // Frame of 64250 x 64250 samples: its container would be some 785 GB, far
    // beyond the converter's 128 MiB input buffer; no container is made.
    {"gdk-pixbuf__issue205.jpg", 1, "frame too large for a container"},
    // The scan header names component 13, which the frame does not have:
    // libjpeg refuses the file, so there is nothing to convert.
    {"jhead__poc3.jpg", 1, "damaged: scan names an unknown component"},
    // Truncated inside the scan data, no EOI: libjpeg fills the missing blocks
    // with zeros, and the rebuild codes every block and adds EOI.
    {"gdk-pixbuf__premature-end.jpg", 1, "truncated file without EOI"},
    {"jhead__poc12.jpg", 1, "truncated file without EOI"},
    // Truncated after 58 of its 3,749 restart intervals, no EOI.
    {"jhead__pentax-optio-230.jpg", 1, "truncated file without EOI"},
    // EOI comes after 0.5 kB of scan data, long before the blocks of its
    // 32540 x 255 frame are coded: libjpeg fills the rest with zeros, which
    // the rebuild codes.
    {"libgd2__bug_double_free.jpg", 1, "damaged: scan data end before the last block"},
    // Its entropy-coded data end with 0-bits as padding (its Exif names a
    // Canon EOS Digital Rebel): rebuilt exactly with padding bit 0.
    {"jhead__digital-rebel.jpg", 0, nullptr},
};

}  // namespace

const file_expectation* find_expectation(const std::string& file) {
    for (const file_expectation& entry : table) {
        if (file == entry.file) return &entry;
    }
    return nullptr;
}

const file_expectation* expectations_begin() { return std::begin(table); }
const file_expectation* expectations_end() { return std::end(table); }
