#pragma once
// The station clock set from the central system's time (the BootNotification and Heartbeat
// answers): the wall clock, then the hardware clock ("hwclock -l", "hwclock -w"; their results
// are not looked at, but for a time-out). Those are outside programs, and a slow real-time clock
// may take tens of seconds to answer, so the sets run on a worker thread of their own and the
// OCPP messaging that asks for one goes on at once.
//
// Sets run one at a time, in the order asked. A set asked while another runs waits for it, and
// a newer one asked meanwhile takes its place: only the central system's latest time matters.
// The time a set waited on the station's monotonic clock is added to the time it sets, so that
// the wait does not leave the clock behind.
//
// Each program is bounded (the constructor's time limit, plateforme::kMachineCommandTimeout
// unless a test asks for another): one that hangs is killed past it, its end logged as an error ("OCPP",
// "[Horloge] hwclock -l : timed out"), and the set goes on. So a hanging hardware clock holds
// neither the sets asked after it nor the destructor, which lets the running set and the waiting
// one end, then joins the worker.

#include "system/command_runner.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

class ReglageHorloge {
public:
    explicit ReglageHorloge(std::chrono::milliseconds delai = plateforme::kMachineCommandTimeout);
    ~ReglageHorloge();
    ReglageHorloge(const ReglageHorloge&) = delete;
    ReglageHorloge& operator=(const ReglageHorloge&) = delete;

    // Asks for the station clock to be set to t; returns at once.
    void demander(time_t t);

private:
    struct Demande {
        time_t temps;
        std::chrono::steady_clock::time_point depuis;
    };

    // The worker's loop, until the destructor.
    void travailler();
    void regler(const Demande& demande) const;

    std::mutex mutex;
    std::condition_variable reveil;
    std::optional<Demande> enAttente;
    bool arret = false;
    const std::chrono::milliseconds delai;  // of each program
    std::thread fil;  // last: started once the rest exists
};
