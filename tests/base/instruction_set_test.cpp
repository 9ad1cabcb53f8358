// The choice of the hot loops' build: the widest one the processor runs,
// unless the program chose a narrower one (the test main takes it from
// QEX_ENCODER_PATH, and the suite runs a second and a third time that way),
// and a choice made later holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/instruction_set.h"

namespace {

// The build used when `wanted` is asked for: the widest supported one up to it.
instruction_set expected_up_to(instruction_set wanted) {
    if (wanted == instructions_avx512 && avx512_supported()) return instructions_avx512;
    if (wanted != instructions_plain && avx2_supported()) return instructions_avx2;
    return instructions_plain;
}

TEST(instruction_set, environment_chooses_the_build) {
    instruction_set wanted = instructions_avx512;
    parse_instruction_set(std::getenv("QEX_ENCODER_PATH"), wanted);
    EXPECT_EQ(chosen_instruction_set(), expected_up_to(wanted));
}

TEST(instruction_set, a_later_choice_holds_where_supported) {
    instruction_set chosen = chosen_instruction_set();
    for (instruction_set set : {instructions_plain, instructions_avx2, instructions_avx512}) {
        SCOPED_TRACE(instruction_set_name(set));
        EXPECT_EQ(supported_up_to(set), expected_up_to(set));
        EXPECT_EQ(choose_instruction_set(set), expected_up_to(set));
        EXPECT_EQ(chosen_instruction_set(), expected_up_to(set));
    }
    // The AVX-512 build needs everything the AVX2 one needs.
    EXPECT_TRUE(!avx512_supported() || avx2_supported());
    choose_instruction_set(chosen);
}

TEST(instruction_set, names_are_read_and_wide_stays_the_old_name_of_avx2) {
    const struct {
        const char* text;
        bool read;
        instruction_set set;
    } cases[] = {
        {"plain", true, instructions_plain},   {"avx2", true, instructions_avx2},
        {"wide", true, instructions_avx2},     {"avx512", true, instructions_avx512},
        {"AVX2", false, instructions_plain},   {"", false, instructions_plain},
        {"avx", false, instructions_plain},    {nullptr, false, instructions_plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        instruction_set set = instructions_plain;
        EXPECT_EQ(parse_instruction_set(c.text, set), c.read);
        EXPECT_EQ(set, c.set);
        if (c.read && c.text[0] != 'w') {
            EXPECT_STREQ(instruction_set_name(set), c.text);
        }
    }
}

}  // namespace
