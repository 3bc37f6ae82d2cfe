#pragma once
// Helpers of the station model: the station clock in whole seconds and number formats. Log
// lines are written with journaliser() from common/log.h.

#include "common/log.h"
#include "system/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

// The station clock's wall time in seconds since the epoch.
inline std::time_t maintenantSecondes()
{
    return std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
}

// A power in kW in fixed notation with exactly two decimals ("3.68").
inline std::string texteKilowatts(double kilowatts)
{
    char texte[32];
    std::snprintf(texte, sizeof texte, "%.2f", kilowatts);
    return texte;
}
