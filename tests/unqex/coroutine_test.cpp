/*
 * Exercises the coroutine switch with small entries that log to a shared trace, which the tests
 * compare with the expected order and values. After coroutine_init, each coroutine_resume runs the
 * entry up to its next coroutine_yield, whose code becomes the result of the resume. The records
 * and the trace are globals shared by the tests, so a test that reads the trace clears it and
 * initialises its records first.
 */
#include "unqex/coroutine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test coroutine reports into this log: (tag, value) pairs.
std::vector<long> trace;

coroutine first_record;
coroutine second_record;
coroutine child_record;

void counting_entry(coroutine* self) {
    // Volatile keeps the variable in a real stack slot, so the 8 and 80 logged later are read back
    // from memory that the switches had to preserve.
    volatile long local = 7;
    long* address = const_cast<long*>(&local);
    trace.push_back(reinterpret_cast<long>(address));
    coroutine_yield(self, coroutine_needs_input);
    local = local + 1;
    trace.push_back(reinterpret_cast<long>(address));
    trace.push_back(long(local));
    coroutine_yield(self, coroutine_needs_output);
    trace.push_back(long(local) * 10);
    coroutine_yield(self, coroutine_finished);
}

TEST(coroutine, start_yield_resume_and_restart) {
    trace.clear();
    coroutine_init(&first_record, counting_entry);
    EXPECT_EQ(coroutine_resume(&first_record), coroutine_needs_input);
    EXPECT_EQ(coroutine_resume(&first_record), coroutine_needs_output);
    EXPECT_EQ(coroutine_resume(&first_record), coroutine_finished);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0], trace[1]) << "a local keeps its address across switches";
    EXPECT_EQ(trace[2], 8);
    EXPECT_EQ(trace[3], 80);
    // After finishing, the next resume starts the entry over.
    trace.clear();
    // There is no coroutine_init in between. One value is logged before the first yield, so a
    // trace of one entry means the run began at the top.
    EXPECT_EQ(coroutine_resume(&first_record), coroutine_needs_input);
    EXPECT_EQ(trace.size(), 1u);
}

void sibling_entry(coroutine* self) {
    // Fill a sizeable stack area with a pattern unique to this coroutine.
    volatile unsigned char area[4000];
    // The seeds lie 0x66 apart and the rounds add at most 4, so a byte left behind by the sibling
    // differs from the expected one at every index.
    unsigned char seed = self == &first_record ? 0x11 : 0x77;
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < sizeof area; ++i) area[i] = static_cast<unsigned char>(seed + i + round);
        coroutine_yield(self, coroutine_needs_input);
        bool intact = true;
        for (size_t i = 0; i < sizeof area; ++i) intact = intact && area[i] == static_cast<unsigned char>(seed + i + round);
        trace.push_back(intact ? 1 : 0);
    }
    coroutine_yield(self, coroutine_finished);
}

TEST(coroutine, siblings_keep_their_locals_although_they_share_addresses) {
    trace.clear();
    coroutine_init(&first_record, sibling_entry);
    coroutine_init(&second_record, sibling_entry);
    // Five resumes stop at the input yields and the sixth checks round 4 and finishes, which makes
    // five checks per coroutine and ten in the trace.
    for (int round = 0; round < 6; ++round) {
        coroutine_resume(&first_record);
        coroutine_resume(&second_record);
    }
    EXPECT_EQ(first_record.stack_top, second_record.stack_top);
    ASSERT_EQ(trace.size(), 10u);
    for (long ok : trace) EXPECT_EQ(ok, 1);
}

void child_entry(coroutine* self) {
    long value = 100;
    for (;;) {
        trace.push_back(value++);
        coroutine_yield(self, coroutine_needs_output);
    }
}

void parent_entry(coroutine* self) {
    long value = 1;
    coroutine_init(&child_record, child_entry);
    for (;;) {
        trace.push_back(value++);
        trace.push_back(coroutine_resume(&child_record));
        coroutine_yield(self, coroutine_needs_input);
    }
}

TEST(coroutine, a_parent_yields_while_its_child_is_suspended) {
    trace.clear();
    coroutine_init(&first_record, parent_entry);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(coroutine_resume(&first_record), coroutine_needs_input);
    EXPECT_EQ(trace, (std::vector<long>{1, 100, coroutine_needs_output, 2, 101, coroutine_needs_output, 3, 102, coroutine_needs_output}));
    // The child is resumed from inside the parent's frame, deeper on a stack that grows downwards,
    // so its top has the lower address.
    EXPECT_LT(child_record.stack_top, first_record.stack_top);
}

void greedy_entry(coroutine* self) {
    // This array alone is 1024 bytes larger than the save area, and reading it after the yield
    // keeps it in use across the switch.
    volatile unsigned char area[save_area_size + 1024];
    // Written through the volatile array, so that no compiler keeps it off the stack.
    for (size_t i = 0; i < sizeof area; ++i) area[i] = 1;
    coroutine_yield(self, coroutine_needs_input);
    trace.push_back(long(area[0]));
    coroutine_yield(self, coroutine_finished);
}

TEST(coroutine_death, a_stack_too_large_for_the_save_area_stops_with_a_message) {
    coroutine_init(&first_record, greedy_entry);
    EXPECT_DEATH(coroutine_resume(&first_record), "does not fit its save area");
}

}  // namespace
