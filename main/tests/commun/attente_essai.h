#pragma once
// Waiting in real time for what another thread or process does, with a limit, for the tests.

#include <chrono>
#include <functional>
#include <thread>

// Looks at the condition every `pas` until it holds; false when it did not within `limite`. The
// default limit is for a hang only: a loaded machine may take long.
inline bool attendreQue(const std::function<bool()>& condition,
                        std::chrono::milliseconds limite = std::chrono::seconds(60),
                        std::chrono::microseconds pas = std::chrono::milliseconds(1))
{
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(pas);
    }
    return true;
}
