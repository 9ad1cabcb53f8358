// The ordered work of several files at once: every item is finished once and
// in order whatever the threads, the memory of the items under way, with
// what their further threads add, stays in the budget (an item too large for
// it runs alone), the threads for the
// bands follow the rule, a stop finishes nothing more, and an input that
// would keep the run waiting is read only when every item before it is
// finished.
#include "qex/ordered_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct fake_run {
    std::vector<size_t> memory;  // by item
    size_t stop_after;           // finish returns false for this item
    std::vector<size_t> item_in_slot;
    std::vector<int32_t> threads_of;  // by item
    std::vector<size_t> finished;     // items in the order finished
    std::mutex lock;
    size_t memory_working;  // of the items being worked on now
    size_t most_memory_working;
    size_t most_working;
    size_t working;
    bool too_much_beside_others;  // an item over the budget ran beside another
    size_t budget;
    size_t per_helper;         // what each thread of an item beyond its first adds
    bool waiting_inputs;       // items 3, 10, 17, ... would wait for input
    bool waited_beside_others;  // such an item was prepared with others unfinished
};

bool would_wait(const fake_run& run, size_t item) { return run.waiting_inputs && item % 7 == 3; }

bool ready(void* context, size_t item) { return !would_wait(*static_cast<fake_run*>(context), item); }

// The item's memory on its threads.
size_t held_by(const fake_run& run, size_t item, int32_t threads) {
    return run.memory[item] + size_t(threads - 1) * std::min(run.memory[item], run.per_helper);
}

bool prepare(void* context, size_t item, size_t slot, size_t& memory) {
    fake_run& run = *static_cast<fake_run*>(context);
    if (item >= run.memory.size()) return false;
    run.item_in_slot[slot] = item;
    memory = run.memory[item];
    if (would_wait(run, item) && run.finished.size() != item) run.waited_beside_others = true;
    return true;
}

void work(void* context, size_t slot, int32_t threads) {
    fake_run& run = *static_cast<fake_run*>(context);
    size_t item = 0;
    {
        std::lock_guard<std::mutex> held(run.lock);
        item = run.item_in_slot[slot];
        run.threads_of[item] = threads;
        ++run.working;
        run.memory_working += held_by(run, item, threads);
        run.most_working = std::max(run.most_working, run.working);
        run.most_memory_working = std::max(run.most_memory_working, run.memory_working);
        if (held_by(run, item, threads) > run.budget && run.working > 1) run.too_much_beside_others = true;
    }
    // Later items take less time, so that they are done out of order.
    std::this_thread::sleep_for(std::chrono::microseconds(200 + 50 * ((item * 7) % 5)));
    std::lock_guard<std::mutex> held(run.lock);
    --run.working;
    run.memory_working -= held_by(run, item, run.threads_of[item]);
}

bool finish(void* context, size_t item, size_t slot) {
    fake_run& run = *static_cast<fake_run*>(context);
    EXPECT_EQ(run.item_in_slot[slot], item);
    run.finished.push_back(item);
    return item != run.stop_after;
}

struct order_case {
    int32_t threads;
    bool count_known;
    size_t budget;
    size_t stop_after;  // SIZE_MAX: none
    bool waiting_inputs;
    size_t per_helper;
};

TEST(ordered_work, finishes_every_item_in_order_within_the_memory_budget) {
    const size_t items = 40;
    for (const order_case& c :
         {order_case{1, true, 1000, SIZE_MAX, false, 0}, order_case{4, true, 1000, SIZE_MAX, false, 0},
          order_case{4, false, 1000, SIZE_MAX, false, 0}, order_case{3, true, 250, SIZE_MAX, false, 0},
          order_case{4, true, 1000, 17, false, 0}, order_case{4, false, 1000, 17, false, 0},
          order_case{4, true, 1000, SIZE_MAX, true, 0}, order_case{2, false, 1000, 30, true, 0},
          order_case{4, true, 400, SIZE_MAX, false, 60}, order_case{4, false, 400, SIZE_MAX, false, 60},
          order_case{3, false, 250, 30, true, 1000}}) {
        fake_run run;
        run.budget = c.budget;
        run.per_helper = c.per_helper;
        run.stop_after = c.stop_after;
        for (size_t i = 0; i < items; ++i) run.memory.push_back(i == 9 ? 2 * c.budget : 10 + 37 * (i % 6));
        run.threads_of.assign(items, 0);
        run.memory_working = run.most_memory_working = run.most_working = run.working = 0;
        run.too_much_beside_others = false;
        run.waiting_inputs = c.waiting_inputs;
        run.waited_beside_others = false;
        const ordered_settings settings{c.threads, c.count_known ? items : SIZE_MAX, c.budget, c.per_helper};
        run.item_in_slot.assign(ordered_slots(settings), SIZE_MAX);
        const size_t done = run_in_order(settings, ordered_steps{&run, prepare, work, finish, ready, nullptr});

        const size_t expected = c.stop_after == SIZE_MAX ? items : c.stop_after + 1;
        EXPECT_EQ(done, expected) << c.threads;
        ASSERT_EQ(run.finished.size(), expected);
        for (size_t i = 0; i < expected; ++i) EXPECT_EQ(run.finished[i], i);
        EXPECT_LE(run.most_working, size_t(c.threads));
        EXPECT_FALSE(run.too_much_beside_others) << "threads " << c.threads << ", budget " << c.budget;
        EXPECT_FALSE(run.waited_beside_others) << "threads " << c.threads;
        if (run.most_memory_working > c.budget) {
            EXPECT_EQ(run.most_memory_working, held_by(run, 9, run.threads_of[9]));
        }
        for (size_t i = 0; c.count_known && i < expected; ++i) {
            // N threads shared by the items left, at least one each.
            const size_t left = std::min<size_t>(size_t(c.threads), items - i);
            EXPECT_EQ(run.threads_of[i], std::max<int32_t>(1, c.threads / int32_t(left))) << i;
        }
    }
}

}  // namespace
