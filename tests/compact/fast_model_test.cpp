// The fast model's parts on their own: every distribution it makes or
// adapts keeps each symbol of its alphabet and nothing beyond it; the
// portable builds of the coder's vector steps, which processors without
// SSE2 run, and the AVX2 builds of the edge passes give the same numbers as
// the ones this processor runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "base/instruction_set.h"
#include "compact/fast_model.h"
#include "compact/fast_vectors.h"

namespace {

// Lane 0 at -2^15, strictly increasing up to lane `symbols` at 0, 0 above.
::testing::AssertionResult valid(const fast_distribution& d, int symbols) {
    if (d.lane[0] != -32768) return ::testing::AssertionFailure() << "lane 0 is " << d.lane[0];
    for (int i = 1; i <= symbols && i < 16; ++i) {
        if (d.lane[i] <= d.lane[i - 1]) return ::testing::AssertionFailure() << "symbol " << i - 1 << " has no room";
    }
    for (int i = symbols; i < 16; ++i) {
        if (d.lane[i] != 0) return ::testing::AssertionFailure() << "lane " << i << " is " << d.lane[i];
    }
    return ::testing::AssertionSuccess();
}

fast_distribution random_distribution(std::mt19937& random, int symbols) {
    uint32_t frequencies[fast_max_symbols];
    for (int i = 0; i < symbols; ++i) {
        // Zeros and sizes apart by up to 2^24, as trained priors have them.
        frequencies[i] = random() % 4 == 0 ? 0 : uint32_t(1) << (random() % 24);
    }
    return make_distribution(frequencies, symbols);
}

TEST(FastCoder, MadeDistributionsKeepEverySymbol) {
    std::mt19937 random(1);
    for (int symbols = 2; symbols <= fast_max_symbols; ++symbols) {
        EXPECT_TRUE(valid(even_distribution(symbols), symbols)) << symbols;
        for (int trial = 0; trial < 200; ++trial) {
            EXPECT_TRUE(valid(random_distribution(random, symbols), symbols)) << symbols;
        }
    }
}

// Adaptation at every rate, towards runs of one symbol and at random.
template <int symbols>
void adapt_at_random(std::mt19937& random) {
    fast_tables tables;
    make_fast_tables(tables);
    for (int trial = 0; trial < 40; ++trial) {
        fast_distribution d = random_distribution(random, symbols);
        uint8_t seen = uint8_t(random());
        for (int step = 0; step < 2000; ++step) {
            const uint32_t s = trial % 2 ? uint32_t(random() % symbols) : uint32_t(trial / 2 % symbols);
            if (step % 97 == 0) seen = uint8_t(random() % 8);
            fast_distribution portable = d;
            move_lanes_portable(portable, targets_of<symbols>(tables)[s], tables.rates[seen]);
            adapt_distribution<symbols>(tables, d, seen, s);
            ASSERT_EQ(std::memcmp(&portable, &d, sizeof d), 0) << "step " << step;
            ASSERT_TRUE(valid(d, symbols)) << "step " << step;
        }
    }
}

TEST(FastCoder, AdaptationKeepsEverySymbolAndMatchesThePortableBuild) {
    std::mt19937 random(2);
    adapt_at_random<8>(random);
    adapt_at_random<10>(random);
    adapt_at_random<15>(random);
}

TEST(FastCoder, EverySlotFindsItsSymbolAsThePortableBuildDoes) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 60; ++trial) {
        const int symbols = 2 + trial % (fast_max_symbols - 1);
        const fast_distribution d = random_distribution(random, symbols);
        for (uint32_t slot = 0; slot < fast_total; ++slot) {
            const uint32_t s = symbol_of_slot(d, slot);
            ASSERT_EQ(s, symbol_of_slot_portable(d, slot)) << "slot " << slot;
            ASSERT_LT(s, uint32_t(symbols));
            ASSERT_LE(symbol_start(d, s), slot);
            ASSERT_LT(slot, symbol_start(d, s) + symbol_frequency(d, s));
        }
    }
}

void check_distribution(void* context, fast_distribution& d, uint8_t& seen, int symbols) {
    EXPECT_TRUE(valid(d, symbols));
    EXPECT_LE(seen, fast_prior_seen);
    ++*static_cast<size_t*>(context);
}

TEST(FastModel, InitialStateIsValid) {
    std::unique_ptr<fast_model> model(new fast_model);
    reset_fast_model(*model);
    size_t count = 0;
    visit_fast_distributions(*model, check_distribution, &count);
    // The priors hold a level per symbol of every distribution, no more.
    size_t symbols = 0;
    visit_fast_distributions(
        *model, [](void* context, fast_distribution&, uint8_t&, int n) { *static_cast<size_t*>(context) += size_t(n); },
        &symbols);
    EXPECT_EQ(symbols, fast_model_priors_size);
    EXPECT_GT(count, 0u);
}

#if defined(QEX_FAST_VECTORS_WIDE)
// A block whose edges and DC are 0, its interior sparse or dense, small or
// at the extremes.
void random_block(std::mt19937& random, int trial, int16_t* block) {
    for (int p = 0; p < 64; ++p) {
        const bool edge = p < 8 || p % 8 == 0;
        int32_t v = 0;
        if (!edge && int(random() % 8) < trial % 9) {
            v = trial % 5 == 0 ? int32_t(random() % 65536) - 32768 : int32_t(random() % 61) - 30;
        }
        block[p] = int16_t(v);
    }
}

TEST(FastVectors, WideBuildsMatchThePlainOnes) {
    if (!avx2_supported()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(4);
    for (int trial = 0; trial < 3000; ++trial) {
        uint16_t quant[64];
        for (uint16_t& q : quant) q = uint16_t(trial % 7 == 0 ? 1 + random() % 65535 : 1 + random() % 40);
        component_tables t;
        make_component_tables(quant, t);
        alignas(32) int16_t block[64];
        random_block(random, trial, block);
        // What neighbours leave: mostly near the block's own sums, at times
        // anywhere a block's sums reach (64 dequantised values of at most
        // 2^15 under the basis: below 21641 × 2^15 in magnitude).
        constexpr int32_t reach = 21641 * 32768;
        int32_t across_arrays[2][8];
        for (auto& a : across_arrays) {
            for (int32_t& v : a) {
                v = trial % 3 == 0 ? int32_t(int64_t(random()) % (2 * int64_t(reach) + 1)) - reach
                                   : int32_t(random() % 400000) - 200000;
            }
        }
        const int32_t* const across[2] = {trial % 4 & 1 ? nullptr : across_arrays[0],
                                          trial % 4 & 2 ? nullptr : across_arrays[1]};
        // The 14 steps' buckets from near[1], as the codec lays them out.
        uint8_t near[16];
        for (uint8_t& n : near) n = uint8_t(random() % 3);
        edge_spectra plain_spectra, wide_spectra;
        fast_edge_contexts plain, wide;
        std::memset(&plain, 0, sizeof plain);
        std::memset(&wide, 0, sizeof wide);
        fast_prepare_edges(block, t, across, near + 1, plain_spectra, plain);
        fast_prepare_edges_wide(block, t, across, near + 1, wide_spectra, wide);
        ASSERT_EQ(std::memcmp(&plain_spectra, &wide_spectra, sizeof plain_spectra), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(plain.base, wide.base, sizeof plain.base), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(plain.negative, wide.negative, sizeof plain.negative), 0) << "trial " << trial;
        for (int which = 0; which < 2; ++which) {
            ASSERT_EQ(plain.predicted[which], wide.predicted[which]) << "trial " << trial;
            ASSERT_EQ(plain.total[which], wide.total[which]) << "trial " << trial;
        }
        // The edges, then their share of the spectra.
        for (int i = 1; i < 8; ++i) {
            if (random() % 2) block[8 * i] = int16_t(int32_t(random() % 201) - 100);
            if (random() % 2) block[i] = int16_t(trial % 5 == 0 ? int32_t(random() % 65536) - 32768
                                                                 : int32_t(random() % 201) - 100);
        }
        fast_add_edges(block, t.quant, plain_spectra);
        fast_add_edges_wide(block, t.quant, wide_spectra);
        ASSERT_EQ(std::memcmp(&plain_spectra, &wide_spectra, sizeof plain_spectra), 0) << "trial " << trial;
    }
}
#endif

}  // namespace
