// The main loop's step that saves the station information the CAN thread took in memory: the
// AC board's firmware version is read at once by everyone, written by the step once per change,
// and never over the configuration locked for a reset.

#include "Boucle/sauvegarde_infos_borne.h"
#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "racine_station.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string fichierInfos = "/home/root/BornePrincipale.txt";

class SauvegardeInfosBorne : public testing::Test {
protected:
    SauvegardeInfosBorne()
    {
        racine.ecrire(fichierInfos, "identity\nA\n");
        CaptureStdout();
        infos.importer("BornePrincipale.txt", "/home/root/");
        GetCapturedStdout();
        set_infosBorne(&infos);
    }
    ~SauvegardeInfosBorne() override { set_infosBorne(nullptr); }

    // The step, its output dropped.
    void sauver()
    {
        CaptureStdout();
        sauverInfosBorneEnAttente();
        GetCapturedStdout();
    }

    RacineStation racine;
    ChargePointInfos infos;
};

TEST_F(SauvegardeInfosBorne, TheNotedVersionIsReadAtOnceAndWrittenByTheStepOncePerChange)
{
    infos.noter_ACBoardFirmwareVersion("L000012A3");
    EXPECT_EQ(infos.get_ACBoardFirmwareVersion(), "L000012A3");
    EXPECT_EQ(racine.lire(fichierInfos), "identity\nA\n");
    sauver();
    EXPECT_NE(racine.lire(fichierInfos).find("identity\nA\n"), std::string::npos);
    EXPECT_NE(racine.lire(fichierInfos).find("ACBoardFirmwareVersion\nL000012A3\n"),
              std::string::npos);

    // Nothing new, or the same version again: the step writes nothing.
    racine.ecrire(fichierInfos, "identity\nB\n");
    sauver();
    infos.noter_ACBoardFirmwareVersion("L000012A3");
    sauver();
    EXPECT_EQ(racine.lire(fichierInfos), "identity\nB\n");

    // Two changes between two steps: one write, of the last one.
    infos.noter_ACBoardFirmwareVersion("L0000011");
    infos.noter_ACBoardFirmwareVersion("L0000022");
    sauver();
    EXPECT_NE(racine.lire(fichierInfos).find("ACBoardFirmwareVersion\nL0000022\n"),
              std::string::npos);
}

TEST_F(SauvegardeInfosBorne, TheConfigurationLockedForAResetIsNotWritten)
{
    infos.noter_ACBoardFirmwareVersion("L000012A3");
    CaptureStdout();
    infos.verrouiller();
    GetCapturedStdout();
    sauver();
    EXPECT_EQ(racine.lire(fichierInfos), "identity\nA\n");
    EXPECT_EQ(infos.get_ACBoardFirmwareVersion(), "L000012A3");
}

}  // namespace
