// Waiting in a test for what another thread or process does: the condition is looked at
// every few milliseconds until it holds or a deadline far above the normal time has passed
// (a loaded machine running the sanitizers can be a hundred times slower than usual). The
// deadline only keeps a fault from hanging the suite; it never decides a result.
#pragma once

#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds GenerousDeadline{60};

template <class Condition>
bool WaitFor(Condition condition, std::chrono::steady_clock::duration deadline = GenerousDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
