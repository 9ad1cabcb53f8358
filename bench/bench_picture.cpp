/*
 * Computes a synthetic RGB picture and codes RGB pixels into a JPEG in memory through libjpeg; the
 * picture's packed rows of three bytes per pixel are the layout the coder reads.
 */
#include "bench_picture.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

std::vector<uint8_t> make_bench_pixels() {
    std::vector<uint8_t> pixels(size_t(bench_width) * bench_height * 3);
    // The fixed seed gives the same noise, and so the same picture, in each run.
    uint32_t seed = 12345;
    for (int y = 0; y < bench_height; ++y) {
        for (int x = 0; x < bench_width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top six bits, 0 to 63, become noise from -32 to 31.
            int noise = int(seed >> 26) - 32;
            int ring = ((x - 2000) * (x - 2000) + (y - 1500) * (y - 1500)) / 4000 % 64;
            int r = x * 255 / bench_width + noise;
            int g = y * 255 / bench_height + ring - noise / 2;
            int b = ((x / 50 + y / 50) % 2) * 96 + ring * 2 + noise;
            uint8_t* p = &pixels[(size_t(y) * bench_width + x) * 3];
            // Clamping keeps a sum of -32 at 0; the bare cast would wrap it to 224.
            p[0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
            p[1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            p[2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
        }
    }
    return pixels;
}

std::vector<uint8_t> compress_bench_pixels(const std::vector<uint8_t>& pixels, bool progressive, int quality,
                                           bool full_chroma) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // With a null buffer and zero size, libjpeg allocates the output itself, and the caller must
    // free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = bench_width;
    cinfo.image_height = bench_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so it is set first; the later calls adjust
    // them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Luma defaults to 2 x 2 sampling against chroma's 1 x 1, so lowering luma to 1 leaves chroma
    // at full resolution.
    if (full_chroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(cinfo.next_scanline) * bench_width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress, and the buffer outlives the
    // destroyed compressor.
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}
