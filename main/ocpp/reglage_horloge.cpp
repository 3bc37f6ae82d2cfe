/*
 * A single worker thread sets the clocks. demander overwrites the one pending slot under the mutex
 * and wakes the worker. The worker empties the slot and drops the lock while the slow set runs, so
 * a newer request can replace the pending one meanwhile. The destructor raises arret under the
 * same mutex, wakes the worker and joins it.
 */
#include "ocpp/reglage_horloge.h"

#include "common/log.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/nom_fil.h"

namespace {

const char* const TAG = "OCPP";

}  // namespace

ReglageHorloge::ReglageHorloge(std::chrono::milliseconds delai_)
    : delai(delai_), fil(&ReglageHorloge::travailler, this)
{
    plateforme::nommerFil(fil.native_handle(), "ocpp-horloge");
}

ReglageHorloge::~ReglageHorloge()
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        arret = true;
    }
    reveil.notify_all();
    fil.join();
}

void ReglageHorloge::demander(time_t t)
{
    {
        std::lock_guard<std::mutex> verrou(mutex);
        enAttente = Demande{t, plateforme::horloge().monotonic()};
    }
    reveil.notify_all();
}

void ReglageHorloge::travailler()
{
    std::unique_lock<std::mutex> verrou(mutex);
    for (;;) {
        reveil.wait(verrou, [this] { return arret || enAttente.has_value(); });
        // The worker returns only when the slot is empty. A request still pending when arret is
        // raised is set before the worker stops.
        if (!enAttente)
            return;
        const Demande demande = *enAttente;
        enAttente.reset();
        // The lock is released for the set itself, so demander never waits for the external
        // programs.
        verrou.unlock();
        regler(demande);
        verrou.lock();
    }
}

void ReglageHorloge::regler(const Demande& demande) const
{
    // The time spent waiting is added to the time asked for. For example, a request made at
    // monotonic 100 s and run at 130 s sets the clock to temps + 30 s.
    const auto attente = plateforme::horloge().monotonic() - demande.depuis;
    plateforme::reglerHorloge(
        std::chrono::system_clock::from_time_t(demande.temps) +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(attente));
    plateforme::CommandOptions options;
    options.timeout = delai;
    // "-l" runs before "-w", each bounded by delai. Any outcome other than a time-out is ignored.
    for (const std::string option : {"-l", "-w"}) {
        const plateforme::CommandResult resultat =
            plateforme::runMachineCommand({"hwclock", option}, options);
        if (resultat.issue == plateforme::CommandResult::Issue::TimedOut)
            journaliser(TAG, NIVEAU_ERREUR,
                        "[Horloge] " + plateforme::describe({"hwclock", option}, resultat));
    }
}
