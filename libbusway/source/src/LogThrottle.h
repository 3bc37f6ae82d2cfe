#pragma once
// Lets a repeated log line through at most once per interval, so that a failure that repeats
// (a socket that keeps failing) cannot flood the system log.

#include <chrono>

namespace busway {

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

}  // namespace busway
