// Model units: status and availability rules, forcing, and the maintenance save file.

#include "Modeles/Elements/PointDeCharges/unitedecontrole.h"
#include "racine_station.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class UniteEssai : public UniteDeControle {
public:
    explicit UniteEssai(unsigned id) : UniteDeControle(id)
    {
        set_nom("CON " + std::to_string(id));
        creerEtats(get_nom(), get_nom());
    }
};

// Availability codes 0 to 2 each have a text and 3 is already "inconnue". Status codes 0 to 9 map
// onto the array in order, and both ends outside that range (-1 and 10) give "inconnu".
TEST(EtatUnite, TextsOfBothEnumerations)
{
    EXPECT_EQ(texteDisponibilite(0), "OPERATIVE");
    EXPECT_EQ(texteDisponibilite(1), "INOPERATIVE");
    EXPECT_EQ(texteDisponibilite(2), "INOPERATIVE / FORCED");
    EXPECT_EQ(texteDisponibilite(3), "inconnue");
    const char* statuts[] = {"DISPONIBLE", "OCCUPE",      "RESERVE",    "INDISPONIBLE", "EN DEFAUT",
                             "EN CHARGE",  "PREPARATION", "PAUSE EVSE", "PAUSE EV",     "FIN DE CHARGE"};
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(texteStatut(s), statuts[s]);
    EXPECT_EQ(texteStatut(10), "inconnu");
    EXPECT_EQ(texteStatut(-1), "inconnu");
    for (int s = -1; s <= 10; ++s) {
        // Expected availability: only status 3 (INDISPONIBLE), status 4 (EN DEFAUT) and any code
        // outside 0..9 give inoperative (1). For example, s = -1 and s = 4 give 1, while s = 5
        // gives 0.
        const bool inoperant = s == 3 || s == 4 || s < 0 || s > 9;
        EXPECT_EQ(EtatUnite::disponibilitePourStatut(s), inoperant ? 1 : 0) << s;
    }
}

TEST(EtatUnite, StatusChangeLogsTheStatusAndTheImpliedAvailability)
{
    // A fresh unit named "CON 11", so every log line of this test carries the "[ CON 11]" tag
    // matched below.
    UniteEssai unite(11);
    EtatUnite& etat = *unite.get_etat();
    CaptureStdout();
    // Moving to the status the new unit already reports counts as no change: changerStatut returns
    // false and writes nothing.
    EXPECT_FALSE(etat.changerStatut(STATUT_DISPONIBLE));
    EXPECT_EQ(GetCapturedStdout(), "");

    CaptureStdout();
    // DISPONIBLE to EN DEFAUT also changes the implied availability, so one call writes both the
    // status line and the "avail." line.
    EXPECT_TRUE(etat.changerStatut(STATUT_EN_DEFAUT));
    std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ CON 11] statut      | EN DEFAUT"), std::string::npos);
    EXPECT_NE(sortie.find("[ CON 11] avail.      | INOPERATIVE"), std::string::npos);
    EXPECT_EQ(etat.get_disponibilite().get_valeur(), DISPONIBILITE_INOPERATIVE);

    // Same implied availability: only the status line.
    CaptureStdout();
    // EN DEFAUT and INDISPONIBLE both imply availability 1, so the availability is not logged
    // again.
    EXPECT_TRUE(etat.changerStatut(STATUT_INDISPONIBLE));
    sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "statut"), 1);
    EXPECT_EQ(compter(sortie, "avail."), 0);
}

// A forcing survives status changes. Releasing it takes the availability the current status
// implies: INOPERATIVE after EN DEFAUT, operative after DISPONIBLE.
TEST(EtatUnite, ForcedUnitKeepsItsForcingAndReleaseFollowsTheStatus)
{
    RacineStation racine;
    UniteEssai unite(11);
    EtatUnite& etat = *unite.get_etat();
    CaptureStdout();
    etat.changerStatut(STATUT_EN_CHARGE);
    // The second argument false asks for no save, which the check on availability_save_11.txt at
    // the end relies on.
    etat.forcer(true, false);
    etat.changerStatut(STATUT_EN_DEFAUT);
    EXPECT_TRUE(etat.get_disponibilite().estForcee());
    etat.forcer(false, false);
    EXPECT_EQ(etat.get_disponibilite().get_valeur(), DISPONIBILITE_INOPERATIVE);
    etat.changerStatut(STATUT_DISPONIBLE);
    etat.forcer(true, false);
    etat.forcer(false, false);
    EXPECT_TRUE(etat.get_disponibilite().estOperative());
    // The output is read only to end the capture; its content is not checked.
    GetCapturedStdout();
    EXPECT_FALSE(racine.existe("/home/root/availability_save_11.txt"));
}

// The second forcing with save repeats the request line and the save line, but the availability
// changes once, so its "avail." line appears once. The file holds "true" after forcing and "false"
// after release.
TEST(EtatUnite, ForcingTwiceLogsTwiceAndChangesOnce)
{
    RacineStation racine;
    UniteEssai unite(12);
    CaptureStdout();
    unite.get_etat()->forcer(true, true);
    unite.get_etat()->forcer(true, true);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "disponibilité:   INOPERATIVE / FORCED => activée"), 2);
    EXPECT_EQ(compter(sortie, "avail.      | INOPERATIVE / FORCED"), 1);
    EXPECT_EQ(compter(sortie, "Maintenance mode : saved (set to true)"), 2);
    EXPECT_EQ(racine.lire("/home/root/availability_save_12.txt"), "true");
    unite.get_etat()->forcer(false, true);
    EXPECT_EQ(racine.lire("/home/root/availability_save_12.txt"), "false");
}

TEST(EtatUnite, AForcingThatCannotBeSavedIsNotSaidSaved)
{
    // Each RacineStation gives the test its own station root, which racine.chemin turns into the
    // real path quoted in log lines.
    RacineStation racine;
    // A folder in the file's place: the save cannot replace it.
    racine.ecrire("/home/root/availability_save_13.txt/bloque", "x");
    UniteEssai unite(13);
    CaptureStdout();
    // The forcing is applied even though its save fails. The failure line carries the "[ X ]"
    // marker and the full path.
    unite.get_etat()->forcer(true, true);
    const std::string sortie = GetCapturedStdout();
    EXPECT_TRUE(unite.get_etat()->get_disponibilite().estForcee());
    EXPECT_EQ(compter(sortie, "Maintenance mode : saved"), 0) << sortie;
    EXPECT_NE(sortie.find("[ X ][ CON 13] Maintenance mode : save failed (set to true) -> " +
                          racine.chemin("/home/root/availability_save_13.txt")),
              std::string::npos)
        << sortie;
}

// set_forceParParent logs only real changes: true, true, false gives one "activée" and one
// "désactivée" line. A cleared parent flag leaves the unit operative.
TEST(EtatUnite, ForcedByParentFlagIsLoggedOnChangeOnly)
{
    UniteEssai unite(10);
    CaptureStdout();
    unite.get_etat()->set_forceParParent(true);
    unite.get_etat()->set_forceParParent(true);
    unite.get_etat()->set_forceParParent(false);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "=> activée (sur parent)"), 1);
    EXPECT_EQ(compter(sortie, "=> désactivée (sur parent)"), 1);
    EXPECT_TRUE(unite.get_etat()->get_disponibilite().estOperative());
}

// One restoration scenario. It gives whether a save file exists beforehand, its content, whether
// the unit must end up forced, the error line's marker and the file's content afterwards.
struct CasRestauration {
    const char* nom;
    bool fichier;
    const char* contenu;
    bool force;
    const char* marque;  // level marker of the "error while loading" line, or nullptr: no line
    const char* apres;   // file content afterwards
};

// Only a missing file and "\ntrue\n" produce the error line and are rewritten as "false". Other
// contents that do not force ("yes", "1\n", an empty file, "false") are left as they are, with no
// error line.
const CasRestauration casRestauration[] = {
    // No file yet (a first start) is no fault: the line is informational.
    {"absent", false, "", false, "[   ]", "false"},
    {"TRUE", true, "TRUE", true, nullptr, "TRUE"},
    {"trueWithLineEnd", true, "true\n", true, nullptr, "true\n"},
    {"falseThenTrue", true, "false\ntrue\n", true, nullptr, "false\ntrue\n"},
    {"emptyLineFirst", true, "\ntrue\n", false, "( ! )", "false"},
    {"emptyFile", true, "", false, nullptr, ""},
    {"yes", true, "yes", false, nullptr, "yes"},
    {"one", true, "1\n", false, nullptr, "1\n"},
    {"falseOnly", true, "false", false, nullptr, "false"},
};

class RestaurationMaintenance : public testing::TestWithParam<CasRestauration> {};

// Each case writes the file if there is one, builds unit 20, restores, and then checks the
// restoration line, the forcing, the error line and the file left behind.
TEST_P(RestaurationMaintenance, AppliesTheFileAndRewritesOnlyABadOne)
{
    const CasRestauration& cas = GetParam();
    RacineStation racine;
    const std::string fichier = "/home/root/availability_save_20.txt";
    if (cas.fichier)
        racine.ecrire(fichier, cas.contenu);
    UniteEssai unite(20);
    CaptureStdout();
    unite.get_etat()->restaurerMaintenance();
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("Maintenance mode : restoration"), std::string::npos);
    EXPECT_EQ(unite.get_etat()->get_disponibilite().estForcee(), cas.force);
    const std::string ligne =
        "[ CON 20] Maintenance : error while loading (" + racine.chemin(fichier) + ")";
    // With a marker, the error line must start with it, e.g. "( ! )[ CON 20] Maintenance : error
    // while loading (path)". Without one, the line must appear under no marker at all.
    if (cas.marque)
        EXPECT_NE(sortie.find(cas.marque + ligne), std::string::npos) << sortie;
    else
        EXPECT_EQ(sortie.find(ligne), std::string::npos) << sortie;
    EXPECT_EQ(racine.lire(fichier), cas.apres);
}

// The name generator gives each instance its case name, e.g.
// Fichiers/RestaurationMaintenance.AppliesTheFileAndRewritesOnlyABadOne/emptyLineFirst.
INSTANTIATE_TEST_SUITE_P(Fichiers, RestaurationMaintenance, testing::ValuesIn(casRestauration),
                         [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
