/*
 * Builds JPEG data in memory with libjpeg, rewrites the coefficients of such data, and reads
 * coefficients and marker positions back for comparison. A generated picture is compressed by
 * make_jpeg; recode_jpeg takes a finished file's coefficient arrays, lets a callback edit them and
 * writes them out without a new transform or quantization. Both pass through apply_coding, which
 * must run after libjpeg's defaults are in place and before compression starts. libjpeg errors are
 * turned into a longjmp back to the calling function, which releases its objects and returns an
 * empty vector or false.
 */
#include "jpeg_fixtures.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Position 2, for example, holds 8, which is row 1, column 0 of the block. read_all_coefficients
// uses the table to reorder libjpeg's natural-order blocks.
const int zigzag_natural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

struct error_trap {
    // Must stay the first member: libjpeg holds a pointer to this manager, and on_error casts that
    // pointer back to the whole error_trap to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control has to leave through the jump. The
// function that called setjmp must still be running.
void on_error(j_common_ptr cinfo) { longjmp(reinterpret_cast<error_trap*>(cinfo->err)->jump, 1); }
// Drops warnings and trace messages, so read_with_libjpeg still returns true for data that libjpeg
// merely warns about.
void on_message(j_common_ptr, int) {}

std::string message_of(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    return text;
}

// The defaults and jpeg_copy_critical_parameters reset these fields, so calling this earlier would
// lose the settings.
void apply_coding(jpeg_compress_struct& cinfo, const fixture_settings& settings) {
    cinfo.optimize_coding = settings.optimize ? TRUE : FALSE;
    cinfo.arith_code = settings.arithmetic ? TRUE : FALSE;
    cinfo.restart_interval = static_cast<unsigned>(settings.restart_interval);
    // This installs a scan script of its own; a script in `scans` is set afterwards and therefore
    // wins when both are given.
    if (settings.progressive) jpeg_simple_progression(&cinfo);
    if (!settings.scans.empty()) {
        // libjpeg keeps this pointer rather than a copy, so `settings` must stay alive and
        // unchanged until compression has finished.
        cinfo.scan_info = settings.scans.data();
        cinfo.num_scans = static_cast<int>(settings.scans.size());
    }
}

// The value depends on nothing but the arguments, so the same settings give the same picture
// again.
uint8_t sample(const fixture_settings& s, int x, int y, int c) {
    // Smooth shapes plus a little seeded noise, so that blocks differ.
    unsigned n = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                 (static_cast<unsigned>(c) * 83492791u) ^ (s.seed * 2654435761u);
    n ^= n >> 13;
    n *= 0x5bd1e995u;
    n ^= n >> 15;
    // The + 1 keeps the divisors above 0. For a 48 x 32 picture at x = 24, y = 16, c = 0 the two
    // ramps give 124 + 62 = 186.
    int value = (x * 255 / (s.width + 1) + y * 128 / (s.height + 1) + c * 60) % 256;
    // Inverts one in three of the 7 x 5 cells, whose edges do not line up with 8 x 8 blocks. The
    // example above is in such a cell (3 + 3 + 0 = 6), so 186 becomes 69.
    if (((x / 7) + (y / 5) + c) % 3 == 0) value = 255 - value;
    // Adds -20 to 20, which can leave the byte range, hence the clamp below.
    value += static_cast<int>(n % 41) - 20;
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

fixture_settings fixture_of(int width, int height, int components, int h0, int v0, bool progressive,
                            int restart_interval) {
    fixture_settings s;
    s.width = width;
    s.height = height;
    s.components = components;
    s.h[0] = h0;
    s.v[0] = v0;
    s.progressive = progressive;
    s.restart_interval = restart_interval;
    return s;
}

std::vector<uint8_t> make_jpeg(const fixture_settings& settings) {
    jpeg_compress_struct cinfo;
    error_trap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = on_error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(trap.jump)) {
        std::fprintf(stderr, "make_jpeg: %s\n", message_of(reinterpret_cast<j_common_ptr>(&cinfo)).c_str());
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(settings.width);
    cinfo.image_height = static_cast<JDIMENSION>(settings.height);
    cinfo.input_components = settings.components;
    // jpeg_set_defaults chooses the file's colour space from this, so it has to be set first: RGB
    // input is stored as YCbCr, unknown channels as they are.
    cinfo.in_color_space = settings.components == 1 ? JCS_GRAYSCALE : settings.components == 3 ? JCS_RGB : JCS_UNKNOWN;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults, which would overwrite the factors. The limit of 5 is the size
    // of the h and v arrays.
    for (int c = 0; c < settings.components && c < 5; ++c) {
        cinfo.comp_info[c].h_samp_factor = settings.h[c];
        cinfo.comp_info[c].v_samp_factor = settings.v[c];
    }
    // TRUE caps the quantization entries at 255, so that they fit 8-bit tables.
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    apply_coding(cinfo, settings);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(settings.width * settings.components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < settings.width; ++x) {
            for (int c = 0; c < settings.components; ++c) {
                row[static_cast<size_t>(x * settings.components + c)] = sample(settings, x, y, c);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final once jpeg_finish_compress has run. libjpeg allocated the
    // memory, so it is copied and then freed here.
    std::vector<uint8_t> result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

std::vector<uint8_t> make_jpeg_with_coefficients(const fixture_settings& base, const fixture_settings& coding,
                                                 const block_editor& edit) {
    return recode_jpeg(make_jpeg(base), coding, edit);
}

std::vector<uint8_t> recode_jpeg(const std::vector<uint8_t>& source, const fixture_settings& coding,
                                 const block_editor& edit) {
    jpeg_decompress_struct input;
    jpeg_compress_struct output;
    error_trap trap;  // shared: an error in either object ends both
    input.err = jpeg_std_error(&trap.manager);
    output.err = &trap.manager;
    trap.manager.error_exit = on_error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_decompress(&input);
    jpeg_create_compress(&output);
    // Both objects share one error manager, so the message read through `input` is also right for
    // an error raised by `output`.
    if (setjmp(trap.jump)) {
        std::fprintf(stderr, "recode_jpeg: %s\n",
                     message_of(reinterpret_cast<j_common_ptr>(&input)).c_str());
        jpeg_destroy_compress(&output);
        jpeg_destroy_decompress(&input);
        std::free(buffer);
        return {};
    }
    jpeg_mem_src(&input, source.data(), static_cast<unsigned long>(source.size()));
    jpeg_read_header(&input, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&input);
    for (int c = 0; c < input.num_components && edit; ++c) {
        jpeg_component_info& info = input.comp_info[c];
        // Rounds up to whole sampling factors: 5 block rows with factor 2 become 6. The padding
        // blocks are thus passed to `edit` too.
        int rows = static_cast<int>((info.height_in_blocks + info.v_samp_factor - 1) / info.v_samp_factor *
                                    info.v_samp_factor);
        int columns = static_cast<int>((info.width_in_blocks + info.h_samp_factor - 1) / info.h_samp_factor *
                                       info.h_samp_factor);
        for (int r = 0; r < rows; ++r) {
            // The final TRUE asks for writable access, so that libjpeg keeps the edits if it swaps
            // the array out.
            JBLOCKARRAY blocks = (*input.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&input), arrays[c],
                                                                  static_cast<JDIMENSION>(r), 1, TRUE);
            for (int column = 0; column < columns; ++column) edit(c, r, column, blocks[0][column]);
        }
    }
    jpeg_mem_dest(&output, &buffer, &size);
    jpeg_copy_critical_parameters(&input, &output);
    apply_coding(output, coding);
    // This registers the arrays; the blocks are read during jpeg_finish_compress. They belong to
    // `input`, which must therefore outlive that call.
    jpeg_write_coefficients(&output, arrays);
    jpeg_finish_compress(&output);
    jpeg_destroy_compress(&output);
    jpeg_finish_decompress(&input);
    jpeg_destroy_decompress(&input);
    std::vector<uint8_t> result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

namespace {

// Everything after the set-up that libjpeg may jump out of, in a function of
// its own: the function that calls setjmp then changes no variable that the
// jump could clobber.
__attribute__((noinline)) void read_all_coefficients(jpeg_decompress_struct& cinfo, const std::vector<uint8_t>& jpeg,
                                                     std::vector<libjpeg_component>& components) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    // jpeg_read_coefficients has read the whole file by now, so a file refused there leaves the
    // caller's `components` untouched.
    components.assign(static_cast<size_t>(cinfo.num_components), libjpeg_component{});
    for (int c = 0; c < cinfo.num_components; ++c) {
        jpeg_component_info& info = cinfo.comp_info[c];
        libjpeg_component& out = components[static_cast<size_t>(c)];
        out.columns = static_cast<int>((info.width_in_blocks + info.h_samp_factor - 1) / info.h_samp_factor *
                                       info.h_samp_factor);
        out.rows = static_cast<int>((info.height_in_blocks + info.v_samp_factor - 1) / info.v_samp_factor *
                                    info.v_samp_factor);
        out.values.resize(static_cast<size_t>(out.rows) * static_cast<size_t>(out.columns) * 64);
        for (int r = 0; r < out.rows; ++r) {
            JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                                 static_cast<JDIMENSION>(r), 1, FALSE);
            for (int column = 0; column < out.columns; ++column) {
                // With 6 columns, row 1, column 2 starts at (1 * 6 + 2) * 64 = 512.
                int16_t* block = &out.values[(static_cast<size_t>(r) * static_cast<size_t>(out.columns) +
                                              static_cast<size_t>(column)) * 64];
                for (int k = 0; k < 64; ++k) block[k] = blocks[0][column][zigzag_natural[k]];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// libjpeg's message after it failed, and its object released.
__attribute__((noinline)) void take_libjpeg_failure(jpeg_decompress_struct& cinfo, std::string& message) {
    message = message_of(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

bool read_with_libjpeg(const std::vector<uint8_t>& jpeg, std::vector<libjpeg_component>& components,
                       std::string& message) {
    jpeg_decompress_struct cinfo;
    error_trap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = on_error;
    trap.manager.emit_message = on_message;
    if (setjmp(trap.jump)) {
        take_libjpeg_failure(cinfo, message);
        return false;
    }
    read_all_coefficients(cinfo, jpeg, components);
    return true;
}

std::vector<marker_place> find_markers(const std::vector<uint8_t>& jpeg) {
    std::vector<marker_place> places;
    // Looks at byte pairs without following segment lengths, so a matching pair inside a segment's
    // contents is listed too. In FF FF D8 the first pair is passed over and the marker is reported
    // at offset 1. Writing the bound as i + 1 avoids an underflow for empty input.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && jpeg[i + 1] != 0xFF) {
            places.push_back(marker_place{i, jpeg[i + 1]});
            ++i;
        }
    }
    return places;
}
