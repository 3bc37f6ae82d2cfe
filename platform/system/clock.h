#pragma once
// One clock for the whole program, wall and monotonic, that tests can drive: a rule of
// 20 minutes or an hour is tested in milliseconds by advancing a ManualClock.

#include <chrono>
#include <functional>
#include <mutex>

namespace plateforme {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point wall() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    // Sets the wall clock. By default the system time: under STATION_ROOT through the machine
    // command "date" (so <root>/sbin/date), else directly; false when it was refused.
    virtual bool regler(std::chrono::system_clock::time_point to);
};

// The clock in use: the system clock unless a test installed another.
Clock& horloge();

// Sets the station's wall clock through the clock in use (see Clock::regler).
bool reglerHorloge(std::chrono::system_clock::time_point to);

// Installs a clock (nullptr restores the system clock). The caller keeps ownership and keeps
// the clock alive while installed.
void installerHorloge(Clock* clock);

// Blocks the calling thread until `duree` has passed on the station's monotonic clock, looking
// at the clock every `pas` of real time and running `entreDeuxPas` (when given) before each
// look, so a thread can keep handling its events while it waits.
void patienter(std::chrono::nanoseconds duree, std::chrono::milliseconds pas,
               const std::function<void()>& entreDeuxPas = {});

// A clock that moves only when told; safe to read and advance from several threads.
class ManualClock : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                             std::chrono::system_clock::time_point{});
    std::chrono::system_clock::time_point wall() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    // Moves both clocks forward.
    void advance(std::chrono::nanoseconds by);
    // Sets the wall clock (as setting the system time would); the monotonic clock is unchanged.
    void setWall(std::chrono::system_clock::time_point to);
    bool regler(std::chrono::system_clock::time_point to) override;

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point monotonic_;
};

}  // namespace plateforme
