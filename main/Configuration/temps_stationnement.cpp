/*
 * Converts between the screens' parking-time labels and minutes through one fixed table, which
 * both functions scan in order.
 */
#include "Configuration/temps_stationnement.h"

#include <utility>

namespace {

const std::pair<const char*, int> TEMPS[] = {
    {"5 min", 5},   {"10 min", 10}, {"15 min", 15}, {"20 min", 20},
    {"30 min", 30}, {"45 min", 45}, {"1 h", 60},    {"2 h", 120},
};

}  // namespace

int minutesStationnement(const std::string& texte)
{
    for (const auto& [libelle, minutes] : TEMPS)
        if (texte == libelle)
            return minutes;
    // Only an exact, case-sensitive label matches, so "1h" or "60 min" fall through to 0.
    return 0;
}

std::string texteStationnement(int minutes)
{
    for (const auto& [libelle, m] : TEMPS)
        if (m == minutes)
            return libelle;
    return "";
}
