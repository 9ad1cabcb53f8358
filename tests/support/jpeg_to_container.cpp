// Test-only container maker on libjpeg-turbo; see jpeg_to_container.h.
#include "jpeg_to_container.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace {

// Natural (row-major) index of the coefficient at each zigzag position.
constexpr int zigzag_to_natural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Rounds up for a >= 0 and b > 0: ceil_div(17, 8) is 24 / 8 = 3.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// Frame header facts and the block grids derived from them.
struct frame_geometry {
    int width;
    int height;
    int count;
    // These arrays are indexed by the component's position in the frame header, not by its id. The
    // count is a single byte, so 256 entries always suffice.
    int id[256];
    int h[256];
    int v[256];
    int h_max;
    int v_max;
    int mcus_per_row;
    int mcu_rows;
};

// The grid filled up to whole MCUs, which is what the container stores. With width 17, h = 2 and
// h_max = 2 there are 2 MCUs per row and so 4 columns.
int padded_columns(const frame_geometry& f, int c) { return f.h[c] * f.mcus_per_row; }
int padded_rows(const frame_geometry& f, int c) { return f.v[c] * f.mcu_rows; }
// The blocks that hold picture samples, which is what a scan of a single component codes. In the
// example above that is ceil(34 / 16) = 3 columns instead of 4.
int used_columns(const frame_geometry& f, int c) { return ceil_div(f.h[c] * f.width, 8 * f.h_max); }
int used_rows(const frame_geometry& f, int c) { return ceil_div(f.v[c] * f.height, 8 * f.v_max); }

// 0xC4 (DHT), 0xC8 (reserved) and 0xCC (DAC) lie in the same range but are not frame headers.
bool is_sof(int m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Big-endian, as in JPEG segments. The caller must have checked that pos + 1 is inside the data.
int read_be16(const std::vector<uint8_t>& d, size_t pos) { return d[pos] * 256 + d[pos + 1]; }

// `pos` is the offset of the marker's 0xFF and `length` the segment's own length field. The caller
// has already checked that the segment lies within `d`; the checks here make sure that the fields
// read lie within the segment.
bool parse_frame(const std::vector<uint8_t>& d, size_t pos, size_t length, frame_geometry& f) {
    // 8 is the length field (2), precision (1), height (2), width (2) and component count (1);
    // each component adds 3 more.
    if (length < 8) return false;
    f.height = read_be16(d, pos + 5);
    f.width = read_be16(d, pos + 7);
    f.count = d[pos + 9];
    if (length < 8 + 3 * static_cast<size_t>(f.count)) return false;
    f.h_max = 0;
    f.v_max = 0;
    for (int c = 0; c < f.count; c++) {
        f.id[c] = d[pos + 10 + 3 * c];
        f.h[c] = d[pos + 11 + 3 * c] >> 4;
        f.v[c] = d[pos + 11 + 3 * c] & 15;
        if (f.h[c] > f.h_max) f.h_max = f.h[c];
        if (f.v[c] > f.v_max) f.v_max = f.v[c];
    }
    // A maximum of 0 would make the divisions below divide by 0.
    if (f.count == 0 || f.h_max == 0 || f.v_max == 0) return false;
    // One MCU covers 8 * h_max by 8 * v_max samples. A height of 0 passes and gives 0 MCU rows,
    // hence no blocks.
    f.mcus_per_row = ceil_div(f.width, 8 * f.h_max);
    f.mcu_rows = ceil_div(f.height, 8 * f.v_max);
    return true;
}

std::string hex_offset(size_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zX", offset);
    return text;
}

// Walks the entropy-coded data of the scan that starts at `pos`: returns the
// offset of the marker that ends it (or the file's end), counting the restart
// markers and noting anything a container cannot carry.
size_t walk_scan_data(const std::vector<uint8_t>& d, size_t pos, scan_layout& scan, jpeg_layout& layout) {
    size_t q = pos;
    bool numbering_noted = false;
    bool fill_noted = false;
    while (q < d.size()) {
        if (d[q] != 0xFF) {
            q++;
            continue;
        }
        // A lone 0xFF as the last byte cannot be classified; it is reported like data without an
        // ending marker.
        if (q + 1 >= d.size()) break;
        int next = d[q + 1];
        // 0xFF 0x00 is a stuffed data byte, not a marker.
        if (next == 0x00) {
            q += 2;
        } else if (next >= 0xD0 && next <= 0xD7) {
            // Restart markers cycle through 0xD0 to 0xD7, so the ninth (count 8) must be 0xD0
            // again. One missing marker would put all later ones out of step, so a scan gets at
            // most one such note.
            if (next != 0xD0 + scan.restart_markers % 8 && !numbering_noted) {
                layout.problems.push_back("restart marker out of sequence at " + hex_offset(q));
                numbering_noted = true;
            }
            scan.restart_markers++;
            q += 2;
        } else if (next == 0xFF) {
            if (!fill_noted) {
                layout.problems.push_back("fill bytes 0xFF before a marker at " + hex_offset(q));
                fill_noted = true;
            }
            // Steps over one byte only, because the second 0xFF may itself begin the marker.
            q++;
        } else {
            // Points at the 0xFF of the ending marker, so walk_jpeg can go on from there.
            return q;
        }
    }
    layout.problems.push_back("scan data runs to the end of the file");
    return d.size();
}

// Walks the file's marker segments: collects the header (every segment
// between SOI and EOI, entropy-coded data and restart markers left out), the
// scans with their restart markers, and the bytes after EOI.
bool walk_jpeg(const std::vector<uint8_t>& d, jpeg_layout& layout, frame_geometry& frame,
               std::vector<uint8_t>& header, std::vector<uint8_t>& trailing, std::string& message) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        message = "no start-of-image marker";
        return false;
    }
    bool have_frame = false;
    int restart_interval = 0;
    size_t pos = 2;
    while (pos < d.size()) {
        if (d[pos] != 0xFF) {
            // Stray bytes are noted and skipped. They do not enter the header, so the container
            // does not reproduce them.
            size_t start = pos;
            while (pos < d.size() && d[pos] != 0xFF) pos++;
            layout.problems.push_back(std::to_string(pos - start) + " bytes between segments at " +
                                      hex_offset(start));
            continue;
        }
        if (pos + 1 >= d.size()) {
            layout.problems.push_back("file ends inside a marker");
            break;
        }
        int marker = d[pos + 1];
        if (marker == 0xFF) {
            layout.problems.push_back("fill byte 0xFF before a marker at " + hex_offset(pos));
            pos++;
            continue;
        }
        if (marker == 0xD9) {
            layout.has_eoi = true;
            layout.eoi_offset = pos;
            // Whatever follows the first EOI is kept as raw bytes and not parsed, even if it holds
            // another image.
            trailing.assign(d.begin() + static_cast<std::ptrdiff_t>(pos) + 2, d.end());
            if (!have_frame) {
                message = "no frame header";
                return false;
            }
            return true;
        }
        // These codes have no length field; reading one would take unrelated bytes for a size.
        // They are left out of the header.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0x00 || marker == 0xD8) {
            layout.problems.push_back("marker without length outside a scan at " + hex_offset(pos));
            pos += 2;
            continue;
        }
        // Marker and length need 4 bytes. Breaking out is not fatal in itself: the walk still
        // succeeds if a frame header was found earlier.
        if (pos + 4 > d.size()) {
            layout.problems.push_back("file ends inside a segment header");
            break;
        }
        size_t length = static_cast<size_t>(read_be16(d, pos + 2));
        // The length includes its own two bytes, so less than 2 is impossible. After this check,
        // reads within `length` stay inside the file.
        if (length < 2 || pos + 2 + length > d.size()) {
            layout.problems.push_back("segment at " + hex_offset(pos) + " runs past the end of the file");
            break;
        }
        // Copies the marker, length and contents. For SOS this is just the scan header, since
        // `next` later jumps over the entropy-coded data.
        header.insert(header.end(), d.begin() + static_cast<std::ptrdiff_t>(pos),
                      d.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
        if (is_sof(marker)) {
            // Walking continues, and the later header replaces the geometry and the layout fields
            // of the first.
            if (have_frame) layout.problems.push_back("second frame header at " + hex_offset(pos));
            if (!parse_frame(d, pos, length, frame)) {
                message = "unusable frame header";
                return false;
            }
            have_frame = true;
            layout.sof_marker = marker;
            layout.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            layout.width = frame.width;
            layout.height = frame.height;
            layout.component_count = frame.count;
            if (frame.height == 0) layout.problems.push_back("frame height 0 (height given by DNL)");
        }
        // The interval applies to the following scans until another DRI changes it, so each scan
        // records the value in force.
        if (marker == 0xDD && length >= 4) restart_interval = read_be16(d, pos + 4);
        size_t next = pos + 2 + length;
        if (marker == 0xDA) {
            if (!have_frame) {
                message = "scan before the frame header";
                return false;
            }
            scan_layout scan{};
            scan.sos_offset = pos;
            scan.component_count = length >= 3 ? d[pos + 4] : 0;
            // The three scan parameters follow two bytes per component. With 3 components they
            // start at pos + 11, and the segment length must be at least 12.
            size_t params = pos + 5 + 2 * static_cast<size_t>(scan.component_count);
            if (length < 6 + 2 * static_cast<size_t>(scan.component_count)) {
                message = "short scan header";
                return false;
            }
            // Stays -1 when the scan names an id that the frame lacks; `units` is then left at 0
            // for a single-component scan.
            scan.first_component = -1;
            if (scan.component_count > 0) {
                for (int c = 0; c < frame.count; c++) {
                    if (frame.id[c] == d[pos + 5]) {
                        scan.first_component = c;
                        break;
                    }
                }
            }
            scan.spectral_start = d[params];
            scan.spectral_end = d[params + 1];
            // One byte holds both values: high in the upper four bits, low in the lower four.
            scan.approx_high = d[params + 2] >> 4;
            scan.approx_low = d[params + 2] & 15;
            scan.restart_interval = restart_interval;
            if (scan.component_count > 1) {
                // Restart intervals count MCUs. In an interleaved scan these are the frame's MCUs;
                // in a scan of one component each block is an MCU, without the padding. For a 17 x
                // 16 frame with 2 x 2 luma and 1 x 1 chroma, that is 2 units for all components
                // together but 3 * 2 = 6 for luma alone.
                scan.units = frame.mcus_per_row * frame.mcu_rows;
            } else if (scan.first_component >= 0) {
                scan.units = used_columns(frame, scan.first_component) * used_rows(frame, scan.first_component);
            }
            scan.data_begin = next;
            scan.data_end = walk_scan_data(d, next, scan, layout);
            // Restart markers stand between intervals, with none needed after the last: 6 units at
            // an interval of 4 make 2 intervals and 1 separating marker.
            int separating = restart_interval > 0 && scan.units > 0 ? ceil_div(scan.units, restart_interval) - 1 : 0;
            if (scan.restart_markers < separating) {
                layout.problems.push_back("scan " + std::to_string(layout.scans.size() + 1) + " has " +
                                          std::to_string(scan.restart_markers) + " restart markers, " +
                                          std::to_string(separating) + " expected");
            } else {
                // Markers beyond the separating ones are counted as extra: 3 found with 1 needed
                // gives 2. The container has one byte per scan for this, hence the limit of 255.
                scan.extra_restart_markers = scan.restart_markers - separating;
                if (scan.extra_restart_markers > 255) {
                    layout.problems.push_back("more than 255 extra restart markers after scan " +
                                              std::to_string(layout.scans.size() + 1));
                }
            }
            layout.scans.push_back(scan);
            // Resumes at the marker that ended the scan data, which may be a table, another SOS or
            // EOI.
            next = scan.data_end;
        }
        pos = next;
    }
    // Reached when the data runs out or a segment is cut off. That is a problem to report, not a
    // failure, as long as a frame header was seen.
    layout.problems.push_back("no end-of-image marker");
    if (!have_frame) {
        message = "no frame header";
        return false;
    }
    return true;
}

// libjpeg error handling: errors jump back to read_coefficients, warnings are
// collected.
struct error_handler {
    // Must stay the first member, because the callbacks cast the manager's address back to
    // error_handler.
    jpeg_error_mgr manager;
    jmp_buf jump;
    // Points at the caller's vector, so warnings gathered before an error remain available after
    // the jump.
    std::vector<std::string>* warnings;
};

void on_error(j_common_ptr cinfo) {
    error_handler* handler = reinterpret_cast<error_handler*>(cinfo->err);
    longjmp(handler->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages.
    if (level >= 0) return;  // trace messages
    error_handler* handler = reinterpret_cast<error_handler*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    handler->warnings->push_back(text);
}

// Everything after the set-up that libjpeg may jump out of, in a function of
// its own: the function that calls setjmp then changes no variable that the
// jump could clobber.
__attribute__((noinline)) bool decode_coefficients(jpeg_decompress_struct& cinfo, const std::vector<uint8_t>& jpeg,
                                                   const frame_geometry& frame,
                                                   std::vector<std::vector<int16_t>>& coefficients,
                                                   std::string& message) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    // walk_jpeg and libjpeg parse the file independently. The copy below uses the walker's grid to
    // index libjpeg's arrays, so both must agree on size, component count and sampling.
    bool same_frame = static_cast<int>(cinfo.image_width) == frame.width &&
                      static_cast<int>(cinfo.image_height) == frame.height &&
                      cinfo.num_components == frame.count;
    // Testing same_frame in the condition keeps the loop from reading comp_info entries that do
    // not exist when the counts differ.
    for (int c = 0; same_frame && c < frame.count; c++) {
        same_frame = cinfo.comp_info[c].h_samp_factor == frame.h[c] && cinfo.comp_info[c].v_samp_factor == frame.v[c];
    }
    if (!same_frame) {
        jpeg_destroy_decompress(&cinfo);
        message = "libjpeg read a different frame header";
        return false;
    }
    coefficients.resize(static_cast<size_t>(frame.count));
    for (int c = 0; c < frame.count; c++) {
        jpeg_component_info& info = cinfo.comp_info[c];
        int columns = padded_columns(frame, c);
        int rows = padded_rows(frame, c);
        size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        std::vector<int16_t>& out = coefficients[static_cast<size_t>(c)];
        // Starting from 0 gives a defined value to blocks that the copy does not reach.
        out.assign(64 * n, 0);
        // libjpeg's array for a component is its block grid rounded up to whole
        // sampling factors.
        int lib_columns = ceil_div(static_cast<int>(info.width_in_blocks), info.h_samp_factor) * info.h_samp_factor;
        int lib_rows = ceil_div(static_cast<int>(info.height_in_blocks), info.v_samp_factor) * info.v_samp_factor;
        // Taking the smaller of the two grids keeps reads inside libjpeg's array and writes inside
        // `out`.
        int copy_columns = columns < lib_columns ? columns : lib_columns;
        int copy_rows = rows < lib_rows ? rows : lib_rows;
        for (int row = 0; row < copy_rows; row++) {
            JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                                 static_cast<JDIMENSION>(row), 1, FALSE);
            for (int column = 0; column < copy_columns; column++) {
                size_t b = static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
                for (int k = 0; k < 64; k++) {
                    // All blocks' values for one zigzag position lie together. With n = 6 blocks,
                    // position 2 of block 3 goes to 2 * 6 + 3 = 15 and comes from natural index 8.
                    out[static_cast<size_t>(k) * n + b] = blocks[0][column][zigzag_to_natural[k]];
                }
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}


// libjpeg's message after it failed, and its object released.
__attribute__((noinline)) void take_libjpeg_failure(jpeg_decompress_struct& cinfo, std::string& message) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
    jpeg_destroy_decompress(&cinfo);
    message = std::string("libjpeg: ") + text;
}

// Decodes every block with libjpeg and stores its coefficients in container
// order: per component, 64 arrays (zigzag position k) of one value per block
// of the padded grid. Blocks that libjpeg holds no array entry for stay 0.
bool read_coefficients(const std::vector<uint8_t>& jpeg, const frame_geometry& frame,
                       std::vector<std::vector<int16_t>>& coefficients, std::vector<std::string>& warnings,
                       std::string& message) {
    jpeg_decompress_struct cinfo;
    error_handler handler;
    // The error manager has to be in place before jpeg_create_decompress, which may already report
    // errors through it.
    cinfo.err = jpeg_std_error(&handler.manager);
    handler.manager.error_exit = on_error;
    handler.manager.emit_message = on_message;
    handler.warnings = &warnings;
    // Set here and not in decode_coefficients, because the jump needs a function that is still
    // active. It returns 0 at first and 1 after on_error.
    if (setjmp(handler.jump)) {
        take_libjpeg_failure(cinfo, message);
        return false;
    }
    // Can also be false without a libjpeg error, when the frame headers disagree.
    return decode_coefficients(cinfo, jpeg, frame, coefficients, message);
}

// Writes exactly three letters, without a terminator.
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 3); }

// Little-endian, low 32 bits: 258 is written as 02 01 00 00.
void put_u32(std::vector<uint8_t>& out, size_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// The walk comes first because its frame gives the grid for everything after it. Parts are then
// appended in a fixed order: HDR, one CMP per component, PAD, and FRS and GRB when there is
// something to store. `ok` stays false for an unusable header or an oversized frame. A decoding
// failure still ends with `ok` true, but with `decoded` false and the reason in `message`.
container_result jpeg_to_container(const std::vector<uint8_t>& jpeg, const container_options& options) {
    container_result result{};
    frame_geometry frame{};
    std::vector<uint8_t> header;
    std::vector<uint8_t> trailing;
    if (!walk_jpeg(jpeg, result.layout, frame, header, trailing, result.message)) return result;
    // The converter holds a whole container in a buffer of 128 MiB: a larger
    // frame cannot be converted, and its arrays are not even made here.
    double coefficient_bytes = 0;
    for (int c = 0; c < frame.count; c++) {
        // 128 is 64 coefficients of 2 bytes. Working in double keeps large frames from overflowing
        // int: three unsubsampled 4096 x 4096 components need 100663296 bytes, which fits.
        coefficient_bytes += 128.0 * padded_columns(frame, c) * padded_rows(frame, c);
    }
    if (coefficient_bytes + static_cast<double>(header.size() + trailing.size()) > 134217728.0) {
        result.message = "frame too large for a container";
        return result;
    }
    std::vector<std::vector<int16_t>> coefficients;
    result.decoded = read_coefficients(jpeg, frame, coefficients, result.decoder_warnings, result.message);
    if (!result.decoded) {
        // The header alone still makes a container, with every coefficient 0.
        coefficients.assign(static_cast<size_t>(frame.count), {});
        // Rebuilds the arrays at full size, as a failed decode may have left them empty.
        for (int c = 0; c < frame.count; c++) {
            size_t n = static_cast<size_t>(padded_columns(frame, c)) * static_cast<size_t>(padded_rows(frame, c));
            coefficients[static_cast<size_t>(c)].assign(64 * n, 0);
        }
    }

    std::vector<uint8_t>& out = result.container;
    out.push_back('T');  // signature: never examined
    out.push_back('C');
    out.push_back(24);   // format version
    put_tag(out, "HDR");
    put_u32(out, header.size());
    out.insert(out.end(), header.begin(), header.end());
    for (int c = 0; c < frame.count; c++) {
        put_tag(out, "CMP");
        out.push_back(static_cast<uint8_t>(c));
        // CMP has no length field; its data is 128 bytes per padded block. Each value is written
        // low byte first in two's complement, so -2 becomes FE FF.
        for (int16_t value : coefficients[static_cast<size_t>(c)]) {
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
        }
    }
    put_tag(out, "PAD");
    out.push_back(options.padding_bit);
    bool any_extra = false;
    // A single scan with extra markers is enough to need the block, which then has one byte for
    // each scan, zeros included, in file order.
    for (const scan_layout& scan : result.layout.scans) any_extra = any_extra || scan.extra_restart_markers > 0;
    if (any_extra) {
        put_tag(out, "FRS");
        put_u32(out, result.layout.scans.size());
        for (const scan_layout& scan : result.layout.scans) {
            // Keeps the byte from wrapping around; walk_jpeg has already noted such a scan as a
            // problem.
            int extra = scan.extra_restart_markers > 255 ? 255 : scan.extra_restart_markers;
            out.push_back(static_cast<uint8_t>(extra));
        }
    }
    if (!trailing.empty()) {
        put_tag(out, "GRB");
        put_u32(out, trailing.size());
        out.insert(out.end(), trailing.begin(), trailing.end());
    }
    result.ok = true;
    return result;
}

// Turns a file offset, such as that of a mismatch, into a description. A scan covers its SOS
// marker up to, but not including, the marker that ends its data.
std::string describe_offset(const jpeg_layout& layout, size_t offset) {
    for (size_t i = 0; i < layout.scans.size(); i++) {
        const scan_layout& s = layout.scans[i];
        if (offset < s.sos_offset) continue;
        if (offset >= s.data_end) continue;
        std::string where = offset < s.data_begin ? "scan header of scan " : "entropy-coded data of scan ";
        char text[160];
        std::snprintf(text, sizeof text, "%zu of %zu (Ns=%d, first component %d, Ss=%d Se=%d Ah=%d Al=%d, restart %d)",
                      i + 1, layout.scans.size(), s.component_count, s.first_component, s.spectral_start,
                      s.spectral_end, s.approx_high, s.approx_low, s.restart_interval);
        return where + text + ", " + std::to_string(offset - s.data_begin) + " bytes into the data";
    }
    // Tested after the scans; offsets in tables between two scans fall through to the last line.
    if (layout.has_eoi && offset >= layout.eoi_offset) return "end-of-image marker or the bytes after it";
    return "marker segments outside the scans";
}

// Replaces `contents`. An empty file that opens gives true with no bytes, so false points to an
// opening or reading error. Binary mode prevents newline translation from altering the data.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}
