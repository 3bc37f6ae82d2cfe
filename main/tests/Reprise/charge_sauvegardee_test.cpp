// The saved-charge file under a temporary station root: the reading rules on hand-written
// files, the round trip of what the lanes write, and a writer killed in the middle of its saves.

#include "Reprise/charge_sauvegardee.h"
#include "disque_station.h"
#include "racine_station.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Lane 12's save file, named relative to the temporary station root. racine.chemin turns it into
// the real path quoted in some log lines.
const std::string kChemin = "/home/root/charge_save_12.txt";
// What a lane writes: a running charge at the test clock's time (5000), unless an end is given.
ChargeSauvegardee::Donnees donnees(unsigned voie, const std::string& id, unsigned pmax,
                                   unsigned tid, double meterStop, const std::string& parentID,
                                   const std::string& sessionRef, long timestamp = 5000,
                                   std::optional<int> raisonArret = std::nullopt)
{
    // By default this is a running charge whose timestamp 5000 equals the fixture clock's time. A
    // written running charge therefore reads back with timestamp 5000.
    ChargeSauvegardee::Donnees d;
    d.voie = voie;
    d.id = id;
    d.pmax = pmax;
    d.tid = tid;
    d.meterStop = meterStop;
    d.parentID = parentID;
    d.sessionRef = sessionRef;
    d.timestamp = timestamp;
    d.raisonArret = raisonArret;
    return d;
}

// A complete valid line: each keyword is followed by its value, in the order the reader expects,
// ending with sessionRef.
const std::string kLigne =
    "charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500 parentID NR timestamp 100 sessionRef S1";

class FichierCharge : public ::testing::Test {
protected:
    // The manual clock starts at 5000 s after the epoch. A line without a usable timestamp pair
    // therefore gets 5000, and every running charge written gets it too.
    void SetUp() override { plateforme::installerHorloge(&horloge); }
    void TearDown() override { plateforme::installerHorloge(nullptr); }

    // Reads the file holding the text; the log lines are kept in journal.
    bool lire(const std::string& contenu, ChargeSauvegardee& charge)
    {
        // The file is rewritten with the given text before each read. The log goes into journal so
        // a case can look for its line.
        racine.ecrire(kChemin, contenu);
        CaptureStdout();
        const bool lu = charge.lire();
        journal = GetCapturedStdout();
        return lu;
    }

    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::time_point(std::chrono::seconds(5000))};
    std::string journal;
};

TEST_F(FichierCharge, AValidLineFillsTheRecord)
{
    ChargeSauvegardee c(kChemin);
    ASSERT_TRUE(lire(kLigne, c));
    EXPECT_EQ(c.get_voie(), 12u);
    EXPECT_EQ(c.get_id(), "ABC");
    EXPECT_EQ(c.get_pmax(), 22000u);
    EXPECT_EQ(c.get_tid(), 7u);
    EXPECT_EQ(c.get_meterStop(), 1500.0);
    EXPECT_EQ(c.get_meterStopArrondi(), 1500);
    EXPECT_EQ(c.get_parentID(), "NR");
    EXPECT_EQ(c.get_timestamp(), 100);
    EXPECT_EQ(c.get_sessionRef(), "S1");
    // A successful read logs the values it found, then the restored timestamp and sessionRef on
    // their own lines.
    EXPECT_NE(journal.find("Charge sauvegardée trouvée: voie 12 id: ABC pmax: 22000 tid: 7 "
                           "meterStop: 1500 parentID: NR"),
              std::string::npos);
    EXPECT_NE(journal.find("timestamp restauré: 100"), std::string::npos);
    EXPECT_NE(journal.find("sessionRef restauré: S1"), std::string::npos);
}

struct CasLecture {
    const char* nom;
    std::string contenu;
    bool lu;
    std::string ligneAttendue;  // a log text the case must write, or empty
};

TEST_F(FichierCharge, ReadingRules)
{
    // Lines that are refused carry a "manquant" or syntax line. Other words in the timestamp's
    // place, or an unreadable or zero energy, still read but are logged. Comments, foreign lines
    // and an empty file are refused without a word.
    const CasLecture cas[] = {
        {"no timestamp pair", "charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500 parentID NR sessionRef S1",
         false, "Syntaxe du fichier " + racine.chemin(kChemin) + " erronée "},
        {"other word instead of timestamp",
         "charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500 parentID NR horodate 100 sessionRef S1",
         true, "timestamp introuvable, affecté par défaut"},
        {"empty parent id", "charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500 parentID  timestamp 100 sessionRef S1",
         false, "- parentID manquant"},
        {"empty session reference", kLigne.substr(0, kLigne.size() - 2), false, "- sessionRef manquant"},
        {"commented line only", "# " + kLigne + "\n#charge\n", false, ""},
        {"line not beginning with charge", "x" + kLigne, false, ""},
        {"empty file", "", false, ""},
        {"exponent energy", "charge voie 12 id ABC pmax 22000 tid 7 meterStop 1e+06 parentID NR timestamp 100 sessionRef S1",
         true, "Last metervalue: non convertissable"},
        {"zero energy", "charge voie 12 id ABC pmax 22000 tid 7 meterStop 0 parentID NR timestamp 100 sessionRef S1",
         true, "Last metervalue: vu à 0"},
        {"valid then broken line: the last one decides", kLigne + "\ncharge voie", false, "Charge sauvegardée -> annulée"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        ChargeSauvegardee c(kChemin);
        EXPECT_EQ(lire(k.contenu, c), k.lu);
        // A case with no expected text must print nothing at all.
        if (!k.ligneAttendue.empty())
            EXPECT_NE(journal.find(k.ligneAttendue), std::string::npos) << journal;
        else
            EXPECT_EQ(journal, "");
    }
}

TEST_F(FichierCharge, ReadingDetails)
{
    {
        ChargeSauvegardee c(kChemin);
        // The energy is rounded up, not to the nearest: 1500.4 gives 1501.
        ASSERT_TRUE(lire("charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500.4 parentID NR timestamp 100 sessionRef S1", c));
        EXPECT_EQ(c.get_meterStopArrondi(), 1501);
    }
    {
        ChargeSauvegardee c(kChemin);
        // The word "other" in the timestamp's place falls back to the clock's 5000.
        ASSERT_TRUE(lire("charge voie 12 id ABC pmax 22000 tid 7 meterStop 1500 parentID NR other 100 sessionRef S1", c));
        EXPECT_EQ(c.get_timestamp(), 5000);
    }
    {
        ChargeSauvegardee c(kChemin);
        // Of two valid lines, the second (lane 11, "XYZ", "S2") fills the record.
        ASSERT_TRUE(lire(kLigne + "\ncharge voie 11 id XYZ pmax 7000 tid 9 meterStop 3 parentID P timestamp 7 sessionRef S2", c));
        EXPECT_EQ(c.get_voie(), 11u);
        EXPECT_EQ(c.get_id(), "XYZ");
        EXPECT_EQ(c.get_sessionRef(), "S2");
    }
    {
        ChargeSauvegardee c(kChemin);
        // An energy in exponent form is read as 0, and its rounded value as 0 too.
        ASSERT_TRUE(lire("charge voie 12 id ABC pmax 22000 tid 7 meterStop 1e+06 parentID NR timestamp 100 sessionRef S1", c));
        EXPECT_EQ(c.get_meterStop(), 0.0);
        EXPECT_EQ(c.get_meterStopArrondi(), 0);
    }
    {
        // Each missing value has its line, in order.
        ChargeSauvegardee c(kChemin);
        // Lane, id and tid are empty while pmax is given. Each empty field gets its line in field
        // order, with no line for pmax, and the charge is cancelled.
        EXPECT_FALSE(lire("charge voie  id  pmax 1 tid  meterStop 1 parentID NR timestamp 1 sessionRef S", c));
        const auto voie = journal.find("- numéro de voie manquant");
        const auto ident = journal.find("- identifiant manquant");
        const auto tid = journal.find("- transactionID manquant");
        ASSERT_NE(voie, std::string::npos);
        EXPECT_LT(voie, ident);
        EXPECT_LT(ident, tid);
        EXPECT_EQ(journal.find("- puissance max manquante"), std::string::npos);
        EXPECT_NE(journal.find("Charge sauvegardée annulée "), std::string::npos);
    }
}

TEST_F(FichierCharge, AMissingFileIsReportedAndNotCreated)
{
    ChargeSauvegardee c("/home/root/charge_save_99.txt");
    CaptureStdout();
    // A missing file logs with the informational marker and the "TMP" tag, and reading does not
    // create it.
    EXPECT_FALSE(c.lire());
    // No file before a lane's first charge is no fault; the line names the path opened.
    EXPECT_NE(GetCapturedStdout().find("[   ][    TMP] Le fichier " +
                                       racine.chemin("/home/root/charge_save_99.txt") +
                                       " ne peut pas être ouvert."),
              std::string::npos);
    EXPECT_FALSE(racine.existe("/home/root/charge_save_99.txt"));
}

TEST_F(FichierCharge, WritesTheLineWithWholeWattHoursAndItsTime)
{
    // 5321.5 is written as 5322 whole watt-hours, and the timestamp 5000 comes from the test
    // clock.
    ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 1842, 5321.5f, "NR", "S1"));
    EXPECT_EQ(racine.lire(kChemin),
              "charge voie 12 id ABC pmax 22000 tid 1842 meterStop 5322 parentID NR timestamp 5000 sessionRef S1");
}

TEST_F(FichierCharge, RoundTripOfLargeEnergiesAndEncodedTexts)
{
    struct Cas {
        double energie;
        std::string id, parent, ref;
        double relue;
        int arrondi;
    };
    // 999999.5 rounds up to 1000000. 5e9 reads back whole, but its rounded value stops at INT_MAX,
    // and -3 reads back as 0. Texts with blanks, tabs, line breaks, "#" and "%" must come back
    // unchanged.
    const Cas cas[] = {
        {1500, "ABC", "NR", "S1", 1500, 1500},
        {999999.5, "ABC", "NR", "S1", 1000000, 1000000},
        {12345678, "id with blanks", "P 1", "r\tef", 12345678, 12345678},
        {5e9, "X pmax 1 tid 2", "#parent", "100%", 5e9, INT_MAX},
        {-3, "line\nbreak", "%41", "ref\r", 0, 0},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.id);
        ChargeSauvegardee(kChemin).ecrire(donnees(12, k.id, 22000, 7, k.energie, k.parent, k.ref));
        const std::string texte = racine.lire(kChemin);
        // The written line must hold no line break, carriage return, tab or "#", so it cannot be
        // split or taken for a comment.
        EXPECT_EQ(texte.find_first_of("\n\r\t#"), std::string::npos) << texte;
        ChargeSauvegardee c(kChemin);
        CaptureStdout();
        ASSERT_TRUE(c.lire()) << texte;
        GetCapturedStdout();
        EXPECT_EQ(c.get_voie(), 12u);
        EXPECT_EQ(c.get_id(), k.id);
        EXPECT_EQ(c.get_parentID(), k.parent);
        EXPECT_EQ(c.get_sessionRef(), k.ref);
        EXPECT_EQ(c.get_meterStop(), k.relue);
        EXPECT_EQ(c.get_meterStopArrondi(), k.arrondi);
    }
}

// Whatever texts the charge holds, the line written reads back as the same charge.
TEST_F(FichierCharge, EveryTextReadsBackAsWritten)
{
    struct Cas {
        const char* nom;
        std::string id, parent, ref;
    };
    // "NR" as a text must read back as "NR". In the next test a hand-written "sessionRef NR" reads
    // as empty, so the writer cannot store that text as a bare NR.
    const Cas cas[] = {
        {"empty idTag", "", "NR", "S1"},
        {"everything empty", "", "", ""},
        {"empty parent id", "ABC", "", "S1"},
        {"blanks only", " ", "  ", "   "},
        {"leading and trailing blanks", " A B ", "P ", " R"},
        {"hash", "#", "#P", "R#"},
        {"percent", "%", "%%", "%4E"},
        {"placeholder as text", "NR", "NR", "NR"},
        {"bare percent and encoded look-alikes", "%20", "%", "%4ER"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        ChargeSauvegardee(kChemin).ecrire(donnees(21, k.id, 7000, 3, 42, k.parent, k.ref));
        const std::string texte = racine.lire(kChemin);
        ChargeSauvegardee c(kChemin);
        CaptureStdout();
        // The streamed message is built only on failure. On success the capture is still open, and
        // the next line closes it.
        ASSERT_TRUE(c.lire()) << texte << "\n" << GetCapturedStdout();
        GetCapturedStdout();
        EXPECT_EQ(c.get_voie(), 21u) << texte;
        EXPECT_EQ(c.get_id(), k.id) << texte;
        EXPECT_EQ(c.get_parentID(), k.parent) << texte;
        EXPECT_EQ(c.get_sessionRef(), k.ref) << texte;
        EXPECT_EQ(c.get_pmax(), 7000u);
        EXPECT_EQ(c.get_tid(), 3u);
        EXPECT_EQ(c.get_meterStop(), 42.0);
        EXPECT_EQ(c.get_timestamp(), 5000);
    }
}

// Lines written before empty texts had their own field still read as they always did.
TEST_F(FichierCharge, LinesWrittenEarlierReadTheSame)
{
    ChargeSauvegardee c(kChemin);
    ASSERT_TRUE(lire("charge voie 12 id A%20B%25 pmax 22000 tid 7 meterStop 1500 parentID NR "
                     "timestamp 100 sessionRef NR",
                     c));
    // An older line's escapes decode: "A%20B%25" reads as "A B%".
    EXPECT_EQ(c.get_id(), "A B%");
    EXPECT_EQ(c.get_parentID(), "NR");
    EXPECT_EQ(c.get_sessionRef(), "");
    // A line without the end of its charge is a running charge.
    EXPECT_EQ(c.get_raisonArret(), -1);
}

TEST_F(FichierCharge, AnEndedChargeCarriesItsEndAndReadsItBack)
{
    // Written with the end's time, not the clock's; the reason's code after "stop".
    ChargeSauvegardee(kChemin).ecrire(
        donnees(12, "ABC", 22000, 1842, 5321.5f, "NR", "S1", 4321, 1));
    // An ended charge carries the end's time 4321 instead of the clock's, and " stop 1" after
    // sessionRef.
    EXPECT_EQ(racine.lire(kChemin), "charge voie 12 id ABC pmax 22000 tid 1842 meterStop 5322 "
                                    "parentID NR timestamp 4321 sessionRef S1 stop 1");
    ChargeSauvegardee c(kChemin);
    ASSERT_TRUE(c.lire());
    EXPECT_EQ(c.get_raisonArret(), 1);
    EXPECT_EQ(c.get_timestamp(), 4321);
    EXPECT_EQ(c.get_meterStopArrondi(), 5322);
    // Written again as running, the end is gone.
    c.ecrire(donnees(12, "ABC", 22000, 1842, 6000, "NR", "S1"));
    ASSERT_TRUE(c.lire());
    EXPECT_EQ(c.get_raisonArret(), -1);
    EXPECT_EQ(c.get_timestamp(), 5000);
    // A "stop" without a number, or with one outside OCPP's reasons, is no end.
    for (const char* raison : {"x", "", "11", "-1"}) {
        ASSERT_TRUE(lire(std::string("charge voie 12 id A pmax 1 tid 7 meterStop 1 parentID NR "
                                     "timestamp 100 sessionRef NR stop ") + raison,
                         c));
        // The line is still accepted; only its end is dropped, giving -1.
        EXPECT_EQ(c.get_raisonArret(), -1) << raison;
    }
}

TEST_F(FichierCharge, EmptyingKeepsAnEmptyFileThatReadsAsNoCharge)
{
    ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 10, "NR", "S1"));
    // effacer keeps the file and leaves it empty. Reading an empty file returns false without any
    // log line, unlike a missing file.
    EXPECT_TRUE(ChargeSauvegardee(kChemin).effacer());
    EXPECT_TRUE(racine.existe(kChemin));
    EXPECT_EQ(racine.lire(kChemin), "");
    ChargeSauvegardee c(kChemin);
    CaptureStdout();
    EXPECT_FALSE(c.lire());
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(FichierCharge, AFileThatCannotBeEmptiedIsReported)
{
    // A folder in the file's place: neither the write nor the emptying can replace it.
    racine.ecrire(kChemin + "/bloque", "x");
    CaptureStdout();
    EXPECT_FALSE(ChargeSauvegardee(kChemin).effacer());
    const std::string lignes = GetCapturedStdout();
    // The failure line quotes kChemin as given, not the real path under the temporary root.
    EXPECT_NE(lignes.find("[ X ][    TMP] Sauvegarde des infos charge -> le fichier " + kChemin +
                          " ne peut pas etre vidé - ECHEC"),
              std::string::npos)
        << lignes;
}

// A disk out of inodes refuses the atomic replace's new file: the charge is emptied in place all
// the same, so that a cut afterwards finds no charge to close and restart again.
TEST_F(FichierCharge, EmptyingNeedsNoNewInode)
{
    ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 10, "NR", "S1", 5000, 2));
    // If the disk cannot be mounted here, the test is skipped.
    DisqueDeStation disque(racine.chemin("/home/root"), "256k", true, 16);
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    // With no inode left, the write fails. effacer still succeeds, and the file then reads as no
    // charge.
    disque.epuiserInodes();
    CaptureStdout();
    EXPECT_FALSE(ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 20, "NR", "S1")));
    EXPECT_TRUE(ChargeSauvegardee(kChemin).effacer());
    EXPECT_FALSE(ChargeSauvegardee(kChemin).lire());
    GetCapturedStdout();
    EXPECT_EQ(racine.lire(kChemin), "");
    disque.liberer();
    // Once the disk is freed, writing works again.
    EXPECT_TRUE(ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 20, "NR", "S1")));
}

// A file that keeps failing (a disk that refuses, tried again every second; the meter-values
// worker's save every 6 s) is logged when it starts failing, then a minute apart with the count
// so far, its writes and its emptyings each; once one passes, its next failure is logged at
// once again.
TEST_F(FichierCharge, FailuresThatRepeatAreLoggedAMinuteApart)
{
    // A folder in the file's place makes every emptying and every write of this loop fail.
    racine.ecrire(kChemin + "/bloque", "x");
    CaptureStdout();
    // 130 one-second steps, each with one emptying and one write. Each kind is logged at failure 1
    // (t = 0), failure 61 (t = 60) and failure 121 (t = 120), giving six "ECHEC" lines in all.
    for (int s = 0; s < 130; ++s) {
        ChargeSauvegardee(kChemin).effacer();
        ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 10, "NR", "S1"));
        horloge.advance(std::chrono::seconds(1));
    }
    std::string lignes = GetCapturedStdout();
    for (const char* quoi : {" ne peut pas etre vidé - ECHEC", " ne peut pas etre ouvert - ECHEC"}) {
        EXPECT_EQ(compter(lignes, quoi + std::string("\n")), 1) << lignes;
        EXPECT_EQ(compter(lignes, quoi + std::string(" (61 échecs)\n")), 1) << lignes;
        EXPECT_EQ(compter(lignes, quoi + std::string(" (121 échecs)\n")), 1) << lignes;
    }
    EXPECT_EQ(compter(lignes, "ECHEC"), 6) << lignes;

    std::filesystem::remove_all(racine.chemin(kChemin));
    // Removing the folder lets this write succeed, which resets the write's failure logging.
    EXPECT_TRUE(ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 10, "NR", "S1")));
    std::filesystem::remove(racine.chemin(kChemin));
    racine.ecrire(kChemin + "/bloque", "x");
    CaptureStdout();
    EXPECT_FALSE(ChargeSauvegardee(kChemin).ecrire(donnees(12, "ABC", 22000, 7, 10, "NR", "S1")));
    EXPECT_FALSE(ChargeSauvegardee(kChemin).effacer());
    lignes = GetCapturedStdout();
    // The write's failure is new; the emptying's still repeats.
    EXPECT_EQ(compter(lignes, " ne peut pas etre ouvert - ECHEC\n"), 1) << lignes;
    // The emptying was last logged at t = 120 and the clock now reads 130. Less than a minute has
    // passed, so its failure gets no line.
    EXPECT_EQ(compter(lignes, "vidé"), 0) << lignes;
    std::filesystem::remove_all(racine.chemin(kChemin));
    // With the folder gone, the emptying succeeds as well.
    EXPECT_TRUE(ChargeSauvegardee(kChemin).effacer());
}

TEST_F(FichierCharge, AWriterKilledMidSaveLeavesTheOldOrANewLine)
{
    // This test runs on the real clock instead of the fixture's manual one.
    plateforme::installerHorloge(nullptr);
    ChargeSauvegardee(kChemin).ecrire(donnees(12, "ANCIEN", 22000, 1, 1, "NR", "S0"));
    const std::string ancienne = racine.lire(kChemin);
    // Five tries kill the writer after 5, 12, 19, 26 and 33 ms of writing.
    for (int essai = 0; essai < 5; ++essai) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child writes forever and never returns into the test; only the kill below ends
            // it.
            for (unsigned n = 2;; ++n)
                ChargeSauvegardee(kChemin).ecrire(
                    donnees(12, "NOUVEAU", 22000, n, n * 1000.0, "NR", "S1"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * essai));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int statut = 0;
        ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
        const std::string texte = racine.lire(kChemin);
        if (texte == ancienne)
            continue;
        ChargeSauvegardee c(kChemin);
        CaptureStdout();
        EXPECT_TRUE(c.lire()) << texte;
        GetCapturedStdout();
        EXPECT_EQ(c.get_id(), "NOUVEAU");
        // Each write pairs tid n with n × 1000 Wh, so a line mixing two writes would break this
        // equality.
        EXPECT_EQ(c.get_meterStop(), c.get_tid() * 1000.0);
    }
}

}  // namespace
