#pragma once
// The time left of a lane's charge: its selected charge time minus the time on the charge's
// chronometer, in milliseconds; negative once the selected time is over.

#include "Contexte/voiedecharge.h"

#include <QTime>

#include <cstdint>

inline int64_t tempsRestantMs(VoieDeCharge& voie)
{
    const QTime t = voie.get_tempsSelectionne();
    const int64_t selectionne =
        t.hour() * 3600000LL + t.minute() * 60000LL + t.second() * 1000LL + t.msec();
    return selectionne - voie.get_infosCharge()->get_chronometre()->elapsed();
}
