#pragma once
// One clock for the whole program, wall and monotonic, that tests can drive: a rule of
// 20 minutes or an hour is tested in milliseconds by advancing a ManualClock.

#include <chrono>
#include <condition_variable>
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
    // Real time a thread must sleep for the monotonic clock to reach `echeance`: zero once it
    // has. A clock that moves only when told answers nanoseconds::max() until then, since only
    // a move can bring the time closer; the move is announced to abonnerHorloge's subscribers.
    virtual std::chrono::nanoseconds attenteReelle(std::chrono::steady_clock::time_point echeance) const;
};

// The clock in use: the system clock unless a test installed another.
Clock& horloge();

// Sets the station's wall clock through the clock in use (see Clock::regler).
bool reglerHorloge(std::chrono::system_clock::time_point to);

// Installs a clock (nullptr restores the system clock). The caller keeps ownership and keeps
// the clock alive while installed.
void installerHorloge(Clock* clock);

// Runs `rappel` after every move of a ManualClock and after every installerHorloge, so that a
// thread sleeping until a time of the station clock looks at the clock again. `rappel` runs on
// the thread that moved the clock and must not subscribe or unsubscribe. Returns the handle for
// desabonnerHorloge.
int abonnerHorloge(std::function<void()> rappel);
void desabonnerHorloge(int abonnement);

// Blocks the calling thread until `duree` has passed on the station's monotonic clock, looking
// at the clock every `pas` of real time and running `entreDeuxPas` (when given) before each
// look, so a thread can keep handling its events while it waits.
void patienter(std::chrono::nanoseconds duree, std::chrono::milliseconds pas,
               const std::function<void()>& entreDeuxPas = {});
// The same wait, ended early as soon as `fin` holds (looked at before each look at the clock):
// true when the time came, false when `fin` ended it.
bool patienterSauf(std::chrono::nanoseconds duree, std::chrono::milliseconds pas,
                   const std::function<bool()>& fin);

// Puts a thread to sleep until a time of the station's monotonic clock: on the system clock for
// the time left, on a test's clock until a move brings that time. Another thread wakes it early
// with reveiller() after changing what the sleeper's condition looks at.
class Dormeur {
public:
    Dormeur();
    ~Dormeur();
    Dormeur(const Dormeur&) = delete;
    Dormeur& operator=(const Dormeur&) = delete;

    // Sleeps until `echeance` (time_point::max(): without limit) or until `fin` (when given)
    // holds, looking at it at least every `pas` of real time; true when the time came.
    bool dormirJusqua(std::chrono::steady_clock::time_point echeance,
                      const std::function<bool()>& fin = {},
                      std::chrono::nanoseconds pas = std::chrono::nanoseconds::max());
    // Any thread.
    void reveiller();

private:
    std::mutex mutex_;
    std::condition_variable reveil_;
    int abonnement_;
};

// A clock that moves only when told; safe to read and advance from several threads.
class ManualClock : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                             std::chrono::system_clock::time_point{});
    std::chrono::system_clock::time_point wall() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    std::chrono::nanoseconds attenteReelle(std::chrono::steady_clock::time_point echeance) const override;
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
