// The choice of the scan loops' build: the widest one the processor runs,
// unless the environment keeps the plain one or the wide one (the suite runs
// a second and a third time that way), and a forced choice holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "encoder/encoder_path.h"

namespace {

// The build used when `wanted` is asked for: the widest supported one up to it.
int32_t supported_up_to(int32_t wanted) {
    if (wanted == encoder_path_avx512 && avx512_encoder_path_supported()) return encoder_path_avx512;
    if (wanted != encoder_path_plain && wide_encoder_path_supported()) return encoder_path_wide;
    return encoder_path_plain;
}

TEST(encoder_path, environment_chooses_the_build) {
    const char* wanted = std::getenv("QEX_ENCODER_PATH");
    int32_t widest = encoder_path_avx512;
    if (wanted && std::strcmp(wanted, "plain") == 0) widest = encoder_path_plain;
    if (wanted && std::strcmp(wanted, "wide") == 0) widest = encoder_path_wide;
    EXPECT_EQ(encoder_path(), supported_up_to(widest));
}

TEST(encoder_path, forced_choice_holds_where_supported) {
    int32_t chosen = encoder_path();
    for (int32_t path : {encoder_path_plain, encoder_path_wide, encoder_path_avx512}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(force_encoder_path(path), supported_up_to(path));
        EXPECT_EQ(encoder_path(), supported_up_to(path));
    }
    // The AVX-512 build needs everything the wide one needs.
    EXPECT_TRUE(!avx512_encoder_path_supported() || wide_encoder_path_supported());
    force_encoder_path(chosen);
}

}  // namespace
