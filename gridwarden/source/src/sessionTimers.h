#pragma once
// One-shot timers of the sessions, on the station's monotonic clock (plateforme::horloge()), so
// that tests drive the 10 s delays, the 5..60 s back-offs and the 24 h life timers with a
// ManualClock. The expiry callbacks run on one timer thread (or in FireDue when a test calls it);
// a callback never runs with the service's lock held, so it may arm, disarm or destroy timers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class TimerService {
public:
    using Id = std::uint64_t;

    TimerService() = default;
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // A new disarmed timer whose expiry runs the callback.
    Id Create(std::function<void()> callback);
    void Destroy(Id id);

    // Arms the timer once, seconds from now, replacing a former time. False for an unknown timer.
    bool Arm(Id id, long seconds);
    bool Disarm(Id id);

    // Time left before expiry; zero when the timer is not armed. False for an unknown timer.
    bool Remaining(Id id, std::chrono::nanoseconds& left) const;

    // Runs the callbacks of the timers whose time has come, disarming them first.
    void FireDue();

    // Starts and stops the thread that calls FireDue when a timer's time comes. Poke wakes it to
    // look at the clock again (after a test moved a ManualClock).
    bool Start();
    void Stop();
    void Poke();

private:
    struct Timer {
        std::function<void()> callback;
        bool armed = false;
        std::chrono::steady_clock::time_point deadline;
    };

    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Id, Timer> timers_;
    Id next_ = 1;
    bool stop_ = false;
    std::thread thread_;
};
