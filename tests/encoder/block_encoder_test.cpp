// The three block encoders on hand-made blocks, with a table in which every
// symbol is its own 8-bit code: expected strings read as symbols and bits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image/jpeg_output.h"
#include "encoder/block_encoders.h"
#include "encoder/entropy_coding.h"
#include "encoder_fixtures.h"

namespace {

// Bundles everything an encoder call changes: the output sink, the coder state that keeps a fault,
// and the correction bits held back for an end-of-band run. Each test makes its own, so no run,
// bit or fault carries over, and the destructor frees the coder state even when an assertion
// leaves the test early. Pass it by reference: a copy would free the same state a second time.
struct writers {
    test_sink bits;
    block_coder_state coder{};
    correction_bits correction{};
    ~writers() { free_block_coder_state(coder); }
    // Shifts the characters in first to last, so the first one ends up as the highest held bit:
    // "101" gives partial 5 with a count of 3. Only the partial word is filled, so the string must
    // fit in 64 bits and the correction bits must still be empty.
    void set_pending(const std::string& pending) {
        for (char bit : pending) correction.partial = correction.partial << 1 | uint64_t(bit - '0');
        correction.partial_count = int32_t(pending.size());
    }
    // The inverse of set_pending: reads from the highest held bit down, giving the oldest bit
    // first. Full words counted in word_count are not included, so it suits only cases with few
    // pending bits.
    std::string pending() const {
        std::string out;
        for (int i = correction.partial_count - 1; i >= 0; --i) out += char('0' + ((correction.partial >> i) & 1));
        return out;
    }
};

// A table prepared for coding, as the scan driver prepares it.
coding_table coding(const huffman_encode_table& table, bool dc = false) {
    // The result is a temporary in the calls below; it lives until the end of the full expression,
    // which covers the whole encoder call.
    coding_table prepared;
    make_coding_table(table, dc, prepared);
    return prepared;
}

// The non-zero positions of the band ss .. se, as the scan driver gives them.
uint64_t band_mask(const int16_t* block, int32_t ss, int32_t se) {
    // The upper bound of position_range is exclusive, hence se + 1. With band 6 .. 10, a value at
    // position 1 is masked out and one at position 10 is kept.
    return nonzero_mask(block) & position_range(ss, se + 1);
}

struct sequential_case {
    // Becomes part of the googletest test name, so it may hold only letters, digits and
    // underscores and must be unique within its suite.
    const char* name;
    std::vector<int16_t> block;
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failing case would be shown as raw bytes.
void PrintTo(const sequential_case& c, std::ostream* os) { *os << c.name; }

class sequential_block : public testing::TestWithParam<sequential_case> {};

TEST_P(sequential_block, writes_expected_codes) {
    huffman_encode_table table = identity_table();
    writers w;
    const int16_t* block = GetParam().block.data();
    // The DC difference is an argument of its own. Passing block[0] stands for a previous DC value
    // of zero, so the case's DC value is coded as it is.
    encode_block_sequential(w.bits.sink, w.coder, coding(table, true), coding(table), block[0], block, nonzero_mask(block));
    EXPECT_EQ(w.bits.put(), GetParam().expected);
}

// An AC symbol is the zero run << 4 | bit size, and a negative value's extra bits are value +
// 2^size - 1. For -300 at position 19 after a value at 1, 17 zeros give 0xF0 for sixteen, then run
// 1 and size 9 (0x19), then 511 - 300 = 211 in 9 bits. A block whose last position is non-zero
// gets no closing 0x00.
INSTANTIATE_TEST_SUITE_P(
    cases, sequential_block,
    testing::Values(
        sequential_case{"all_zero", block_of({}), bits({{0x00, 8}, {0x00, 8}})},
        sequential_case{"only_last_position_gives_three_zrl_and_no_eob", block_of({{63, 1}}),
                        bits({{0x00, 8}, {0xF0, 8}, {0xF0, 8}, {0xF0, 8}, {0xE1, 8}, {1, 1}})},
        sequential_case{"sixteen_zeros_then_one", block_of({{17, 1}}),
                        bits({{0x00, 8}, {0xF0, 8}, {0x01, 8}, {1, 1}, {0x00, 8}})},
        sequential_case{"categories_and_extra_bits", block_of({{1, -1}, {2, -3}, {3, 3}, {4, -4}}),
                        bits({{0x00, 8}, {0x01, 8}, {0, 1}, {0x02, 8}, {0b00, 2}, {0x02, 8},
                              {0b11, 2}, {0x03, 8}, {0b011, 3}, {0x00, 8}})},
        sequential_case{"dc_minus_2048", block_of({{0, -2048}}),
                        bits({{0x0C, 8}, {0x7FF, 12}, {0x00, 8}})},
        sequential_case{"run_of_five_then_largest_value", block_of({{6, 32767}}),
                        bits({{0x00, 8}, {0x5F, 8}, {0x7FFF, 15}, {0x00, 8}})},
        // Values at the edges of the one-look-up range, and beyond it, next
        // to each other in every order.
        sequential_case{"small_value_edges", block_of({{1, 63}, {2, -64}, {3, 64}, {4, -65}, {5, 1}, {6, -63}}),
                        bits({{0x00, 8}, {0x06, 8}, {0b111111, 6}, {0x07, 8}, {0b0111111, 7}, {0x07, 8},
                              {0b1000000, 7}, {0x07, 8}, {0b0111110, 7}, {0x01, 8}, {1, 1}, {0x06, 8},
                              {0b000000, 6}, {0x00, 8}})},
        sequential_case{"large_value_between_small_ones_after_long_runs",
                        block_of({{1, 2}, {19, -300}, {20, -2}, {40, 5}, {63, -1}}),
                        bits({{0x00, 8}, {0x02, 8}, {0b10, 2}, {0xF0, 8}, {0x19, 8}, {0b011010011, 9},
                              {0x02, 8}, {0b01, 2}, {0xF0, 8}, {0x33, 8}, {0b101, 3}, {0xF0, 8}, {0x61, 8},
                              {0, 1}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Progressive AC first scans: band ss..se, an end-of-band run pending before
// the block and the run left after it.
struct ac_first_case {
    const char* name;
    int ss, se;
    // The longest end-of-band run the table can express; a run that reaches it must be written at
    // once.
    uint16_t max_eob_run;
    // Counted in blocks whose end-of-band is still unwritten, not in coefficients.
    int32_t run_before;
    std::vector<int16_t> block;
    std::string expected;
    int32_t run_after;
};

void PrintTo(const ac_first_case& c, std::ostream* os) { *os << c.name; }

class ac_first_block : public testing::TestWithParam<ac_first_case> {};

TEST_P(ac_first_block, writes_expected_codes) {
    const ac_first_case& c = GetParam();
    huffman_encode_table table = identity_table(c.max_eob_run);
    writers w;
    // The encoder both reads and updates the run, so a local copy is needed: the parameter is
    // const and its run_after is compared later.
    int32_t run = c.run_before;
    // The same table goes in twice, plain and prepared for coding; both must come from one source
    // or the codes would disagree.
    encode_ac_first(w.bits.sink, w.coder, table, coding(table), c.block.data(), band_mask(c.block.data(), c.ss, c.se), run,
                    c.ss, c.se);
    EXPECT_EQ(w.bits.put(), c.expected);
    EXPECT_EQ(run, c.run_after);
}

// A run of n is written as symbol floor(log2 n) << 4 and the remainder in that many bits: 5 is
// 0x20 with 01, since 4 + 1 = 5. With limit 15, a run of 14 plus one zero block is 0x30 with 111,
// since 8 + 7 = 15, and leaves 0. Zeros after the last value in the band start a new run of 1.
INSTANTIATE_TEST_SUITE_P(
    cases, ac_first_block,
    testing::Values(
        ac_first_case{"zero_band_adds_to_run", 1, 63, 32767, 0, block_of({}), "", 1},
        ac_first_case{"value_at_band_end_counts_no_run", 1, 5, 32767, 0, block_of({{5, 2}}),
                      bits({{0x42, 8}, {0b10, 2}}), 0},
        ac_first_case{"pending_five_written_before_codes", 1, 2, 32767, 5, block_of({{1, 1}}),
                      bits({{0x20, 8}, {0b01, 2}, {0x01, 8}, {1, 1}}), 1},
        ac_first_case{"pending_one_is_eob0", 1, 1, 32767, 1, block_of({{1, -1}}),
                      bits({{0x00, 8}, {0x01, 8}, {0, 1}}), 0},
        ac_first_case{"run_reaching_table_limit_is_written_at_once", 1, 63, 15, 14, block_of({}),
                      bits({{0x30, 8}, {0b111, 3}}), 0},
        ac_first_case{"run_reaching_eob14_limit", 1, 63, 32767, 32766, block_of({}),
                      bits({{0xE0, 8}, {0x3FFF, 14}}), 0},
        ac_first_case{"nineteen_zeros_then_minus_one", 1, 63, 32767, 0, block_of({{20, -1}}),
                      bits({{0xF0, 8}, {0x31, 8}, {0, 1}}), 1},
        ac_first_case{"band_starting_mid_block", 6, 10, 32767, 0, block_of({{1, 9}, {8, 3}}),
                      bits({{0x22, 8}, {0b11, 2}}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Refinement scans: also the correction bits pending before and after.
struct refine_case {
    const char* name;
    int ss, se;
    int32_t run_before;
    // Correction bits as '0' and '1', oldest first, that belong to the blocks of run_before.
    std::string pending_before;
    std::vector<int16_t> block;
    std::string expected;
    int32_t run_after;
    std::string pending_after;
};

void PrintTo(const refine_case& c, std::ostream* os) { *os << c.name; }

class ac_refine_block : public testing::TestWithParam<refine_case> {};

TEST_P(ac_refine_block, writes_expected_codes) {
    const refine_case& c = GetParam();
    huffman_encode_table table = identity_table();
    writers w;
    w.set_pending(c.pending_before);
    int32_t run = c.run_before;
    // The final false turns off the correction bit limit, so in these cases only the table limit
    // or a new coefficient ends a run.
    encode_ac_refine(w.bits.sink, w.bits.output, w.coder, w.correction, table, c.block.data(), run, c.ss, c.se, false);
    EXPECT_EQ(w.bits.put(), c.expected);
    EXPECT_EQ(run, c.run_after);
    EXPECT_EQ(w.pending(), c.pending_after);
}

// A magnitude of 1 is a newly non-zero coefficient; a larger one is old and gives its lowest bit
// as correction. For 3 at position 2, -1 at 4 and 2 at 5, the two zeros before the -1 give 0x21,
// then sign bit 0, then correction bit 1 from the 3. The 2 comes after the last new value, so its
// bit 0 stays pending with a run of 1. Old coefficients do not count as zeros.
INSTANTIATE_TEST_SUITE_P(
    cases, ac_refine_block,
    testing::Values(
        refine_case{"zero_band", 1, 63, 0, "", block_of({}), "", 1, ""},
        refine_case{"only_old_coefficients", 1, 3, 0, "", block_of({{1, 2}, {2, -3}, {3, 4}}),
                    "", 1, "010"},
        refine_case{"new_coefficient_carries_earlier_correction_bit", 1, 5, 0, "",
                    block_of({{2, 3}, {4, -1}, {5, 2}}),
                    bits({{0x21, 8}, {0, 1}, {1, 1}}), 1, "0"},
        refine_case{"zrl_on_sixteenth_zero_carries_correction_bit", 1, 18, 0, "",
                    block_of({{11, 4}, {18, 1}}),
                    bits({{0xF0, 8}, {0, 1}, {0x01, 8}, {1, 1}}), 0, ""},
        refine_case{"pending_run_and_bits_come_first", 1, 1, 3, "10110", block_of({{1, 1}}),
                    bits({{0x10, 8}, {1, 1}, {0b10110, 5}, {0x01, 8}, {1, 1}}), 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ac_refine_block, run_reaching_limit_releases_its_correction_bits) {
    // The limit of 3 is met by this block, 2 + 1. The run goes out as 0x10 with extra bit 1,
    // followed by the older correction bit 1 and this block's 0 from the -2.
    huffman_encode_table table = identity_table(3);
    writers w;
    int32_t run = 2;
    w.set_pending("1");
    std::vector<int16_t> block = block_of({{1, -2}});
    encode_ac_refine(w.bits.sink, w.bits.output, w.coder, w.correction, table, block.data(), run, 1, 2, false);
    EXPECT_EQ(w.bits.put(), bits({{0x10, 8}, {1, 1}, {0b10, 2}}));
    EXPECT_EQ(run, 0);
    EXPECT_EQ(w.pending(), "");
}

TEST(ac_refine_block, bits_of_a_long_run_are_held_in_words_and_released_in_order) {
    // 2,000 blocks of one old coefficient each in one end-of-band run: far
    // more pending bits than a word holds.
    huffman_encode_table table = identity_table();
    writers w;
    int32_t run = 0;
    std::string expected_bits;
    for (int i = 0; i < 2000; ++i) {
        // Both values are old coefficients, so no block ends the run; their lowest bits give the
        // pattern 1, 0, 0, which would show held words released in the wrong order.
        int value = i % 3 == 0 ? 3 : 2;
        std::vector<int16_t> block = block_of({{1, value}});
        encode_ac_refine(w.bits.sink, w.bits.output, w.coder, w.correction, table, block.data(), run, 1, 1, false);
        expected_bits += char('0' + (value & 1));
    }
    // Nothing may be written while the run is open, since its length must come before the
    // correction bits.
    EXPECT_EQ(w.bits.put(), "");
    std::vector<int16_t> newly = block_of({{1, 1}});
    // The new coefficient forces out the run and its 2,000 bits, which fill 31 words of 64 and
    // leave 16 in the partial word.
    encode_ac_refine(w.bits.sink, w.bits.output, w.coder, w.correction, table, newly.data(), run, 1, 1, false);
    // EOB run of 2,000 (EOB10: 1 + 10 bits), the held bits, then the new value.
    EXPECT_EQ(w.bits.put(), bits({{0xA0, 8}, {2000 - 1024, 10}}) + expected_bits + bits({{0x01, 8}, {1, 1}}));
}

// Under the recorded end-of-band rule, a run is written out after the block
// that leaves more than 937 correction bits pending, as libjpeg does; a
// block that leaves 937 keeps it going, and without the rule nothing ends it.
TEST(ac_refine_block, correction_bit_limit_ends_a_run_only_under_the_rule) {
    struct limit_case {
        uint8_t rule;
        int32_t pending_before;
        int32_t run_after;
    };
    for (const limit_case& c : {limit_case{1, 936, 4}, limit_case{1, 935, 4}, limit_case{0, 936, 4},
                                limit_case{1, 937, 0}}) {
        SCOPED_TRACE(testing::Message() << "rule " << int(c.rule) << ", " << c.pending_before << " bits pending");
        huffman_encode_table table = identity_table();
        writers w;
        std::vector<int16_t> one = block_of({{1, 1}});
        // Each call appends a single 1, the odd bit selected at position 1. set_pending cannot be
        // used because this many bits do not fit in one word.
        for (int32_t i = 0; i < c.pending_before; ++i) append_correction_bits(w.coder, w.correction, refine_masks_of(one.data()).odd, uint64_t(1) << 1);
        int32_t run = 3;
        std::vector<int16_t> block = block_of({{1, 2}});  // one correction bit (0), no new coefficient
        encode_ac_refine(w.bits.sink, w.bits.output, w.coder, w.correction, table, block.data(), run, 1, 63, c.rule != 0);
        EXPECT_EQ(run, c.run_after);
        if (c.run_after == 0) {
            // EOB2 (run 4) and its extra bits, then the 938 correction bits.
            std::string expected = bits({{0x20, 8}, {0b00, 2}}) + std::string(size_t(c.pending_before), '1') + "0";
            EXPECT_EQ(w.bits.put(), expected);
            // Full words and the partial word are added, as pending() would miss the full ones.
            EXPECT_EQ(w.correction.word_count * 64 + w.correction.partial_count, 0);
        } else {
            EXPECT_EQ(w.bits.put(), "");
            // The run goes on with one bit more: 936 before the block leaves 937, which is not
            // above the limit.
            EXPECT_EQ(w.correction.word_count * 64 + w.correction.partial_count, c.pending_before + 1);
        }
    }
}

// Callers may therefore flush without testing the run first; a run of zero has no symbol.
TEST(emit_eob_run, writes_nothing_for_no_run) {
    huffman_encode_table table = identity_table();
    writers w;
    int32_t run = 0;
    emit_eob_run(w.bits.sink, w.coder, table, run);
    EXPECT_EQ(w.bits.put(), "");
}

// Values, runs and symbols that the tables cannot express come only from
// damaged containers: nothing is read outside a table and the fault is kept.
TEST(encoder_fault, unexpressible_values_runs_and_symbols) {
    huffman_encode_table table = identity_table();
    // No end-of-band symbol exists in this table, so even a run of 1 cannot be written.
    huffman_encode_table no_eob = identity_table(0);
    huffman_encode_table without_symbol_01 = identity_table();
    // A code length of 0 marks the symbol as having no code.
    without_symbol_01.code_length[0x01] = 0;
    // A magnitude of 32768 needs 16 bits, one more than the largest value coded above, 32767.
    std::vector<int16_t> block = block_of({{63, -32768}});
    // Both values need symbol 0x01, as DC category 1 and as AC run 0 with size 1, so one table
    // serves both missing code cases.
    std::vector<int16_t> one = block_of({{0, 1}, {1, 1}});
    struct {
        const char* name;
        std::function<void(writers&)> code;
        const char* fault;
    } cases[] = {
        {"sequential_minus_32768",
         [&](writers& w) {
             // The DC value here is 0 and has a code, so the fault comes from position 63 alone.
             encode_block_sequential(w.bits.sink, w.coder, coding(table, true), coding(table), block[0], block.data(),
                                     nonzero_mask(block.data()));
         },
         fault_coefficient_range},
        {"ac_first_minus_32768",
         [&](writers& w) {
             int32_t run = 0;
             encode_ac_first(w.bits.sink, w.coder, table, coding(table), block.data(), band_mask(block.data(), 1, 63), run, 1,
                             63);
         },
         fault_coefficient_range},
        {"run_without_eob_symbols",
         [&](writers& w) {
             int32_t run = 1;
             emit_eob_run(w.bits.sink, w.coder, no_eob, run);
             // The run is cleared even though it could not be written.
             EXPECT_EQ(run, 0);
         },
         fault_eob_run},
        {"dc_category_without_code",
         [&](writers& w) {
             // The empty mask leaves no AC value to code, so only the DC category can raise the
             // fault.
             encode_block_sequential(w.bits.sink, w.coder, coding(without_symbol_01, true), coding(table), 1, one.data(), 0);
         },
         fault_missing_code},
        {"ac_symbol_without_code",
         [&](writers& w) {
             // A DC difference of 0 uses symbol 0x00 from the full table, which leaves the AC
             // symbol as the only one without a code.
             encode_block_sequential(w.bits.sink, w.coder, coding(table, true), coding(without_symbol_01), 0, one.data(),
                                     nonzero_mask(one.data()));
         },
         fault_missing_code},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        writers w;
        c.code(w);
        // Compares the text of the fault, not the pointer.
        EXPECT_STREQ(w.coder.fault, c.fault);
    }
}

}  // namespace

