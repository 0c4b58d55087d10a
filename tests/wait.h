// Waits for rows that run threads. A row waits on the event it needs, never
// on the clock alone: a loaded machine (or ThreadSanitizer) may stretch a
// thread's work many times over. The bound is only there so that an event
// that never comes fails the row, naming what it waited for, instead of
// hanging it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace testwait {

constexpr std::chrono::seconds kBound{120};

// Polls `done` until it holds; use as EXPECT_TRUE(testwait::Until(...)).
template <class F>
testing::AssertionResult Until(F done, const char* what, std::chrono::seconds bound = kBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return testing::AssertionFailure() << "waited " << bound.count() << " s for " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
}

} // namespace testwait
