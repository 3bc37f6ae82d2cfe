#pragma once
// The station's test clock, counting the reads of its monotonic time made by the threads that
// ask for it (HorlogeLue::compter = true on that thread). A test then knows when a thread waiting
// on that clock has taken its start, or has looked at the moved clock and gone on waiting,
// without guessing at how long either takes on a busy machine: a move made before a thread took
// its start would push its deadline away for good.

#include "attente_essai.h"
#include "system/clock.h"

#include <atomic>

class HorlogeLue : public plateforme::ManualClock {
public:
    using ManualClock::ManualClock;
    std::chrono::steady_clock::time_point monotonic() const override
    {
        // Counted before the read: a read counted after a test's move sees the moved clock.
        if (compter)
            ++lectures;
        return ManualClock::monotonic();
    }
    // Waits until the counted threads have read the clock `nombre` more times from now.
    bool attendreLectures(int nombre) const
    {
        const int depuis = lectures;
        return attendreQue([&] { return lectures >= depuis + nombre; });
    }
    static inline thread_local bool compter = false;

private:
    mutable std::atomic<int> lectures{0};
};
