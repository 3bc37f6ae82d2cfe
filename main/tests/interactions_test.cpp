// Watchdog feeder and the alive tick of the screens' clock.

#include "ihm/interactions_qml_cpp.h"
#include "langues_essai.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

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
