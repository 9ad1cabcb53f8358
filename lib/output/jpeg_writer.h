#pragma once
struct jpeg_output;
// Writes the JPEG file of image into output: start of image, the header
// segments, each scan's data (coded by the scan encoder where its
// start-of-scan segment stands, as Huffman tables and restart intervals take
// effect where they stand), the extra restart markers after each scan, end of
// image and the trailing bytes. False with the conversion's error when a scan
// cannot be coded or the output fails.
bool write_jpeg(jpeg_output& output);
