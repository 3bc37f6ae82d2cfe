// Watchdog feeder and the alive tick of the screens' clock.

#include "ihm/interactions_qml_cpp.h"
#include "langues_essai.h"
#include "attente_essai.h"
#include "console_fichier.h"
#include "system/clock.h"
#include "Cartes/watchdog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

TEST(Watchdog, DeviceThatCannotBeOpenedFeedsNothing)
{
    RacineStation racine;
    CaptureStdout();
    Watchdog watchdog(racine.chemin("/dev/watchdog"));
    watchdog.initialiser();
    watchdog.rafraichir();
    const std::string sortie = GetCapturedStdout();
    EXPECT_FALSE(watchdog.estActif());
    EXPECT_NE(sortie.find("[ WTCHDG] déclaré en " + racine.chemin("/dev/watchdog")), std::string::npos);
    EXPECT_NE(sortie.find("[       ] WTCHDGinitialisation - début"), std::string::npos);
    EXPECT_NE(sortie.find("[       ] WTCHDG échec de l'ouverture"), std::string::npos);
    EXPECT_NE(sortie.find("[       ] WTCHDGinitialisation - fin"), std::string::npos);
    EXPECT_EQ(sortie.find("autonomie"), std::string::npos);
    EXPECT_FALSE(racine.existe("/dev/watchdog"));
}

TEST(Watchdog, EveryFeedWritesOneZeroByte)
{
    RacineStation racine;
    racine.ecrire("/dev/watchdog", "");
    CaptureStdout();
    Watchdog watchdog(racine.chemin("/dev/watchdog"));
    ASSERT_TRUE(watchdog.ouvrir());
    watchdog.rafraichir();
    watchdog.rafraichir();
    GetCapturedStdout();
    EXPECT_EQ(racine.lire("/dev/watchdog"), std::string(2, '\0'));
}

// The start-up feeding, on the station clock moved by the test: a feed and a tick line a second
// for ten seconds, then the line that hands the feeding to the screen's clock.
TEST(Watchdog, FeedsOnceASecondForTheFirstTenSecondsOnTheStationClock)
{
    RacineStation racine;
    racine.ecrire("/dev/watchdog", "");
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    ConsoleFichier console;
    console.capturer(racine.chemin("/console.txt"));
    auto octets = [&] { return racine.lire("/dev/watchdog").size(); };
    std::vector<std::size_t> parSeconde;
    {
        Watchdog watchdog(racine.chemin("/dev/watchdog"));
        watchdog.initialiser();
        for (std::size_t seconde = 1; seconde <= 10; ++seconde) {
            EXPECT_TRUE(attendreQue([&] { return octets() == seconde; })) << seconde;
            // The clock stands still: no other feed.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            parSeconde.push_back(octets());
            horloge.advance(std::chrono::seconds(1));
        }
        EXPECT_TRUE(attendreQue([&] {
            return console.lire().find("WTCHDGautonomie de 10sec: OFF") != std::string::npos;
        }));
    }
    console.rendre();
    plateforme::installerHorloge(nullptr);
    EXPECT_EQ(parSeconde, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(racine.lire("/dev/watchdog"), std::string(10, '\0'));
    const std::string sortie = console.lire();
    for (int tick = 1; tick <= 10; ++tick)
        EXPECT_EQ(compter(sortie, "WTCHDGautonomie tick -> " + std::to_string(tick) + "\n"), 1)
            << tick;
    EXPECT_NE(sortie.find("WTCHDGautonomie de 10sec: ON"), std::string::npos);
}

// The threads of this process that bear that name.
int filsNommes(const std::string& nom)
{
    int n = 0;
    for (const auto& fil : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(fil.path() / "comm");
        std::string lu;
        std::getline(comm, lu);
        n += lu == nom ? 1 : 0;
    }
    return n;
}

// A watchdog destroyed within its first ten seconds, its thread asleep until a second of the
// station clock that never comes: the destruction ends the thread at once and waits for it, so
// nothing of the object is used afterwards, however the clock moves.
TEST(Watchdog, DestroyedWithinItsFirstTenSecondsItsThreadEndsAtOnce)
{
    RacineStation racine;
    racine.ecrire("/dev/watchdog", "");
    auto horloge = std::make_unique<plateforme::ManualClock>();
    plateforme::installerHorloge(horloge.get());
    ConsoleFichier console;
    console.capturer(racine.chemin("/console.txt"));
    auto watchdog = std::make_unique<Watchdog>(racine.chemin("/dev/watchdog"));
    watchdog->initialiser();
    EXPECT_TRUE(attendreQue([&] { return racine.lire("/dev/watchdog").size() == 1; }));
    EXPECT_EQ(filsNommes("watchdog"), 1);
    std::atomic<bool> detruit{false};
    std::thread destruction([&] {
        watchdog.reset();
        detruit = true;
    });
    const bool aussitot = attendreQue([&] { return detruit.load(); });
    // A destruction that waits for the clock is freed, so that the test ends.
    if (!aussitot)
        horloge->advance(std::chrono::seconds(10));
    destruction.join();
    EXPECT_TRUE(aussitot);
    const int restants = filsNommes("watchdog");
    EXPECT_EQ(restants, 0);
    if (restants != 0) {
        // A thread left asleep would wake into the freed object at the clock's next move or
        // change: the clock stays installed and still until the process ends.
        horloge.release();
        console.rendre();
        return;
    }
    for (int seconde = 0; seconde < 10; ++seconde)
        horloge->advance(std::chrono::seconds(1));
    console.rendre();
    plateforme::installerHorloge(nullptr);
    EXPECT_EQ(racine.lire("/dev/watchdog"), std::string(1, '\0'));
    const std::string sortie = console.lire();
    EXPECT_EQ(compter(sortie, "WTCHDGautonomie tick -> "), 1) << sortie;
    EXPECT_EQ(sortie.find("autonomie de 10sec: OFF"), std::string::npos) << sortie;
}

TEST(InteractionsQMLCPP, ClockFeedsTheWatchdogOnlyWhileABodyIsShown)
{
    applicationEssai();
    RacineStation racine;
    racine.ecrire("/dev/watchdog", "");
    CaptureStdout();
    Watchdog watchdog(racine.chemin("/dev/watchdog"));
    ASSERT_TRUE(watchdog.ouvrir());
    InteractionsQMLCPP bridge(&watchdog);
    for (int tick = 1; tick <= 10; ++tick)
        bridge.getTime();
    const std::string apresDix = GetCapturedStdout();
    CaptureStdout();
    bridge.getTime();
    bridge.getTime();
    bridge.getTime();
    const std::string apresTreize = GetCapturedStdout();
    EXPECT_EQ(apresDix.find("Watchdog imminent"), std::string::npos);
    EXPECT_EQ(compter(apresTreize, "( ! )[ WTCHDG] Watchdog imminent (pas de corps affiché en QML)"), 1);
    EXPECT_EQ(racine.lire("/dev/watchdog"), "");

    bridge.set_corps_actuel("accueil");
    const QString heure = bridge.getTime();
    EXPECT_TRUE(QRegularExpression("^[0-2][0-9][: ][0-5][0-9]$").match(heure).hasMatch())
        << heure.toStdString();
    EXPECT_EQ(racine.lire("/dev/watchdog"), std::string(1, '\0'));

    // A tick with a body starts the count again.
    bridge.set_corps_actuel("");
    CaptureStdout();
    for (int tick = 1; tick <= 11; ++tick)
        bridge.getTime();
    EXPECT_EQ(compter(GetCapturedStdout(), "Watchdog imminent"), 1);
}

TEST(InteractionsQMLCPP, ScreenRotationAngles)
{
    InteractionsQMLCPP bridge(nullptr);
    EXPECT_EQ(bridge.get_angle_rotation(), 90u);
    for (uint angle : {0u, 90u, 180u, 270u}) {
        bridge.setScreenRotationAngle(angle);
        EXPECT_EQ(bridge.get_angle_rotation(), angle);
    }
    for (uint angle : {45u, 360u, 1000u}) {
        bridge.setScreenRotationAngle(angle);
        EXPECT_EQ(bridge.get_angle_rotation(), 90u);
    }
    EXPECT_FALSE(bridge.getTime().isEmpty());
}

}  // namespace
