// The clock-set worker on its own: the recording hardware-clock stand-in under the station root's
// sbin, held by the test while a set runs, and the manual station clock, moved by the test while
// sets wait.

#include "ocpp/reglage_horloge.h"

#include "attente_essai.h"
#include "commande_essai.h"
#include "console_fichier.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <memory>

namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Times the central system answers.
const time_t T1 = 1925089445;
const time_t T2 = T1 + 600;
const time_t T3 = T1 + 1200;

// Whatever a test's outcome, the held program is let go before the worker's end waits for it.
struct Lacher {
    std::string bloque;
    ~Lacher() { std::filesystem::remove(bloque); }
};

// Every call of the hardware clock is held until the test lets it go.
class ReglageHorlogeOCPP : public testing::Test {
protected:
    void SetUp() override
    {
        plateforme::installerHorloge(&horloge);
        console.capturer(racine.chemin("/console.log"));
        installerCommandeEssai(racine, "hwclock");
        racine.ecrire("/sbin/hwclock.bloque", "");
    }
    void TearDown() override
    {
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
        plateforme::installerHorloge(nullptr);
    }

    std::string appels() const { return appelsCommandeEssai(racine, "hwclock"); }
    bool appelsSont(const std::string& attendus) const
    {
        return attendreQue([&] { return appels() == attendus; });
    }

    RacineStation racine;
    plateforme::ManualClock horloge{system_clock::from_time_t(1750000000)};
    ConsoleFichier console;
    const std::string bloque = racine.chemin("/sbin/hwclock.bloque");
};

}  // namespace

// Of the sets asked while one runs, only the latest runs after it, once; it sets the time asked
// plus the time it waited on the station's monotonic clock.
TEST_F(ReglageHorlogeOCPP, OnlyTheLatestSetAskedWhileOneRunsFollowsItWithTheTimeItWaited)
{
    {
        ReglageHorloge reglage;
        const Lacher lacher{bloque};
        reglage.demander(T1);
        ASSERT_TRUE(appelsSont("-l\n"));
        EXPECT_EQ(system_clock::to_time_t(horloge.wall()), T1);
        reglage.demander(T2);
        horloge.advance(seconds(5));
        reglage.demander(T3);
        horloge.advance(seconds(7));
        EXPECT_EQ(appels(), "-l\n");
        std::filesystem::remove(bloque);
        ASSERT_TRUE(appelsSont("-l\n-w\n-l\n-w\n"));
    }
    // The worker has ended: nothing ran after the latest set.
    EXPECT_EQ(appels(), "-l\n-w\n-l\n-w\n");
    EXPECT_EQ(system_clock::to_time_t(horloge.wall()), T3 + 7);
    EXPECT_EQ(console.lire().find("[Horloge]"), std::string::npos) << console.lire();
}

// A hardware clock that hangs is killed past the bound and logged: the set waiting behind it runs
// then, and the worker's end, begun while the first set hangs and the second waits, carries the
// waiting set out before it returns.
TEST_F(ReglageHorlogeOCPP, AHangingHardwareClockIsKilledPastTheBoundAndTheWaitingSetRunsBeforeTheEnd)
{
    auto reglage = std::make_unique<ReglageHorloge>(seconds(2));
    std::future<void> fin;
    const Lacher lacher{bloque};
    reglage->demander(T1);
    ASSERT_TRUE(appelsSont("-l\n"));
    reglage->demander(T2);
    horloge.advance(seconds(3));
    fin = std::async(std::launch::async, [&] { reglage.reset(); });
    // Both programs of the first set were killed, and the waiting set has begun.
    ASSERT_TRUE(appelsSont("-l\n-w\n-l\n"));
    std::filesystem::remove(bloque);
    ASSERT_EQ(fin.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(appels(), "-l\n-w\n-l\n-w\n");
    EXPECT_EQ(system_clock::to_time_t(horloge.wall()), T2 + 3);
    const std::string lignes = console.lire();
    EXPECT_EQ(compter(lignes, "[   OCPP] [Horloge] hwclock -l : timed out\n"), 1) << lignes;
    EXPECT_EQ(compter(lignes, "[   OCPP] [Horloge] hwclock -w : timed out\n"), 1) << lignes;
}
