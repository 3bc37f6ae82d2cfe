// The local users lists on a real users.xml under a temporary station root.
#include "identification/liste_utilisateurs.h"
#include "identification_essai.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Operation picks which liste_utilisateurs_ call the table test makes; Etat picks how B1 is
// written into the list under test: absent, present, or with a term one second in the past.
enum class Operation { Valider, Inscrire, Supprimer, LireGID };
enum class Etat { Present, Absent, Expire };

// One row of the table. A code of 9 in a row means the lookup must leave the out code untouched,
// since the test seeds it with 9 before the call.
struct CasListe {
    const char* nom;
    Operation operation;
    // One of the LISTE_ constants, or INCONNU to check how a type outside the known lists is
    // refused.
    int type;
    Etat etat;
    std::string reponse;             // "true", "false", or the group identifier read
    int code;                        // out code of a lookup; -1 when none
    std::vector<std::string> apres;  // the list's UIDs afterwards; empty: file unchanged
};

// GoogleTest prints a failing parameter with this operator, so a failure shows the row's name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& flux, const CasListe& c)
{
    return flux << c.nom;
}

// Maps a list constant to the type attribute used in users.xml. Any other value falls to "black",
// so callers pass only known types.
const char* attributType(int type)
{
    return type == LISTE_ADMIN ? "admin" : type == LISTE_BLANCHE ? "white" : "black";
}

// The list object is built before any file is written, yet the tests see each file written
// afterwards, so ListeUtilisateurs reads users.xml on each call rather than at construction.
class Listes : public EssaiIdentification {
protected:
    void SetUp() override
    {
        EssaiIdentification::SetUp();
        // Whatever the constructor prints is captured and dropped so it does not clutter the test
        // output.
        CaptureStdout();
        liste = std::make_unique<ListeUtilisateurs>(cheminUtilisateurs());
        GetCapturedStdout();
    }

    // The users of the list under test in that state; the other lists are empty.
    void ecrireFichier(int type, Etat etat)
    {
        // Stays empty for Etat::Absent, so B1 is missing and only B2 remains.
        std::string utilisateurs;
        if (etat == Etat::Present)
            utilisateurs = type == LISTE_BLANCHE ? "<user UID=\"B1\" GID=\"G1\"/>" : "<user UID=\"B1\"/>";
        else if (etat == Etat::Expire)
            // One second before the test's now (14:00:00 in Paris).
            utilisateurs = "<user term=\"2024-06-01T13:59:59+0200\" UID=\"B1\"/>";
        // B2 follows B1 in every state, so the list is never empty, and removing or erasing B1
        // leaves exactly {"B2"}.
        utilisateurs += "<user UID=\"B2\"/>";
        // Only the list of the given type gets users; the other two are written empty.
        auto contenu = [&](int t) { return t == type ? utilisateurs : std::string(); };
        racine.ecrire("/home/root/users.xml",
                      "<USERS>\n"
                      "<list type=\"admin\" version=\"0\">" + contenu(LISTE_ADMIN) + "</list>\n"
                      "<list type=\"white\" version=\"3\" pdc=\"10\">" + contenu(LISTE_BLANCHE) +
                          "</list>\n"
                      "<list type=\"black\" version=\"0\" pdc=\"10\">" + contenu(LISTE_NOIRE) +
                          "</list>\n"
                      "</USERS>\n");
    }

    std::unique_ptr<ListeUtilisateurs> liste;
};

// Runs AnswerOutCodeAndFile once per CasListe row of the Table instantiation.
class OperationsListes : public Listes, public testing::WithParamInterface<CasListe> {};

TEST_P(OperationsListes, AnswerOutCodeAndFile)
{
    const CasListe& c = GetParam();
    // An unknown type still needs a populated file so that "unchanged" means something. For
    // INCONNU the white list is filled, and the call must touch none of it.
    const int typeFichier = c.type > LISTE_NOIRE ? LISTE_BLANCHE : c.type;
    ecrireFichier(typeFichier, c.etat);
    // Byte snapshot for rows whose apres is empty, checked after the call.
    const std::string avant = racine.lire("/home/root/users.xml");
    // The admin list in the file carries no pdc attribute and is addressed with 0. The white and
    // black lists are written under pdc 10.
    const int pdc = c.type == LISTE_ADMIN ? 0 : 10;

    std::string reponse;
    int code = 9;  // a value the lookup must overwrite, or keep for a black-listed identifier
    // The call's log is captured so it can be attached to each failing expectation.
    CaptureStdout();
    switch (c.operation) {
    case Operation::Valider:
        reponse = liste_utilisateurs_valider(*liste, c.type, "B1", pdc, &code) ? "true" : "false";
        break;
    case Operation::Inscrire:
        // Only the white list gets a group. The black list refuses a group, as
        // GroupOrEndOfValidity... shows, so passing one here would make inscription fail.
        reponse = liste_utilisateurs_inscrire(*liste, c.type, "B1",
                                              c.type == LISTE_BLANCHE ? "G9" : "", std::nullopt,
                                              pdc)
                      ? "true"
                      : "false";
        break;
    case Operation::Supprimer:
        reponse = liste_utilisateurs_supprimer(*liste, c.type, "B1", pdc) ? "true" : "false";
        break;
    case Operation::LireGID:
        reponse = liste_utilisateurs_lire_GID(*liste, c.type, "B1", pdc);
        break;
    }
    const std::string sortie = GetCapturedStdout();

    EXPECT_EQ(reponse, c.reponse) << sortie;
    // Rows with code -1 come from calls without an out code, so nothing is compared.
    if (c.code >= 0) {
        EXPECT_EQ(code, c.code) << sortie;
    }
    // An empty apres compares the whole file byte for byte. Otherwise only the UIDs of the list
    // under test at that pdc are compared, in file order.
    if (c.apres.empty())
        EXPECT_EQ(racine.lire("/home/root/users.xml"), avant) << sortie;
    else
        EXPECT_EQ(uids(attributType(typeFichier), pdc), c.apres) << sortie;
}

// Empty on purpose: in a row it selects the byte-for-byte file check.
const std::vector<std::string> INCHANGE;
const std::vector<std::string> B2 = {"B2"};
const std::vector<std::string> B2_B1 = {"B2", "B1"};
// A type value outside the three known lists. Lookups refuse it, and calls that change the file
// return false.
constexpr int INCONNU = 3;

// Worked rows: ValiderBlancheExpire has B1 with a term one second before now, so validation fails
// with code 2 and erases B1, leaving {"B2"}. The admin and black lists ignore the term: admin
// still accepts, black still refuses and keeps the seeded 9. InscrireBlanchePresent starts from
// B1,B2 and ends as B2,B1, so the old entry is removed and a new one appended.
// SupprimerBlancheAbsent returns true without touching the file. GIDAdminPresent reads "" because
// only white entries hold a group.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationsListes,
    testing::Values(
        CasListe{"ValiderAdminPresent", Operation::Valider, LISTE_ADMIN, Etat::Present, "true", 0, INCHANGE},
        CasListe{"ValiderAdminAbsent", Operation::Valider, LISTE_ADMIN, Etat::Absent, "false", 1, INCHANGE},
        CasListe{"ValiderAdminTermePasse", Operation::Valider, LISTE_ADMIN, Etat::Expire, "true", 0, INCHANGE},
        CasListe{"ValiderBlanchePresent", Operation::Valider, LISTE_BLANCHE, Etat::Present, "true", 0, INCHANGE},
        CasListe{"ValiderBlancheAbsent", Operation::Valider, LISTE_BLANCHE, Etat::Absent, "false", 1, INCHANGE},
        CasListe{"ValiderBlancheExpire", Operation::Valider, LISTE_BLANCHE, Etat::Expire, "false", 2, B2},
        CasListe{"ValiderNoirePresent", Operation::Valider, LISTE_NOIRE, Etat::Present, "false", 9, INCHANGE},
        CasListe{"ValiderNoireAbsent", Operation::Valider, LISTE_NOIRE, Etat::Absent, "true", 0, INCHANGE},
        CasListe{"ValiderNoireTermePasse", Operation::Valider, LISTE_NOIRE, Etat::Expire, "false", 9, INCHANGE},
        CasListe{"ValiderInconnue", Operation::Valider, INCONNU, Etat::Present, "false", 1, INCHANGE},
        CasListe{"InscrireAdminPresent", Operation::Inscrire, LISTE_ADMIN, Etat::Present, "true", -1, INCHANGE},
        CasListe{"InscrireAdminAbsent", Operation::Inscrire, LISTE_ADMIN, Etat::Absent, "true", -1, B2_B1},
        CasListe{"InscrireBlanchePresent", Operation::Inscrire, LISTE_BLANCHE, Etat::Present, "true", -1, B2_B1},
        CasListe{"InscrireBlancheAbsent", Operation::Inscrire, LISTE_BLANCHE, Etat::Absent, "true", -1, B2_B1},
        CasListe{"InscrireBlancheExpire", Operation::Inscrire, LISTE_BLANCHE, Etat::Expire, "true", -1, B2_B1},
        CasListe{"InscrireNoirePresent", Operation::Inscrire, LISTE_NOIRE, Etat::Present, "true", -1, INCHANGE},
        CasListe{"InscrireNoireAbsent", Operation::Inscrire, LISTE_NOIRE, Etat::Absent, "true", -1, B2_B1},
        CasListe{"InscrireInconnue", Operation::Inscrire, INCONNU, Etat::Absent, "false", -1, INCHANGE},
        CasListe{"SupprimerAdminPresent", Operation::Supprimer, LISTE_ADMIN, Etat::Present, "true", -1, B2},
        CasListe{"SupprimerBlanchePresent", Operation::Supprimer, LISTE_BLANCHE, Etat::Present, "true", -1, B2},
        CasListe{"SupprimerBlancheAbsent", Operation::Supprimer, LISTE_BLANCHE, Etat::Absent, "true", -1, INCHANGE},
        CasListe{"SupprimerNoirePresent", Operation::Supprimer, LISTE_NOIRE, Etat::Present, "true", -1, B2},
        CasListe{"SupprimerInconnue", Operation::Supprimer, INCONNU, Etat::Present, "false", -1, INCHANGE},
        CasListe{"GIDBlanchePresent", Operation::LireGID, LISTE_BLANCHE, Etat::Present, "G1", -1, INCHANGE},
        CasListe{"GIDBlancheAbsent", Operation::LireGID, LISTE_BLANCHE, Etat::Absent, "", -1, INCHANGE},
        CasListe{"GIDAdminPresent", Operation::LireGID, LISTE_ADMIN, Etat::Present, "", -1, INCHANGE}),
    [](const testing::TestParamInfo<CasListe>& i) { return std::string(i.param.nom); });

// With no users.xml, validation at pdc 20 fails with code 1 and logs the load error. A default
// document is then saved with the admin list and the white and black lists for pdc 10 and for the
// requested pdc 20, all at version 0. No .corrupt copy appears, since there was nothing to set
// aside.
TEST_F(Listes, AMissingFileIsRegeneratedWithEveryChargePointsListsAtVersionZero)
{
    CaptureStdout();
    int code = 0;
    EXPECT_FALSE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 20, &code));
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_NE(sortie.find("[PDC 20] [RecupBaliseList] Erreur chargement document " +
                          cheminUtilisateurs() + ": XML_ERROR_FILE_NOT_FOUND"),
              std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/users.xml"),
              "<USERS>\n"
              "    <list type=\"admin\" version=\"0\"/>\n"
              "    <list type=\"white\" version=\"0\" pdc=\"10\"/>\n"
              "    <list type=\"black\" version=\"0\" pdc=\"10\"/>\n"
              "    <list type=\"white\" version=\"0\" pdc=\"20\"/>\n"
              "    <list type=\"black\" version=\"0\" pdc=\"20\"/>\n"
              "</USERS>\n");
    EXPECT_FALSE(std::filesystem::exists(cheminUtilisateurs() + ".corrupt-" +
                                         std::to_string(maintenant())));
}

// The truncated document is copied byte for byte to users.xml.corrupt-<now> before being replaced.
// The admin list then holds no A1, so validation fails, and the white list at pdc 10 starts empty.
TEST_F(Listes, AFileThatDoesNotParseIsSetAsideBeforeTheDefaultDocument)
{
    const std::string abime = "<USERS><list type=\"admin\" version=\"0\"><user UID=\"A1\"/>";
    racine.ecrire("/home/root/users.xml", abime);
    CaptureStdout();
    EXPECT_FALSE(liste_utilisateurs_valider(*liste, LISTE_ADMIN, "A1", 0));
    const std::string sortie = GetCapturedStdout();

    const std::string ecarte = cheminUtilisateurs() + ".corrupt-" + std::to_string(maintenant());
    EXPECT_EQ(lireFichierTexte(ecarte), abime);
    EXPECT_NE(sortie.find("[ X ][  USERS] [RecupBaliseList] document illisible " +
                          cheminUtilisateurs() + " mis à l'écart: " + ecarte),
              std::string::npos)
        << sortie;
    EXPECT_EQ(uids("admin", 0), std::vector<std::string>{});
    EXPECT_EQ(uids("white", 10), std::vector<std::string>{});
}

// A file whose root is not USERS gets a USERS element inserted before the old root, which stays in
// the file. Inscription into it still succeeds.
TEST_F(Listes, ARootThatIsNotUsersGetsOneInFrontAndKeepsItsContent)
{
    racine.ecrire("/home/root/users.xml", "<AUTRE><x/></AUTRE>\n");
    CaptureStdout();
    EXPECT_TRUE(liste_utilisateurs_inscrire(*liste, LISTE_BLANCHE, "B1", "", std::nullopt, 10));
    GetCapturedStdout();
    const std::string fichier = racine.lire("/home/root/users.xml");
    EXPECT_LT(fichier.find("<USERS>"), fichier.find("<AUTRE>"));
    EXPECT_EQ(uids("white", 10), std::vector<std::string>{"B1"});
}

// The second inscription with the same UID logs the old entry as removed and writes a bare entry.
// The bare entry keeps only an update stamp at the test's now, so its former group reads as "".
TEST_F(Listes, AWhiteListEntryIsWrittenWithItsDatesAndReplacedWhole)
{
    ecrireFichier(LISTE_BLANCHE, Etat::Absent);
    CaptureStdout();
    ASSERT_TRUE(liste_utilisateurs_inscrire(*liste, LISTE_BLANCHE, "B1", "GRP", DATE_ESSAI + 3600, 10));
    ASSERT_TRUE(liste_utilisateurs_inscrire(*liste, LISTE_BLANCHE, "B1", "", std::nullopt, 10));
    const std::string sortie = GetCapturedStdout();
    // The first write, in local time with its offset; the second drops group and end.
    EXPECT_NE(sortie.find("[ + ][  USERS] [PDC 10] [Whitelist] UID( B1 ) GID( GRP ) term( "
                          "2024-06-01T15:00:00+0200 )"),
              std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("[ - ][  USERS] [PDC 10] [Whitelist] UID( B1 ) GID( GRP ) term( "
                          "2024-06-01T15:00:00+0200 )"),
              std::string::npos);
    EXPECT_NE(racine.lire("/home/root/users.xml")
                  .find("<user update=\"2024-06-01T14:00:00+0200\" UID=\"B1\"/>"),
              std::string::npos);
    EXPECT_EQ(liste_utilisateurs_lire_GID(*liste, LISTE_BLANCHE, "B1", 10), "");
}

// The term is DATE_ESSAI + 10. At +9 the entry is valid; at +10 it is refused with code 2 and
// erased. Validity therefore ends at the term's own second, and B2 is left.
TEST_F(Listes, AnEntryExpiresAtTheSecondOfItsTerm)
{
    ecrireFichier(LISTE_BLANCHE, Etat::Absent);
    CaptureStdout();
    ASSERT_TRUE(liste_utilisateurs_inscrire(*liste, LISTE_BLANCHE, "B1", "", DATE_ESSAI + 10, 10));
    avancer(std::chrono::seconds(9));
    EXPECT_TRUE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 10));
    avancer(std::chrono::seconds(1));
    int code = 0;
    EXPECT_FALSE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 10, &code));
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(code, 2);
    EXPECT_NE(sortie.find("[PDC 10] [Whitelist] Validation: ( B1 ) -> refusé, effacement"),
              std::string::npos)
        << sortie;
    EXPECT_EQ(uids("white", 10), B2);
}

// The end of validity is the instant its text names, offset included: on the night the clocks
// go back, 02:30 happens twice in Paris and the offset tells which one.
TEST_F(Listes, AnExpiryAcrossTheAutumnClockChangeFollowsItsOffset)
{
    struct Cas {
        const char* term;
        time_t instant;  // UTC
    };
    // The two terms share a wall-clock text and differ only by offset, so their instants are 3600
    // s apart. Each one expires at its own instant.
    const Cas cas[] = {
        {"2024-10-27T02:30:00+0200", 1729989000},  // 00:30 UTC, still summer time
        {"2024-10-27T02:30:00+0100", 1729992600},  // 01:30 UTC, winter time
    };
    for (const Cas& c : cas) {
        racine.ecrire("/home/root/users.xml",
                      std::string("<USERS><list type=\"white\" version=\"0\" pdc=\"10\">"
                                  "<user term=\"") +
                          c.term + "\" UID=\"B1\"/></list></USERS>");
        CaptureStdout();
        // One second before the instant still validates. The entry is rewritten each loop, because
        // refusing an expired entry erases it.
        horloge.setWall(std::chrono::system_clock::from_time_t(c.instant - 1));
        EXPECT_TRUE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 10)) << c.term;
        horloge.setWall(std::chrono::system_clock::from_time_t(c.instant));
        EXPECT_FALSE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 10)) << c.term;
        GetCapturedStdout();
    }
    // Written at the second instant, the date keeps the winter offset.
    EXPECT_EQ(formaterDateUtilisateur(1729992600), "2024-10-27T02:30:00+0100");
    EXPECT_EQ(lireDateUtilisateur("2024-10-27T02:30:00+0100"), std::optional<time_t>(1729992600));
    // A date without its offset is rejected rather than guessed, because the same wall time can
    // occur twice.
    EXPECT_EQ(lireDateUtilisateur("2024-10-27T02:30"), std::nullopt);
}

// A term that cannot be parsed is treated like an expired one and gives the same out code 2.
TEST_F(Listes, AnUnreadableTermGrantsNothing)
{
    racine.ecrire("/home/root/users.xml", "<USERS><list type=\"white\" version=\"0\" pdc=\"10\">"
                                          "<user term=\"bientôt\" UID=\"B1\"/></list></USERS>");
    CaptureStdout();
    int code = 0;
    EXPECT_FALSE(liste_utilisateurs_valider(*liste, LISTE_BLANCHE, "B1", 10, &code));
    GetCapturedStdout();
    EXPECT_EQ(code, 2);
}

// The white list was written at version 3. An offered version equal to the stored one counts as
// more recent, a lower one does not, and an unknown type reads -1.
TEST_F(Listes, VersionsAndErasing)
{
    ecrireFichier(LISTE_BLANCHE, Etat::Present);
    CaptureStdout();
    EXPECT_EQ(liste_utilisateurs_lire_version(*liste, LISTE_BLANCHE, 10), 3);
    EXPECT_TRUE(liste_utilisateurs_version_plus_recente(*liste, 3, LISTE_BLANCHE, 10));
    EXPECT_FALSE(liste_utilisateurs_version_plus_recente(*liste, 2, LISTE_BLANCHE, 10));
    EXPECT_TRUE(liste_utilisateurs_ecrire_version(*liste, LISTE_BLANCHE, 10, 7));
    EXPECT_EQ(liste_utilisateurs_lire_version(*liste, LISTE_BLANCHE, 10), 7);
    EXPECT_EQ(liste_utilisateurs_lire_version(*liste, INCONNU, 10), -1);

    // Erasing empties the list and resets its version to 0. The expected text shows the erased
    // white list written as the last list before </USERS>, behind the black one.
    EXPECT_TRUE(liste_utilisateurs_effacer(*liste, LISTE_BLANCHE, 10));
    EXPECT_FALSE(liste_utilisateurs_effacer(*liste, INCONNU, 10));
    GetCapturedStdout();
    EXPECT_EQ(uids("white", 10), std::vector<std::string>{});
    const std::string fichier = racine.lire("/home/root/users.xml");
    EXPECT_NE(fichier.find("<list type=\"white\" version=\"0\" pdc=\"10\"/>\n</USERS>"),
              std::string::npos)
        << fichier;
    // This check takes no pdc, only a list type.
    EXPECT_TRUE(liste_utilisateurs_existe(*liste, LISTE_NOIRE));
    EXPECT_FALSE(liste_utilisateurs_existe(*liste, INCONNU));
}

// With two entries for the same UID, reads find the first. Removal deletes only that one, after
// which the second becomes visible.
TEST_F(Listes, OnlyTheFirstOfTwinEntriesIsReadUpdatedOrRemoved)
{
    racine.ecrire("/home/root/users.xml",
                  "<USERS><list type=\"white\" version=\"0\" pdc=\"10\">"
                  "<user UID=\"B1\" GID=\"premier\"/><user UID=\"B1\" GID=\"second\"/>"
                  "</list></USERS>");
    CaptureStdout();
    EXPECT_EQ(liste_utilisateurs_lire_GID(*liste, LISTE_BLANCHE, "B1", 10), "premier");
    EXPECT_TRUE(liste_utilisateurs_supprimer(*liste, LISTE_BLANCHE, "B1", 10));
    EXPECT_EQ(liste_utilisateurs_lire_GID(*liste, LISTE_BLANCHE, "B1", 10), "second");
    GetCapturedStdout();
}

// A group on the black list or a term on the admin list cancels the inscription and leaves the
// file byte for byte as it was.
TEST_F(Listes, GroupOrEndOfValidityAreRefusedByTheAdministratorAndBlackLists)
{
    ecrireFichier(LISTE_NOIRE, Etat::Absent);
    const std::string avant = racine.lire("/home/root/users.xml");
    CaptureStdout();
    EXPECT_FALSE(liste_utilisateurs_inscrire(*liste, LISTE_NOIRE, "B1", "G", std::nullopt, 10));
    EXPECT_FALSE(liste_utilisateurs_inscrire(*liste, LISTE_ADMIN, "B1", "", DATE_ESSAI + 60, 0));
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("Inscription: ( B1 ), trop de champs renseignés pour cette liste -> annulée"),
              std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/users.xml"), avant);
}

// The directory does not exist, so saving fails, and inscription reports false instead of success.
TEST_F(Listes, ASaveThatFailsIsReportedAsAFailure)
{
    CaptureStdout();
    ListeUtilisateurs ailleurs(racine.chemin() + "/absent/users.xml");
    EXPECT_FALSE(liste_utilisateurs_inscrire(ailleurs, LISTE_BLANCHE, "B1", "", std::nullopt, 10));
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[PDC 10] [Whitelist] Inscription: Erreur sauvegarde document " +
                          racine.chemin() + "/absent/users.xml"),
              std::string::npos)
        << sortie;
}

// refuse rejects black-listed and expired identifiers and accepts both valid and unknown ones.
// Unlike validation, it erases nothing: EXP, whose term was an hour earlier, is still in the list
// afterwards.
TEST_F(Listes, TheOfflineCheckRefusesBlackListedAndExpiredIdentifiersWithoutErasing)
{
    racine.ecrire("/home/root/users.xml",
                  "<USERS><list type=\"white\" version=\"0\" pdc=\"10\">"
                  "<user term=\"2024-06-01T13:00:00+0200\" UID=\"EXP\"/><user UID=\"OK\"/></list>"
                  "<list type=\"black\" version=\"0\" pdc=\"10\"><user UID=\"NOIR\"/></list>"
                  "</USERS>");
    CaptureStdout();
    EXPECT_TRUE(liste_utilisateurs_refuse(*liste, "NOIR", 10));
    EXPECT_TRUE(liste_utilisateurs_refuse(*liste, "EXP", 10));
    EXPECT_FALSE(liste_utilisateurs_refuse(*liste, "OK", 10));
    EXPECT_FALSE(liste_utilisateurs_refuse(*liste, "INCONNU", 10));
    GetCapturedStdout();
    EXPECT_EQ(uids("white", 10), (std::vector<std::string>{"EXP", "OK"}));
}

}  // namespace
