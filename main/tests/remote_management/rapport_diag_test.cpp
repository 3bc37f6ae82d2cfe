// The diagnostic report writer on the station's manual clock: one report per export that works,
// the reports gathered while the export file could not be written all exported by the next one
// that works, the filters applied to the commands' output, an item whose command prints nothing.

#include "attente_essai.h"
#include "commande_essai.h"
#include "console_fichier.h"
#include "racine_station.h"
#include "remote_management/rapport_diag.h"
#include "system/clock.h"

#include <gtest/gtest.h>


namespace {

class Rapport : public testing::Test {
protected:
    void SetUp() override
    {
        plateforme::installerHorloge(&horloge);
        console.capturer(racine.chemin() + "/console.log");
        // The interfaces answer through the machine-command seam: two lines, one with "inet".
        installerCommandeEssai(racine, "ifconfig");
        racine.ecrire("/sbin/ifconfig.sortie", "eth0: flags\ninet 10.0.0.1\n");
        std::filesystem::create_directories(racine.chemin("/diag"));
    }
    void TearDown() override
    {
        plateforme::installerHorloge(nullptr);
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
    }
    int echecs() { return compter(console.lire(), ": ECHEC"); }
    // Moves the clock to the writer's next export, then waits for `condition`. The writer takes
    // its next time from the clock once its export is logged, which a move may precede on a busy
    // machine: the clock then goes on by a second at a time until the export comes (far less
    // than the 20 s of a further export).
    bool exportSuivant(const std::function<bool()>& condition)
    {
        horloge.advance(std::chrono::seconds(20));
        for (int pas = 0; pas < 30; ++pas) {
            if (attendreQue(condition, std::chrono::seconds(2)))
                return true;
            horloge.advance(std::chrono::seconds(1));
        }
        return false;
    }

    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1750000000)};
    ConsoleFichier console;
};

TEST_F(Rapport, OneReportPerExportAndTheFilteredLines)
{
    RapportDIAG rapport("rapport.txt", racine.chemin("/diag/"));
    ASSERT_TRUE(attendreQue([&] { return rapport.get_exporte(); }));
    const std::string texte = racine.lire("/diag/rapport.txt");
    EXPECT_EQ(compter(texte, "[ ------ Mémoire ]"), 1);
    EXPECT_EQ(racine.lire("/diag/diagnostic.tmp"), "");
    // Only the "inet" lines of the interfaces; the modem program is absent: its title is
    // followed directly by the next item.
    EXPECT_NE(texte.find("[ ------ eth ]\n[-] Adresse IP\ninet 10.0.0.1\n[ ------ Modem ]"),
              std::string::npos)
        << texte;
    EXPECT_NE(texte.find("[-] Version\n[-] PID\n"), std::string::npos);
    EXPECT_NE(texte.find("[-] Version:\nD-3-8-6-1_MV-2.4\n"), std::string::npos);
    EXPECT_EQ(texte.find("flags"), std::string::npos);
}

TEST_F(Rapport, ReportsGatheredWhileTheExportFailsLeaveTogether)
{
    // The export file is a folder at first: it cannot be written.
    std::filesystem::create_directories(racine.chemin("/diag/rapport.txt"));
    RapportDIAG rapport("rapport.txt", racine.chemin("/diag/"));
    ASSERT_TRUE(attendreQue([&] { return echecs() == 1; }));
    ASSERT_TRUE(exportSuivant([&] { return echecs() == 2; }));
    std::filesystem::remove(racine.chemin("/diag/rapport.txt"));
    ASSERT_TRUE(exportSuivant([&] { return rapport.get_exporte(); }));
    EXPECT_EQ(compter(racine.lire("/diag/rapport.txt"), "[ ------ Boot ]"), 3);
    EXPECT_EQ(racine.lire("/diag/diagnostic.tmp"), "");
}

}  // namespace
