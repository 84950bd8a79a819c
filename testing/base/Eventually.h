#pragma once
// Waits for a condition that other threads make true. The timeout is
// generous: a loaded machine may take long, a passing test never waits for it.

#include <chrono>
#include <thread>

namespace QuorTesting {

// Polls `condition` every millisecond; false once `timeout` has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace QuorTesting
