// The cores a process may run on, which the default thread counts of qex
// and unqex follow: its CPU affinity (taskset, container limits).
#include <gtest/gtest.h>
#include <sched.h>

#include "base/helper_pool.h"

namespace {

TEST(helper_pool, the_cores_available_follow_the_affinity) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(available_cores(), CPU_COUNT(&saved));
    // One core allowed: one core available.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(available_cores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
