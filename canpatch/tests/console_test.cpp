/*
 * Checks the console line header against a fixed instant: the date in brackets, a five-column
 * marker chosen by level, then the tag right-aligned in a seven-column bracketed field; it also
 * checks the padded suid and bracketed log fields. Each test forces UTC and runs against a manual
 * clock.
 */
#include "console.h"

#include "system/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using namespace std::chrono;

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        plateforme::installerHorloge(&horloge_);
    }
    // Uninstalls the clock because it is a fixture member and is destroyed with the fixture.
    void TearDown() override { plateforme::installerHorloge(nullptr); }

    // 5 March 2024 07:09:02 UTC.
    plateforme::ManualClock horloge_{system_clock::from_time_t(1709622542)};
};

TEST_F(Console, DocumentedExample)
{
    const std::string entete = formaterEnteteConsole("ENV", CONSOLE_ATTENTION);
    EXPECT_EQ(entete, "[05/03/2024 07:09:02]( ! )[    ENV] ");
    // 36 = 21 for the date, 5 for the marker, 9 for the tag field, and 1 trailing space.
    EXPECT_EQ(entete.size(), 36u);
    EXPECT_EQ(enteteConsoleSansTag(), "[05/03/2024 07:09:02][   ][       ] ");
}

TEST_F(Console, EveryMarkerAndTheTagColumn)
{
    struct Cas {
        std::string tag;
        unsigned niveau;
        std::string apresDate;
    };
    // Levels from 16 up get the blank marker of level 0. The date is ASCII, so its 21 bytes split
    // cleanly from the multi-byte markers.
    const Cas cas[] = {
        {"can0", 0, "[   ][   can0] "},
        {"can0", 1, "[ X ][   can0] "},
        {"can0", 2, " >   [   can0] "},
        {"can0", 3, "   < [   can0] "},
        {"can0", 4, " /// [   can0] "},
        {"can0", 5, " \\\\\\ [   can0] "},
        {"can0", 6, "[ + ][   can0] "},
        {"can0", 7, "[ - ][   can0] "},
        {"can0", 8, "( ! )[   can0] "},
        {"can0", 9, " \u00b0\u00b0\u00b0 [   can0] "},
        {"can0", 10, "[ # ][   can0] "},
        {"can0", 11, " *** [   can0] "},
        {"can0", 12, "[(\u26a1)][   can0] "},
        {"can0", 13, "[\u2591\u2591\u2591][   can0] "},
        {"can0", 14, "[\u2592\u2592\u2592][   can0] "},
        {"can0", 15, "[\u2593\u2593\u2593][   can0] "},
        {"can0", 16, "[   ][   can0] "},
        {"can0", 1000, "[   ][   can0] "},
        {"GUARD77", 0, "[   ][GUARD77] "},      // seven characters: no blank added
        {"GUARDIAN9", 0, "[   ][GUARDIAN9] "},  // longer: printed whole
        {"", 0, "[   ][       ] "},
    };
    for (const Cas& c : cas) {
        const std::string entete = formaterEnteteConsole(c.tag, c.niveau);
        EXPECT_EQ(entete.substr(0, 21), "[05/03/2024 07:09:02]") << c.niveau;
        EXPECT_EQ(entete.substr(21), c.apresDate) << c.tag << " " << c.niveau;
    }
}

TEST_F(Console, PaddedFields)
{
    // The number is right-aligned in five columns and the name left-aligned in six; longer values
    // are printed whole, never cut.
    EXPECT_EQ(champSuid(42), "suid    42  ");
    EXPECT_EQ(champSuid(0), "suid     0  ");
    EXPECT_EQ(champSuid(123456), "suid 123456  ");
    EXPECT_EQ(champLogCrochets("can0", 6), "[ can0  ] ");
    EXPECT_EQ(champLogCrochets("interface", 6), "[ interface] ");
}

}  // namespace
