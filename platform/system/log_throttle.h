#pragma once
// Lets a repeated log line through at most once per interval, so that a failure that repeats
// (a socket that keeps failing, a bus that cannot be opened) cannot flood the log.

#include <chrono>

namespace plateforme {

class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogThrottle(Clock::duration interval) : interval_(interval) {}

    // True when the line may be written at `now`: the first time, then once per interval.
    bool allow(Clock::time_point now)
    {
        if (written_ && now - lastWritten_ < interval_)
            return false;
        written_ = true;
        lastWritten_ = now;
        return true;
    }

private:
    Clock::duration interval_;
    bool written_ = false;
    Clock::time_point lastWritten_{};
};

}  // namespace plateforme
