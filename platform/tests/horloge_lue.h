#pragma once
// The station's test clock, counting the reads made by the threads that ask for it
// (HorlogeLue::compter = true on that thread), or by every thread but the test's own
// (compterLesAutresFils(), for a worker the test cannot run code on). A test then knows when a thread waiting on that
// clock has taken its start, or has looked at the moved clock and gone on, without guessing at
// how long either takes on a busy machine: a move made before a thread took its start would push
// its deadline away for good, and a set-back it never saw would not be the one it is tested on.

#include "system/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

class HorlogeLue : public plateforme::ManualClock {
public:
    enum class Lecture { monotone, murale };

    using ManualClock::ManualClock;
    // Each read is counted before it is made: a read counted after a test's move sees the move.
    std::chrono::steady_clock::time_point monotonic() const override
    {
        if (compte())
            ++monotones;
        return ManualClock::monotonic();
    }
    std::chrono::system_clock::time_point wall() const override
    {
        if (compte())
            ++murales;
        return ManualClock::wall();
    }
    // Waits until the counted threads have read that clock `nombre` more times from now; false
    // after a minute (a hang, whatever the machine's load).
    bool attendreLectures(int nombre, Lecture quoi = Lecture::monotone) const
    {
        return attendreLecturesDepuis(lectures(quoi), nombre, quoi);
    }
    // The reads counted so far: a test that starts a thread takes it first, so that the thread's
    // first reads count even when they come before the test waits for them.
    int lectures(Lecture quoi = Lecture::monotone) const
    {
        return quoi == Lecture::monotone ? monotones : murales;
    }
    // The same wait, for `nombre` reads since `depuis` (a value of lectures()).
    bool attendreLecturesDepuis(int depuis, int nombre, Lecture quoi = Lecture::monotone) const
    {
        const std::atomic<int>& compte = quoi == Lecture::monotone ? monotones : murales;
        const int attendu = depuis + nombre;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (compte < attendu) {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static inline thread_local bool compter = false;
    void compterLesAutresFils() { autresFils = true; }

private:
    bool compte() const { return compter || (autresFils && std::this_thread::get_id() != filDuTest); }

    const std::thread::id filDuTest = std::this_thread::get_id();
    std::atomic<bool> autresFils{false};
    mutable std::atomic<int> monotones{0};
    mutable std::atomic<int> murales{0};
};
