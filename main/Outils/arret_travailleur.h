#pragma once
// The sleep of a worker thread between its passes. The thread sleeps until its next pass is due
// (it never polls), and arreter() wakes it at once so that its process() can end (the station
// never stops its workers; tests and benchmarks do).

#include "system/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ArretTravailleur {
public:
    ArretTravailleur() = default;
    ArretTravailleur(const ArretTravailleur&) = delete;
    ArretTravailleur& operator=(const ArretTravailleur&) = delete;
    // A stopped thread may still be leaving dormir(): it holds the mutex until it has.
    ~ArretTravailleur() { std::lock_guard<std::mutex> verrou(mutex); }

    // Sleeps for that long of real time; false once stopped.
    bool dormir(std::chrono::nanoseconds duree)
    {
        std::unique_lock<std::mutex> verrou(mutex);
        return !reveil.wait_for(verrou, duree, [this] { return arrete; });
    }

    // Sleeps until the station's monotonic clock reaches the deadline, looking at that clock
    // again at least every `pas` of real time (a test clock moves without waking anyone);
    // false once stopped.
    bool dormirJusqua(std::chrono::steady_clock::time_point echeance,
                      std::chrono::nanoseconds pas)
    {
        std::unique_lock<std::mutex> verrou(mutex);
        for (;;) {
            const auto maintenant = plateforme::horloge().monotonic();
            if (arrete || maintenant >= echeance)
                return !arrete;
            reveil.wait_for(verrou, std::min<std::chrono::nanoseconds>(echeance - maintenant, pas),
                            [this] { return arrete; });
        }
    }

    // Wakes under the mutex: the stopped thread may destroy this object as soon as it sees the
    // flag, which it cannot before the mutex is released, so the wake-up is over by then.
    void arreter()
    {
        std::lock_guard<std::mutex> verrou(mutex);
        arrete = true;
        reveil.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable reveil;
    bool arrete = false;
};
