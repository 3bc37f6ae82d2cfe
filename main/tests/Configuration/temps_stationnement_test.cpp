// The one table of parking times the screens offer.

#include "Configuration/temps_stationnement.h"

#include <gtest/gtest.h>

namespace {

TEST(TempsStationnement, TextsAndMinutesOfTheTable)
{
    // The eight entries of the table, each checked in both directions.
    const std::pair<const char*, int> cas[] = {{"5 min", 5},   {"10 min", 10}, {"15 min", 15},
                                               {"20 min", 20}, {"30 min", 30}, {"45 min", 45},
                                               {"1 h", 60},    {"2 h", 120}};
    for (const auto& [texte, minutes] : cas) {
        EXPECT_EQ(minutesStationnement(texte), minutes) << texte;
        EXPECT_EQ(texteStationnement(minutes), texte) << minutes;
    }
    // Matching is exact, so spacing, case and a leading space all matter; any unknown text gives
    // 0.
    for (const char* autre : {"", "3 h", "5min", "5 MIN", " 5 min", "24 h", "8 h"})
        EXPECT_EQ(minutesStationnement(autre), 0) << autre;
    // Minute values not in the table, such as 0 and 180, give an empty text.
    EXPECT_EQ(texteStationnement(0), "");
    EXPECT_EQ(texteStationnement(180), "");
}

}  // namespace
