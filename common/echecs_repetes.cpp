/*
 * Counts consecutive failures and logs them through a one-minute throttle, clearing both on
 * success.
 */
#include "common/echecs_repetes.h"

#include "common/log.h"
#include "system/clock.h"

void EchecsRepetes::noter(bool reussi, const std::string& tag, const std::string& texteEchec)
{
    if (reussi) {
        echecs = 0;
        // A new throttle lets the next failure through at once.
        rappel = plateforme::LogThrottle(kRappel);
        return;
    }
    ++echecs;
    if (rappel.allow(plateforme::horloge().monotonic()))
        journaliser(tag, NIVEAU_ERREUR,
                    echecs == 1 ? texteEchec
                                : texteEchec + " (" + std::to_string(echecs) + " échecs)");
}
