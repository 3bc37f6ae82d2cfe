// The CAN thread, which decodes the emergency stop's frame, never waits for the disk nor for an
// outside program: a new AC board firmware version arriving while the station information
// file's writes are held, and an interface restart whose command hangs.

#include "Boucle/sauvegarde_infos_borne.h"
#include "Configuration/verrou_fichiers.h"
#include "attente_essai.h"
#include "commande_essai.h"
#include "console_fichier.h"
#include "protocole_cartes.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

class FichierInfosTenu : public testing::Test {
protected:
    // The version the simulator's "version 42 11" reports (frame 0xE001C8: version 42, revision
    // 0xB) is in the station information file.
    bool versionSauvee() const
    {
        return station.racine.lire(fichier).find("ACBoardFirmwareVersion\nL000042B\n") !=
               std::string::npos;
    }

    const std::string fichier = "/home/root/BornePrincipale.txt";
    StationIntegree station;
};

// The station information file's lock is held, as another writer holds it through its write and
// sync on a slow disk. The AC board reports a new firmware version: the CAN thread takes it in
// memory and goes on, so a press of the emergency stop sent just after stops every lane while the
// lock is still held. The version is saved by the main loop's step once the lock is let go.
TEST_F(FichierInfosTenu, AnEmergencyStopIsSeenWhileTheFileIsHeldAndTheNewVersionIsSavedAfter)
{
    std::unique_lock<std::mutex> tenu(verrouPourFichier(station.racine.chemin(fichier)));
    station.commander("version 42 11");
    ASSERT_TRUE(attendreQue([&] { return station.infos.get_ACBoardFirmwareVersion() == "L000042B"; },
                            60s, 10ms));

    station.commander("estop on");
    ASSERT_TRUE(attendreQue([&] {
        for (VoieDeCharge* voie : listeVoies)
            if (!voie->get_situationARU())
                return false;
        return !listeVoies.empty() && station.contexte->get_gestionCAN()->get_modeAru() == 1;
    }, 60s, 10ms));

    // The step waits for the lock, on a thread of its own, then writes once it is let go.
    std::thread etape([] { sauverInfosBorneEnAttente(); });
    tenu.unlock();
    etape.join();
    EXPECT_TRUE(versionSauvee()) << station.racine.lire(fichier);
    station.commander("estop off");
}

// A version noted while the file is held reaches it through the main loop's own cycle once the
// file is let go: the CAN thread never writes it, and no other writer is waited for.
TEST_F(FichierInfosTenu, TheMainLoopItselfSavesTheVersionNotedWhileTheFileWasHeld)
{
    {
        std::lock_guard<std::mutex> tenu(verrouPourFichier(station.racine.chemin(fichier)));
        station.commander("version 42 11");
        ASSERT_TRUE(attendreQue(
            [&] { return station.infos.get_ACBoardFirmwareVersion() == "L000042B"; }, 60s, 10ms));
    }
    EXPECT_TRUE(station.tourner([&] { return versionSauvee(); })) << station.racine.lire(fichier);
}

// The board protocol's thread on real SocketCAN, on a machine without its interface: the silence
// rule restarts the interface through <root>/sbin/ip, a stand-in held for as long as the test
// wants. Each step is killed at its bound and logged as timed out, and the thread goes on.
class RedemarrageBloque : public testing::Test {
protected:
    RedemarrageBloque()
    {
        applicationQt();
        ::unsetenv("CAN_SIM_DIR");
        installerCommandeEssai(racine, "ip");
        racine.ecrire("/sbin/ip.bloque", "");
        plateforme::installerHorloge(&horloge);
        console.capturer(racine.chemin("/console.txt"));
    }
    ~RedemarrageBloque() override
    {
        // A command still held is let go, so that the thread can end.
        std::filesystem::remove(racine.chemin("/sbin/ip.bloque"));
        protocole.reset();
        const std::string sortie = console.lire();
        console.rendre();
        plateforme::installerHorloge(nullptr);
        if (HasFailure())
            std::cerr << "--- console of the test ---\n" << sortie << std::flush;
    }

    bool ligne(const std::string& texte) { return console.lire().find(texte) != std::string::npos; }

    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1700000000)};
    ConsoleFichier console;
    std::unique_ptr<ProtocoleCartes> protocole;
};

TEST_F(RedemarrageBloque, AHangingRestartCommandTimesOutAndTheCanThreadGoesOn)
{
    protocole = std::make_unique<ProtocoleCartes>();
    GestionCAN* can = protocole->get();
    ASSERT_TRUE(protocole->attendrePret());
    horloge.advance(3s);  // more than the 2 s of silence
    ASSERT_TRUE(attendreQue([&] { return ligne("--------> CAN timeout, no frames received"); }));
    ASSERT_TRUE(attendreQue([&] { return ligne("[ X ][    CAN] ip link set can0 down : timed out"); }));
    EXPECT_TRUE(ligne("(étape can0 -> OFF)"));
    EXPECT_TRUE(attendreQue([&] { return ligne("[ X ][    CAN] ip link set can0 up : timed out"); }));
    EXPECT_TRUE(ligne("(étape can0 -> ON)"));

    // The passes go on with the clock.
    const long passes = can->get_nombrePasses();
    horloge.advance(1s);
    EXPECT_TRUE(attendreQue([&] { return can->get_nombrePasses() > passes; }));
}

}  // namespace
