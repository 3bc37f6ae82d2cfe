/*
 * Keeps one process-wide Clock behind an atomic pointer: the system clock, unless a test installs
 * another, such as a ManualClock. Every install, and every ManualClock move or wall set, is
 * announced to one subscriber list guarded by a mutex. Dormeur subscribes so that its sleep loop
 * reads the clock again after each change. patienter and patienterSauf instead look at the clock
 * on a fixed real-time step.
 */
#include "system/clock.h"

#include "system/command_runner.h"
#include "system/station_path.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <thread>

namespace plateforme {

namespace {

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

SystemClock systemClock;
std::atomic<Clock*> current{&systemClock};

struct Abonnes {
    std::mutex mutex;
    std::map<int, std::function<void()>> rappels;
    // Last handle given out; handles start at 1 and only grow, so they are not reused.
    int suivant = 0;
};

Abonnes& abonnes()
{
    static Abonnes a;
    return a;
}

void annoncerChangement()
{
    Abonnes& a = abonnes();
    std::lock_guard<std::mutex> verrou(a.mutex);
    // Callbacks run in handle order with the mutex held, so an unsubscribe waits until an
    // announcement in progress ends.
    for (const auto& [id, rappel] : a.rappels)
        rappel();
}

}  // namespace

bool Clock::regler(std::chrono::system_clock::time_point to)
{
    const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(to.time_since_epoch());
    if (!stationRoot().empty())
        return runMachineCommand({"date", "-u", "-s", "@" + std::to_string(secondes.count())})
            .succeeded();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to.time_since_epoch());
    timespec t{};
    t.tv_sec = static_cast<time_t>(secondes.count());
    // The fraction left after whole seconds: 1.25 s since the epoch gives tv_sec 1 and tv_nsec
    // 250000000.
    t.tv_nsec = static_cast<long>((nanos - secondes).count());
    return ::clock_settime(CLOCK_REALTIME, &t) == 0;
}

bool reglerHorloge(std::chrono::system_clock::time_point to)
{
    return horloge().regler(to);
}

std::chrono::nanoseconds Clock::attenteReelle(std::chrono::steady_clock::time_point echeance) const
{
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(echeance - monotonic()));
}

int abonnerHorloge(std::function<void()> rappel)
{
    Abonnes& a = abonnes();
    std::lock_guard<std::mutex> verrou(a.mutex);
    a.rappels.emplace(++a.suivant, std::move(rappel));
    return a.suivant;
}

void desabonnerHorloge(int abonnement)
{
    Abonnes& a = abonnes();
    std::lock_guard<std::mutex> verrou(a.mutex);
    a.rappels.erase(abonnement);
}

Clock& horloge()
{
    return *current.load(std::memory_order_acquire);
}

void installerHorloge(Clock* clock)
{
    // Release pairs with the acquire in horloge(), so a reader of the new pointer sees the clock
    // as built.
    current.store(clock ? clock : &systemClock, std::memory_order_release);
    annoncerChangement();
}

Dormeur::Dormeur()
    : abonnement_(abonnerHorloge([this] { reveiller(); }))
{
}

Dormeur::~Dormeur()
{
    desabonnerHorloge(abonnement_);
}

void Dormeur::reveiller()
{
    { std::lock_guard<std::mutex> verrou(mutex_); }
    reveil_.notify_all();
}

bool Dormeur::dormirJusqua(std::chrono::steady_clock::time_point echeance,
                           const std::function<bool()>& fin, std::chrono::nanoseconds pas)
{
    std::unique_lock<std::mutex> verrou(mutex_);
    for (;;) {
        if (fin && fin())
            return false;
        // On a ManualClock, attenteReelle answers max until the deadline is reached, so with the
        // default pas the sleeper waits only for a notification.
        const std::chrono::nanoseconds reste =
            echeance == std::chrono::steady_clock::time_point::max()
                ? std::chrono::nanoseconds::max()
                : horloge().attenteReelle(echeance);
        if (reste == std::chrono::nanoseconds::zero())
            return true;
        // Example on the system clock: with 5 s left and pas of 1 s, the thread waits 1 s, then
        // tests fin again; spurious wakeups just loop.
        const std::chrono::nanoseconds attente = std::min(reste, pas);
        if (attente == std::chrono::nanoseconds::max())
            reveil_.wait(verrou);
        else
            reveil_.wait_for(verrou, attente);
    }
}

void patienter(std::chrono::nanoseconds duree, std::chrono::milliseconds pas,
               const std::function<void()>& entreDeuxPas)
{
    patienterSauf(duree, pas, [&entreDeuxPas] {
        if (entreDeuxPas)
            entreDeuxPas();
        return false;
    });
}

bool patienterSauf(std::chrono::nanoseconds duree, std::chrono::milliseconds pas,
                   const std::function<bool()>& fin)
{
    const auto debut = horloge().monotonic();
    for (;;) {
        if (fin())
            return false;
        // The duration is measured on the clock in use but the step is real time, so on a
        // ManualClock this loops until a test advances it.
        if (horloge().monotonic() - debut >= duree)
            return true;
        std::this_thread::sleep_for(pas);
    }
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart)
    : wall_(wallStart)
{
}

std::chrono::system_clock::time_point ManualClock::wall() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wall_;
}

std::chrono::steady_clock::time_point ManualClock::monotonic() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return monotonic_;
}

std::chrono::nanoseconds ManualClock::attenteReelle(std::chrono::steady_clock::time_point echeance) const
{
    return monotonic() >= echeance ? std::chrono::nanoseconds::zero() : std::chrono::nanoseconds::max();
}

void ManualClock::advance(std::chrono::nanoseconds by)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
        monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
    }
    // Announced after the lock is released, because callbacks that call monotonic() or wall() take
    // mutex_, which is not recursive.
    annoncerChangement();
}

void ManualClock::setWall(std::chrono::system_clock::time_point to)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wall_ = to;
    }
    annoncerChangement();
}

bool ManualClock::regler(std::chrono::system_clock::time_point to)
{
    setWall(to);
    return true;
}

}  // namespace plateforme
