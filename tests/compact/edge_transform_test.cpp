// The vector edge transforms against their plain twins, on random and
// extreme 16-bit inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "compact/coefficient_model.h"
#include "compact/edge_transform.h"

namespace {

// The trial number is the same for all 64 values of a block, so every third block holds nothing
// but extremes, where sums and products are largest, and the others are spread over the whole
// 16-bit range.
int16_t random_value(std::mt19937& random, int trial) {
    static const int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1};
    if (trial % 3 == 0) return extremes[random() % 6];
    return int16_t(uint16_t(random()));
}

TEST(EdgeTransform, VectorAndPlainAgree) {
    std::mt19937 random(12);
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t dq[64];
        for (int16_t& value : dq) value = random_value(random, trial);
        edge_spectra fast;
        edge_spectra plain;
        spectra_of(dq, fast);
        spectra_of_plain(dq, plain);
        // The results must agree bit for bit, not nearly. The generator's seed is fixed, so a
        // trial number named in a failure leads back to the same input.
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof(fast)), 0) << "trial " << trial;
        int32_t fast_pixels[8];
        int32_t plain_pixels[8];
        inverse_edge_transform(dq, fast_pixels);
        inverse_edge_transform_plain(dq, plain_pixels);
        ASSERT_EQ(std::memcmp(fast_pixels, plain_pixels, sizeof(fast_pixels)), 0) << "trial " << trial;
    }
}

}  // namespace
