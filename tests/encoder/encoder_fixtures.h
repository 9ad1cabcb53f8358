// Small builders shared by the encoder tests: bit strings, a readable
// Huffman table, an image set up by hand with coefficient arrays the test
// fills, and the coded scans read back out of the written file.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "image/image_state.h"
#include "image/jpeg_output.h"
#include "encoder/bit_sink.h"

// One field of a bit string: the low `count` bits of value.
struct field {
    uint32_t value;
    int count;
};

inline std::string bits(std::initializer_list<field> fields) {
    std::string out;
    for (const field& f : fields) {
        for (int i = f.count - 1; i >= 0; --i) out += ((f.value >> i) & 1) ? '1' : '0';
    }
    return out;
}

inline std::string bits_of_bytes(const uint8_t* data, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += bits({{data[i], 8}});
    return out;
}

// Stuffed bytes with the zero byte after each 0xFF taken out.
std::vector<uint8_t> unstuffed(const uint8_t* data, size_t count);

// A sink over its own buffer, with an output record over the same buffer
// for the encoders that ask for room (it is large enough never to grow);
// what was put, as a bit string.
struct test_sink {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 22);
    jpeg_output output{buffer.data(), buffer.data() + buffer.size(), buffer.data(), buffer.size(), 0, nullptr, 0, 0};
    bit_sink sink = start_bit_sink(buffer.data());
    // Everything put, the bits not yet written included, stuffing taken out
    // (the written bytes are stuffed first).
    std::string put();
};

// A table in which every symbol is its own 8-bit code, so a bit string
// reads as symbol bytes followed by extra bits.
inline huffman_encode_table identity_table(uint16_t max_eob_run = 32767) {
    huffman_encode_table table{};
    for (int s = 0; s < 256; ++s) {
        table.code[s] = uint16_t(s);
        table.code_length[s] = 8;
    }
    table.max_eob_run = max_eob_run;
    return table;
}

// A block of 64 values given as (position, value) pairs; the rest are 0.
inline std::vector<int16_t> block_of(std::initializer_list<std::pair<int, int>> values) {
    std::vector<int16_t> block(64, 0);
    for (auto [pos, value] : values) block[pos] = int16_t(value);
    return block;
}

// Sampling factors (h, v) of one frame component.
struct sampling {
    int h;
    int v;
};

// Resets the image and gives it a frame of the given size and components
// (ids 1, 2, ...), its block geometry, coefficient arrays of zeros held by
// the fixture, the identity table as DC and AC table 0, and a header of the
// given segments.
void set_up_image(int width, int height, const std::vector<sampling>& components, int coding_type,
                  const std::vector<uint8_t>& header);

// Sets value k of block `pos` of component c in the fixture's arrays.
void set_coefficient(int c, int k, int pos, int value);

// A start-of-scan segment over the given frame components (ids), with all
// tables 0.
std::vector<uint8_t> sos_segment(const std::vector<int>& component_ids, int ss = 0, int se = 63, int ah = 0,
                                 int al = 0);

// One scan as the file holds it: its restart intervals (entropy-coded data
// without stuffing, as bit strings), the numbers of the restart markers
// between and after them.
struct coded_scan {
    std::vector<std::string> intervals;
    std::vector<int> markers;  // 0 to 7, in the order written
};

// Writes the image's JPEG file and reads its scans back. False (with the
// conversion's error in image) when the writer fails.
bool write_and_read_scans(std::vector<coded_scan>& scans);
