// Runs the same work on two threads at once, for the tests that show that
// the converter and the packer keep their state per thread.
#pragma once
#include <functional>
#include <thread>

// Calls round(0) on one thread and round(1) on another, `rounds` times each,
// both threads at once; true when every call returned true.
inline bool every_round_right_on_two_threads(int rounds, const std::function<bool(int which)>& round) {
    bool right[2] = {true, true};
    auto run = [&](int which) {
        for (int i = 0; i < rounds; ++i) right[which] = round(which) && right[which];
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    return right[0] && right[1];
}
