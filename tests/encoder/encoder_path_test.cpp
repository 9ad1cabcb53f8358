// The choice of the scan loops' build: the environment keeps the plain one
// (the suite runs a second time that way), and a forced choice holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "encoder/encoder_path.h"

namespace {

TEST(encoder_path, environment_chooses_the_plain_build) {
    const char* wanted = std::getenv("QEX_ENCODER_PATH");
    bool plain = wanted && std::strcmp(wanted, "plain") == 0;
    int32_t expected = !plain && wide_encoder_path_supported() ? encoder_path_wide : encoder_path_plain;
    EXPECT_EQ(encoder_path(), expected);
}

TEST(encoder_path, forced_choice_holds_where_supported) {
    int32_t chosen = encoder_path();
    EXPECT_EQ(force_encoder_path(encoder_path_plain), encoder_path_plain);
    EXPECT_EQ(encoder_path(), encoder_path_plain);
    int32_t wide = wide_encoder_path_supported() ? encoder_path_wide : encoder_path_plain;
    EXPECT_EQ(force_encoder_path(encoder_path_wide), wide);
    EXPECT_EQ(encoder_path(), wide);
    force_encoder_path(chosen);
}

}  // namespace
