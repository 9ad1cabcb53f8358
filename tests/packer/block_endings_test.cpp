// How a sequential block's coding ends: hand-coded blocks with short codes,
// so that a look-up step reads a value with an end of block or a second
// value, around ZRL symbols, position 63 and runs past the block. Each file
// is two blocks of a greyscale picture: the block under test, then a block
// of a DC difference 0 and an end of block, so that a block that reads too
// few or too many bits shows in the second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_checks.h"
#include "jpeg_fixtures.h"
#include "jpeg_segments.h"
#include "packer/rebuild_proof.h"
#include "test_context.h"

namespace {

// The AC table: end of block 00, (0,1) 01, ZRL 100, (13,1) 101, the
// non-standard end of block (1,0) 1100. The DC table codes a difference of
// 0 as the bit 0.
struct ac_code {
    uint8_t symbol;
    const char* code;
};
constexpr ac_code ac_codes[] = {{0x00, "00"}, {0x01, "01"}, {0xF0, "100"}, {0xD1, "101"}, {0x10, "1100"}};

// A block's symbols after its DC difference, written as "eob", "zrl", "+1" or
// "-1" for (0,1), "r+1" or "r-1" for (13,1), "odd" for (1,0).
std::string block_bits(const std::vector<std::string>& symbols) {
    std::string bits = "0";  // DC difference 0
    for (const std::string& s : symbols) {
        if (s == "eob") bits += "00";
        if (s == "zrl") bits += "100";
        if (s == "+1" || s == "-1") bits += std::string("01") + (s[0] == '+' ? "1" : "0");
        if (s == "r+1" || s == "r-1") bits += std::string("101") + (s[1] == '+' ? "1" : "0");
        if (s == "odd") bits += "1100";
    }
    return bits;
}

// The picture's entropy-coded bytes: 1-bits pad the last byte, a 0xFF gets
// its stuffed 0x00.
bytes coded_bytes(const std::string& bits) {
    std::string padded = bits + std::string((8 - bits.size() % 8) % 8, '1');
    bytes out;
    for (size_t i = 0; i < padded.size(); i += 8) {
        uint8_t byte = uint8_t(std::stoi(padded.substr(i, 8), nullptr, 2));
        out.push_back(byte);
        if (byte == 0xFF) out.push_back(0x00);
    }
    return out;
}

bytes two_block_file(const std::vector<std::string>& first_block) {
    bytes ac_symbols;
    std::vector<uint8_t> ac_counts(16, 0);
    for (const ac_code& code : ac_codes) {
        ac_symbols.push_back(code.symbol);
        ++ac_counts[std::string(code.code).size() - 1];
    }
    std::vector<uint8_t> dc_counts(16, 0);
    dc_counts[0] = 1;
    bytes tables = dht(dht_table(0, 0, dc_counts, {0x00}) + dht_table(1, 0, ac_counts, ac_symbols));
    std::string bits = block_bits(first_block) + block_bits({"eob"});
    return bytes{0xFF, 0xD8} + dqt(dqt_table(0)) + sof(0xC0, 16, 8, {{1, 1, 1, 0}}) + tables + sos({{1, 0x00}}) +
           coded_bytes(bits) + bytes{0xFF, 0xD9};
}

struct ending_case {
    const char* name;
    std::vector<std::string> symbols;
    const char* words;  // what the packer's reason says; "" for a plain container
};

std::vector<ending_case> ending_cases() {
    return {
        {"two values and an end of block in one step", {"+1", "-1", "eob"}, ""},
        {"a value, then an end of block", {"+1", "eob"}, ""},
        {"an end of block right after a ZRL", {"zrl", "eob"}, "runs of zeros (ZRL)"},
        {"a value after a ZRL, then an end of block", {"zrl", "+1", "eob"}, ""},
        {"a ZRL up to position 63, then an end of block",
         {"zrl", "zrl", "r+1", "zrl", "eob"},
         "runs of zeros (ZRL)"},
        {"a ZRL past the end of the block", {"zrl", "zrl", "zrl", "zrl"}, "runs of zeros (ZRL)"},
        {"a value at position 63 in the second half of a step", {"zrl", "zrl", "zrl", "r+1", "-1"}, ""},
        // (13,1) twice ends at 60; two (0,1) at 61 and 62; the value at 63
        // starts a step whose other bits are the next block's.
        {"a value at position 63 first in a step", {"zrl", "zrl", "r+1", "r-1", "+1", "-1", "+1"}, ""},
        {"a non-standard end of block", {"+1", "odd"}, "non-standard end-of-block"},
        {"a run past the block in the second half of a step",
         {"zrl", "zrl", "zrl", "r+1", "r+1"},
         "goes past the end of a block"},
        {"a run past the block first in a step", {"zrl", "zrl", "zrl", "+1", "+1", "r+1"},
         "goes past the end of a block"},
    };
}

TEST(packer_block_endings, each_ending_packs_as_its_coding_says) {
    for (const ending_case& c : ending_cases()) {
        bytes jpeg = two_block_file(c.symbols);
        size_t size = 0;
        pack_report report;
        ASSERT_TRUE(pack_and_prove(test_conversion(), test_packing_storage(), jpeg.data(), jpeg.size(), size, report)) << c.name << ": " << report.message;
        std::string reason = report.message;
        if (*c.words) {
            EXPECT_NE(reason.find(c.words), std::string::npos)
                << c.name << ": the reason \"" << reason << "\" does not say \"" << c.words << "\"";
            continue;
        }
        EXPECT_EQ(report.problem, problem_none) << c.name << ": " << reason;
        std::vector<libjpeg_component> lib;
        std::string message;
        ASSERT_TRUE(read_with_libjpeg(jpeg, lib, message)) << c.name << ": " << message;
        expect_coefficients_equal(bytes(test_packing_storage().data, test_packing_storage().data + size), lib, c.name);
    }
}

}  // namespace
