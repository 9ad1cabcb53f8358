// The AVX-512 sequential block coder against the scalar one: the same bits,
// the same stuffed bytes and the same faults, block after block in one sink,
// for random blocks of every density (long runs, large values, -32768) and
// random tables (codes of every length, codes of all ones that make 0xFF
// bytes, symbols without a code). Skipped where the processor lacks AVX-512.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "encoder/block_encoders.h"
#include "base/instruction_set.h"
#include "encoder/entropy_coding.h"
#include "encoder/sequential_block_avx512.h"
#include "encoder_fixtures.h"

namespace {

#if defined(QEX_AVX512_LOOPS)

QEX_AVX512_TARGET void code_block_avx512(bit_sink& sink, block_coder_state& coder, const coding_table& dc,
                                         const coding_table& ac, int32_t dc_difference, const int16_t* block) {
    encode_block_sequential_avx512(sink, coder, dc, ac, dc_difference, block);
}

// A table of random codes: lengths 1 to 16 (`ones`: every code all ones),
// symbols without a code at the rate `missing`.
huffman_encode_table random_table(std::mt19937& random, bool ones, double missing) {
    huffman_encode_table table{};
    std::uniform_real_distribution<double> unit(0, 1);
    for (int s = 0; s < 256; ++s) {
        int length = int(random() % 16) + 1;
        table.code_length[s] = unit(random) < missing ? 0 : uint16_t(length);
        table.code[s] = uint16_t(ones ? (1u << length) - 1 : random() & ((1u << length) - 1));
    }
    table.max_eob_run = 32767;
    return table;
}

// A block whose positions hold a value at the rate `density`; values are
// mostly small, some of every size up to 15 bits, a few -32768 (`extreme`).
std::vector<int16_t> random_block(std::mt19937& random, double density, bool extreme) {
    std::vector<int16_t> block(64, 0);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 64; ++k) {
        if (unit(random) >= density) continue;
        int size = unit(random) < 0.8 ? int(random() % 4) + 1 : int(random() % 15) + 1;
        int value = int(random() % (1u << size)) | 1;
        block[k] = int16_t(random() & 1 ? value : -value);
        if (extreme && unit(random) < 0.01) block[k] = -32768;
    }
    return block;
}

struct coder_case {
    const char* name;
    double density;
    bool ones;      // codes of all ones
    double missing; // rate of symbols without a code
    bool extreme;   // some values are -32768
};

void PrintTo(const coder_case& c, std::ostream* os) { *os << c.name; }

class avx512_sequential_block : public testing::TestWithParam<coder_case> {};

TEST_P(avx512_sequential_block, matches_the_scalar_coder) {
    if (!avx512_supported()) GTEST_SKIP() << "no AVX-512";
    const coder_case& c = GetParam();
    std::mt19937 random(uint32_t(c.density * 1000) + (c.ones ? 7 : 0) + (c.extreme ? 13 : 0));
    for (int round = 0; round < 20; ++round) {
        coding_table dc;
        coding_table ac;
        make_coding_table(random_table(random, c.ones, c.missing), true, dc);
        make_coding_table(random_table(random, c.ones, c.missing), false, ac);
        test_sink scalar;
        test_sink wide;
        // Each coder keeps the first fault of its blocks.
        block_coder_state scalar_coder{};
        block_coder_state wide_coder{};
        for (int b = 0; b < 40; ++b) {
            std::vector<int16_t> block = random_block(random, c.density, c.extreme);
            int32_t dc_difference = int32_t(random() % 4096) - 2048;
            encode_block_sequential(scalar.sink, scalar_coder, dc, ac, dc_difference, block.data(),
                                    nonzero_mask(block.data()));
            code_block_avx512(wide.sink, wide_coder, dc, ac, dc_difference, block.data());
            // As the scan loop does before each block.
            stuff_written(scalar.sink);
            stuff_written(wide.sink);
            ASSERT_EQ(wide.sink.out - wide.buffer.data(), scalar.sink.out - scalar.buffer.data()) << "block " << b;
            ASSERT_EQ(wide.sink.count, scalar.sink.count);
            ASSERT_EQ(0, std::memcmp(wide.buffer.data(), scalar.buffer.data(), size_t(scalar.sink.out - scalar.buffer.data())))
                << "block " << b;
        }
        EXPECT_EQ(wide.put(), scalar.put());
        EXPECT_EQ(wide_coder.fault, scalar_coder.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, avx512_sequential_block,
    testing::Values(coder_case{"empty", 0.0, false, 0.0, false}, coder_case{"sparse", 0.05, false, 0.0, false},
                    coder_case{"typical", 0.3, false, 0.0, false}, coder_case{"dense", 0.8, false, 0.0, false},
                    coder_case{"full", 1.0, false, 0.0, false}, coder_case{"ff_bytes", 0.3, true, 0.0, false},
                    coder_case{"ff_bytes_full", 1.0, true, 0.0, false},
                    coder_case{"missing_codes", 0.3, false, 0.02, false},
                    coder_case{"minus_32768", 0.5, false, 0.0, true}),
    [](const testing::TestParamInfo<coder_case>& info) { return std::string(info.param.name); });

#endif

}  // namespace
