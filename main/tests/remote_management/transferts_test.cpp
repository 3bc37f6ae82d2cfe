// Remote transfers on their own: the transfer tool's end mapped to a text with a scripted fake
// tool (each exit code, no start, a signal, the limit outlived), the command lines the attempts
// give it, and the transfer manager's passes and ticks on the station's manual clock (retrieve
// date, callback order over failed attempts, no attempt at all, diagnostics one at a time, the
// clock set back and forward).

#include "attente_essai.h"
#include "commande_essai.h"
#include "console_fichier.h"
#include "racine_station.h"
#include "transferts_essai.h"
#include "remote_management/gestion_transferts.h"
#include "system/clock.h"

#include <gtest/gtest.h>


#include <atomic>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// The fixture gives each test a station root, a manual clock started at 1750000000 (the same
// instant used as `maintenant` below), a captured console and a scripted fake tool; TearDown
// undoes the global hooks in reverse order.
class Transferts : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed first so the manager and the runner read this clock, letting tests move time
        // with advance() and setWall() instead of sleeping.
        plateforme::installerHorloge(&horloge);
        // The console goes to a file in the root so tests can search the log text; TearDown prints
        // it only when the test failed.
        console.capturer(racine.chemin() + "/console.log");
        installerOutilFactice(racine);
        // Runner settings are emptied here and again in TearDown, so a short limit set by one test
        // cannot reach the next.
        installer_outil_transfert({});
    }
    void TearDown() override
    {
        installer_outil_transfert({});
        plateforme::installerHorloge(nullptr);
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
    }

    // The fake tool reads /outil.code to choose how it ends: an exit number, "signal" or "dort",
    // as the tests below use.
    void code(const std::string& c) { racine.ecrire("/outil.code", c); }
    // One argument list per run of the tool, in the order the runs happened.
    std::vector<std::vector<std::string>> appels() const { return appelsOutil(racine); }

    // A transfer whose handlers append their names to `ordre`.
    RappelsTransfert rappelsNotes()
    {
        RappelsTransfert r;
        // The attempt number is read when the handler runs; failures already see it advanced, so a
        // first failed attempt logs "echec 2" and three failures end with "final 4".
        r.debut = [this](void*, TransfertDistant* t) {
            ordre.push_back("debut " + std::to_string(t->get_numero_tentative()));
        };
        r.ok = [this](void*, TransfertDistant*) { ordre.push_back("ok"); };
        r.echec = [this](void*, TransfertDistant* t) {
            ordre.push_back("echec " + std::to_string(t->get_numero_tentative()));
        };
        r.echec_final = [this](void*, TransfertDistant* t) {
            ordre.push_back("final " + std::to_string(t->get_numero_tentative()));
        };
        return r;
    }
    std::unique_ptr<TR_InfosConnexion_FTP> ftp() const
    {
        return std::make_unique<TR_InfosConnexion_FTP>("u", "p", "h", 21);
    }

    RacineStation racine;
    // Starts at a fixed instant so retrieve dates can be written as offsets from it.
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1750000000)};
    ConsoleFichier console;
    std::vector<std::string> ordre;
};

TEST_F(Transferts, EachEndOfTheToolHasItsText)
{
    // A clean exit maps to an empty text; every failure text starts with a space, and an unknown
    // exit keeps its number, as in code 7 giving " erreur inconnue : 7".
    const struct {
        std::string code;
        std::string texte;
    } cas[] = {
        {"0", ""},
        {"1", " erreur serveur"},
        {"2", " erreur proxy"},
        {"3", " erreur contenu"},
        {"4", " erreur protocol"},
        {"5", " erreur fichier"},
        {"6", " erreur timeout"},
        {"7", " erreur inconnue : 7"},
        {"signal", " erreur signal : 9"},
    };
    for (const auto& c : cas) {
        code(c.code);
        // Streaming the code names the failing case in the report.
        EXPECT_EQ(lancer_outil_transfert({"-b"}), c.texte) << c.code;
    }
}

TEST_F(Transferts, AToolThatCannotStartOrOutlivesItsLimitFailsWithItsOwnText)
{
    installer_outil_transfert({racine.chemin("/home/root/absent"), std::chrono::hours(1)});
    // rfind at position 0 checks only that the text starts with the launch-failure prefix, because
    // the rest depends on the system's error.
    EXPECT_EQ(lancer_outil_transfert({"-b"}).rfind(" erreur lancement : ", 0), 0u);

    // The limit is a setting of the runner (an hour on the station): a short one here.
    code("dort");
    installer_outil_transfert({racine.chemin("/home/root/xferctl"), std::chrono::milliseconds(300)});
    // A tool killed for outliving its limit gives the same text as exit code 6.
    EXPECT_EQ(lancer_outil_transfert({"-b"}), " erreur timeout");
}

TEST_F(Transferts, AttemptsGiveTheToolItsCommandLines)
{
    GestionTransferts gestion;
    // The password's ':' and '@' and the space in the file name must be percent-encoded in the URL
    // (%3A, %40, %20), while the local destination keeps the plain name.
    gestion.ajouter_mise_a_jour("/fw/pack 1.zip", "/home/root/firmware/", "", 0,
                                std::make_unique<TR_InfosConnexion_FTP>("jo", "p:w@d", "h", 21), 1,
                                0, rappelsNotes());
    gestion.ajouter_telechargement("/img.png", "/dl/", "", std::make_unique<TR_InfosConnexion_HTTP>("w", 8080),
                                   1, 0, {});
    gestion.ajouter_diagnostic(racine.chemin("/archive.zip"), "/diag/", "CP1_1_diagnostic.tgz", 0, 0,
                               std::make_unique<TR_InfosConnexion_FTP>("u", "p", "h", 2121), 1, 0,
                               {});
    // The archive and the diagnostic script must exist before the first pass, or the upload would
    // not run as expected.
    racine.ecrire("/archive.zip", "x");
    installerStandIn(racine, "/home/root/diagnostic.sh");
    // The download that follows a removed transfer waits for the next pass.
    gestion.passe();
    gestion.passe();
    // Expected in call order: the update and the upload run before the download, which waits
    // behind the removed update.
    const std::vector<std::vector<std::string>> attendus = {
        {"-b", "-d", "ftp://jo:p%3Aw%40d@h:21/fw/pack%201.zip", "/home/root/firmware/pack 1.zip"},
        {"-b", "-u", racine.chemin("/archive.zip"), "ftp://u:p@h:2121/diag/CP1_1_diagnostic.tgz"},
        {"-b", "-d", "http://w:8080/img.png", "/dl/img.png"},
    };
    EXPECT_EQ(appels(), attendus);
    EXPECT_EQ(gestion.taille(), 0u);
    const std::string c = console.lire();
    EXPECT_NE(c.find("[DOWNLOAD][PROCESS][FTP] tentative 1 - downloadé sous le nom pack 1.zip"),
              std::string::npos);
    EXPECT_NE(c.find("[DOWNLOAD][PROCESS][HTTP] tentative 1 - downloadé vers /dl/"), std::string::npos);
    // The raw password must appear only encoded in the tool's arguments, never in the console.
    EXPECT_EQ(c.find("p:w@d"), std::string::npos) << "no password in the log";
}

TEST_F(Transferts, ThreeFailedAttemptsCallTheHandlersInOrderAtTheirIntervals)
{
    code("1");
    GestionTransferts gestion;
    // Three attempts 60 s apart; tic is called before each pass so the elapsed station time is
    // counted toward the wait.
    gestion.ajouter_telechargement("/a.bin", "/home/root/", "", ftp(), 3, 60, rappelsNotes());
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(ordre, (std::vector<std::string>{"debut 1", "echec 2"}));
    // 59 s are not enough; the 60th second is.
    horloge.advance(seconds(59));
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(ordre.size(), 2u);
    horloge.advance(seconds(1));
    gestion.tic();
    gestion.passe();
    horloge.advance(seconds(60));
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(ordre, (std::vector<std::string>{"debut 1", "echec 2", "debut 2", "echec 3",
                                               "debut 3", "final 4"}));
    EXPECT_EQ(gestion.taille(), 0u);
    // One tool run per attempt: the final failure adds no run of its own.
    EXPECT_EQ(appels().size(), 3u);
}

TEST_F(Transferts, ZeroAttemptsOrOneFailedAttemptEndWithTheFinalFailureOnly)
{
    code("5");
    GestionTransferts gestion;
    // With zero attempts the tool never runs and only the final handler fires, still reporting
    // attempt 1.
    gestion.ajouter_telechargement("/a", "/home/root/", "", ftp(), 0, 0, rappelsNotes());
    gestion.passe();
    EXPECT_EQ(ordre, (std::vector<std::string>{"final 1"}));
    EXPECT_TRUE(appels().empty());
    ordre.clear();
    gestion.ajouter_telechargement("/a", "/home/root/", "", ftp(), 1, 0, rappelsNotes());
    gestion.passe();
    // A single failed attempt skips the plain failure handler and goes straight to the final one.
    EXPECT_EQ(ordre, (std::vector<std::string>{"debut 1", "final 2"}));
}

TEST_F(Transferts, AFirmwareDownloadWaitsForItsRetrieveDate)
{
    GestionTransferts gestion;
    const time_t maintenant = 1750000000;
    // The retrieve date is 3600 s ahead: 3599 s leave the update waiting, the 3600th second starts
    // it.
    gestion.ajouter_mise_a_jour("/f-0.zip", "/home/root/", "", maintenant + 3600, ftp(), 1, 0,
                                rappelsNotes());
    gestion.passe();
    horloge.advance(seconds(3599));
    gestion.passe();
    EXPECT_TRUE(ordre.empty());
    EXPECT_EQ(gestion.etat_premier(TransfertDistant::TYPE_MISE_A_JOUR), TransfertDistant::ATTENTE);
    // A kind with no queued transfer has no state at all.
    EXPECT_EQ(gestion.etat_premier(TransfertDistant::TYPE_DIAGNOSTIC), std::nullopt);
    horloge.advance(seconds(1));
    gestion.passe();
    EXPECT_EQ(ordre, (std::vector<std::string>{"debut 1", "ok"}));
}

TEST_F(Transferts, DiagnosticsUploadsRunOneAtATimeWhileOtherKindsAreStepped)
{
    installerStandIn(racine, "/home/root/diagnostic.sh");
    racine.ecrire("/d.zip", "x");
    code("1");
    GestionTransferts gestion;
    std::vector<std::string> debuts;
    // Each handler keeps its own name by value and pushes into the shared `debuts` list.
    const auto rappels = [&](const std::string& nom) {
        RappelsTransfert r;
        r.debut = [&debuts, nom](void*, TransfertDistant*) { debuts.push_back(nom); };
        return r;
    };
    // D1 gets two attempts 30 s apart and D2 one, so D1's failure leaves D2 queued behind it.
    gestion.ajouter_diagnostic(racine.chemin("/d.zip"), "/", "un", 0, 0, ftp(), 2, 30, rappels("D1"));
    gestion.ajouter_diagnostic(racine.chemin("/d.zip"), "/", "deux", 0, 0, ftp(), 1, 0, rappels("D2"));
    gestion.ajouter_telechargement("/t", "/home/root/", "", ftp(), 1, 0, rappels("T"));
    gestion.tic();
    gestion.passe();
    // The first upload failed and waits 30 s: the second waits behind it, the download ran.
    EXPECT_EQ(debuts, (std::vector<std::string>{"D1", "T"}));
    // A pass with no time elapsed starts nothing: D1 is still waiting out its 30 s.
    gestion.passe();
    EXPECT_EQ(debuts.size(), 2u);
    // The tool now succeeds, so D1's second attempt removes it.
    code("0");
    horloge.advance(seconds(30));
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(debuts, (std::vector<std::string>{"D1", "T", "D1"}));
    // The removed upload's follower is stepped at the next pass only.
    gestion.passe();
    EXPECT_EQ(debuts, (std::vector<std::string>{"D1", "T", "D1", "D2"}));
    EXPECT_EQ(gestion.taille(), 0u);
}

TEST_F(Transferts, AClockSetBackAddsNothingAndOneSetForwardAddsTheJump)
{
    code("1");
    GestionTransferts gestion;
    // Two attempts 600 s apart, so the second attempt only runs once 600 s of counted time have
    // passed.
    gestion.ajouter_telechargement("/a", "/home/root/", "", ftp(), 2, 600, rappelsNotes());
    gestion.tic();
    gestion.passe();
    ASSERT_EQ(ordre.size(), 2u);
    // Setting the wall clock a day back must not be taken as elapsed time, nor make the wait
    // longer.
    horloge.setWall(std::chrono::system_clock::from_time_t(1750000000 - 86400));
    gestion.tic();
    horloge.advance(seconds(599));
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(ordre.size(), 2u) << "the day set back is not counted";
    // 599 counted seconds plus this 1 s jump reach the 600 s interval, so the second attempt runs
    // and ends with its final failure.
    horloge.setWall(horloge.wall() + seconds(1));
    gestion.tic();
    gestion.passe();
    EXPECT_EQ(ordre.size(), 4u) << "a jump forward counts whole";
}

TEST_F(Transferts, TheThreadsAgeAndRunTransfersOnTheStationClock)
{
    code("1");
    GestionTransferts gestion;
    // Atomic because the handler runs on the manager's threads while the test thread polls it.
    std::atomic<int> debuts{0};
    RappelsTransfert r;
    r.debut = [&](void*, TransfertDistant*) { ++debuts; };
    gestion.ajouter_telechargement("/a", "/home/root/", "", ftp(), 2, 3600, r);
    gestion.demarrer();
    ASSERT_TRUE(attendreQue([&] { return debuts == 1; }));
    // The ticker sleeps on the station clock: an hour of it passes at once.
    ASSERT_TRUE(attendreQue([&] {
        // Every poll moves the clock 600 s, so the 3600 s interval elapses after about six polls
        // without real waiting.
        horloge.advance(seconds(600));
        return debuts == 2;
    }));
    // After its second and last failed attempt the transfer is dropped by the threads on their
    // own.
    EXPECT_TRUE(attendreQue([&] { return gestion.taille() == 0; }));
}

}  // namespace
