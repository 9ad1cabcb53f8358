// The vector code of the block coder against its plain twins, on random and
// extreme 16-bit inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "compact/coefficient_model.h"
#include "compact/edge_transform.h"
#include "compact/block_vectors.h"

namespace {

// Calls with a trial divisible by 3 give an extreme value, the others any 16-bit value. Callers
// that add the position to the trial get extremes at every third position instead of in whole
// blocks.
int16_t random_value(std::mt19937& random, int trial) {
    static const int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1};
    if (trial % 3 == 0) return extremes[random() % 6];
    return int16_t(uint16_t(random()));
}

TEST(EdgeTransform, DcProposalsVectorAndPlainAgree) {
    std::mt19937 random(14);
    // Spectra of every size: small ones, ones whose difference leaves 32
    // bits (the plain code's case) and the extremes.
    static const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 1 << 30, -(1 << 30)};
    // The fixed multipliers reach both ends of the unsigned 32-bit range; the random ones used in
    // two trials of three stay below 2^23.
    static const int64_t multipliers[] = {0, 1, 4194304, 0xFFFFFFFF};
    for (int trial = 0; trial < 4000; ++trial) {
        int32_t neighbour[8];
        int32_t own[8];
        for (int u = 0; u < 8; ++u) {
            // One shift serves both values, so they are of similar size. A shift of 0 keeps all 32
            // bits, and 31 leaves only 0 or -1.
            const int shift = int(random() % 32);
            // The two sides turn extreme on different cycles, 5 and 7, so an extreme mostly meets
            // an ordinary value, and both are extreme together in every 35th trial. INT32_MAX
            // against INT32_MIN is then the widest difference possible.
            neighbour[u] = trial % 5 == 0 ? extremes[random() % 7] : int32_t(random()) >> shift;
            own[u] = trial % 7 == 0 ? extremes[random() % 7] : int32_t(random()) >> shift;
        }
        // Trials divisible by 3 step through the four fixed multipliers in turn: trial 3 takes the
        // second one, 1, and trial 12 is back at the first.
        const int64_t multiplier = trial % 3 == 0 ? multipliers[trial / 3 % 4] : int64_t(random() % (1u << 23));
        int32_t fast[8];
        int32_t plain[8];
        dc_proposals(neighbour, own, multiplier, fast);
        dc_proposals_plain(neighbour, own, multiplier, plain);
        ASSERT_EQ(std::memcmp(fast, plain, sizeof(fast)), 0) << "trial " << trial;
    }
}

TEST(EdgeTransform, EdgePredictionsVectorAndPlainAgree) {
    std::mt19937 random(16);
    // Differences of every size, ones that leave 32 bits (the plain code's
    // case) and ones whose predictions pass the bound of ±65536.
    static const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 1 << 30, -(1 << 30)};
    for (int trial = 0; trial < 4000; ++trial) {
        int32_t neighbour[8];
        int32_t own[8];
        // Entry 0 stays zero because the loop fills only 1 to 7; the check that bucket 0 is zero
        // goes with it.
        uint32_t multipliers[8] = {0};
        for (int i = 0; i < 8; ++i) {
            const int shift = int(random() % 32);
            neighbour[i] = trial % 5 == 0 ? extremes[random() % 7] : int32_t(random()) >> shift;
            own[i] = trial % 7 == 0 ? extremes[random() % 7] : int32_t(random()) >> shift;
            // 2^32 / (2896 q) for q = 1 to 32767, and below.
            if (i > 0) multipliers[i] = trial % 3 == 0 ? 1483036 : uint32_t(random() % 1483037);
        }
        edge_prediction_contexts fast;
        edge_prediction_contexts plain;
        // Both the contexts written and the returned total must agree, so a fault in the summing
        // alone is caught too.
        const uint32_t fast_total = edge_predictions(neighbour, own, multipliers, fast);
        const uint32_t plain_total = edge_predictions_plain(neighbour, own, multipliers, plain);
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof(fast)), 0) << "trial " << trial;
        ASSERT_EQ(fast_total, plain_total) << "trial " << trial;
        ASSERT_EQ(plain.bucket[0], 0) << "trial " << trial;
    }
}

TEST(EdgeTransform, InteriorSpectraVectorAndPlainAgree) {
    std::mt19937 random(15);
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t block[64];
        int16_t quant[64];
        for (int p = 0; p < 64; ++p) {
            // Every fourth block holds only -3 to 3, like a quiet part of a photograph; the others
            // mix extremes at every third position with random values.
            block[p] = trial % 4 == 0 ? int16_t(int(random() % 7) - 3) : random_value(random, trial + p);
            // 1 to 32767, as the component tables clamp them; large ones
            // saturate the dequantised values.
            quant[p] = int16_t(trial % 2 == 0 ? 1 + random() % 255 : 1 + random() % 32767);
        }
        edge_spectra fast;
        edge_spectra plain;
        // Filled with a pattern first, so that a part the vector code fails to write holds 0x5a
        // bytes instead of whatever happened to be on the stack.
        std::memset(&fast, 0x5a, sizeof(fast));
        interior_spectra(block, quant, fast);
        interior_spectra_plain(block, quant, plain);
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof(fast)), 0) << "trial " << trial;
    }
}

TEST(BlockVectors, VectorAndPlainAgree) {
    std::mt19937 random(13);
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t above[64];
        int16_t left[64];
        int16_t above_left[64];
        for (int k = 0; k < 64; ++k) {
            // The three neighbours take their extremes in different ways: above holds them in all
            // 64 places or in none, while left and above_left hold them at every third position,
            // and at different ones in two trials of three. Extremes therefore meet ordinary
            // values as well as each other.
            above[k] = random_value(random, trial);
            left[k] = random_value(random, trial + k);
            above_left[k] = random_value(random, trial + 2 * k);
        }
        uint32_t fast[64];
        uint32_t plain[64];
        neighbour_weights(above, left, above_left, fast);
        neighbour_weights_plain(above, left, above_left, plain);
        ASSERT_EQ(std::memcmp(fast, plain, sizeof(fast)), 0) << "trial " << trial;
        // One neighbour alone goes through a separate pair of functions, so it is checked apart
        // from the three together.
        single_neighbour_weights(above, fast);
        single_neighbour_weights_plain(above, plain);
        ASSERT_EQ(std::memcmp(fast, plain, sizeof(fast)), 0) << "trial " << trial;
        // Zeros are one in six of the extremes but rare among random 16-bit values, so the trials
        // divisible by 3 are the ones that leave a good number of gaps in the mask.
        ASSERT_EQ(nonzero_mask(above), nonzero_mask_plain(above)) << "trial " << trial;
    }
}

}  // namespace
