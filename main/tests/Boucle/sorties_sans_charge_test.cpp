// The step that stops a board delivering with no charge, on the product's lanes and boards (EF 11
// and mode 3 12 on side 0 of the AC board, EF 21 and mode 3 22 on its side 1, CHAdeMO 31 and
// Combo 32 on the DC board's groups 0 and 1), the boards' reports written into their register
// tables as their frames write them. The board simulator plays the same against the real bus in
// the charge tests (charge_ac_e2e_test.cpp, charge_dc_e2e_test.cpp); here, what the step leaves
// alone and what it writes over, and what a board not yet heard from says of its output.

#include "Boucle/sorties_sans_charge.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "attente_essai.h"
#include "contexte_essai.h"
#include "deverrouillage_essai.h"
#include "modele_essai.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class SortiesSansChargeEssai : protected HorlogeAvantContexte, public ContexteEssai {
protected:
    void SetUp() override
    {
        ContexteEssai::SetUp();
        plateforme::installerHorloge(&horloge);
        installerSetupEssai(racine);
        CaptureStdout();
        essai.preparerBoucle();
        essai.creerVoiesAvecCartes();
        GetCapturedStdout();
        ac = carteDeLaBorne(Esclave::TYPE_AC);
        dc = carteDeLaBorne(Esclave::TYPE_DC);
        ASSERT_NE(ac, nullptr);
        ASSERT_NE(dc, nullptr);
    }

    // One pass of the step; its log lines.
    std::string passe()
    {
        CaptureStdout();
        sorties.actualiser(listeVoies, nullptr);
        return GetCapturedStdout();
    }

    // Side 0 of the AC board reports its socket charging at 16 A, or at rest.
    void coteACEnCharge(bool enCharge)
    {
        ac->C().recevoir(0, 1, enCharge ? 2 : 0);
        ac->C().recevoir(0, 48, enCharge ? 16 : 0);
    }
    // The DC board's group of that connector reports its charge running, or stopped.
    void groupeDCEnCharge(int groupe, bool enCharge)
    {
        dc->C().recevoir(groupe, 10, 0);
        dc->C().recevoir(groupe, 25, enCharge ? 1 : 5);
    }

    // An UnlockConnector of connector `id`, answered while the station clock moves 1 s a look
    // (the main loop stands still); the console lines it wrote.
    std::pair<Deverrouillage, std::string> deverrouiller(unsigned id)
    {
        Connecteur* connecteur = contexte.get_modele()->get_connecteur(id);
        CaptureStdout();
        const Deverrouillage d = deverrouillerPendant(
            *essai.ocpp(), *connecteur, id,
            [&](const std::function<bool()>& repondu) {
                return attendreQue([&] {
                    horloge.advance(std::chrono::seconds(1));
                    return repondu();
                });
            },
            [] { return false; }, [&] { horloge.advance(std::chrono::hours(1)); });
        return {d, GetCapturedStdout()};
    }

    Esclave* ac = nullptr;
    Esclave* dc = nullptr;
    SortiesSansCharge sorties;
};

// A side of the AC board that delivers while neither of its sockets' lanes holds anything is
// stopped once per episode; while either lane holds a charge, runs its sequence or its launch
// waits, the side is its charge's, whichever socket it is.
TEST_F(SortiesSansChargeEssai, AnACSideIsStoppedOnlyWhenNeitherOfItsSocketsDrivesIt)
{
    struct Cas {
        const char* nom;
        std::function<void(VoieDeCharge&)> piloter;
        std::function<void(VoieDeCharge&)> relacher;
    };
    const Cas cas[] = {
        {"a charge the lane holds", [](VoieDeCharge& v) { v.compterLancement(); },
         [](VoieDeCharge& v) { v.marquerFinDeCharge(v.get_numeroCharge()); }},
        {"a sequence in its end phase", [](VoieDeCharge& v) { v.set_sequenceEnCours(true); },
         [](VoieDeCharge& v) { v.set_sequenceEnCours(false); }},
        {"a launch that waits", [](VoieDeCharge& v) { v.set_lancementEnAttente(true); },
         [](VoieDeCharge& v) { v.set_lancementEnAttente(false); }},
    };
    coteACEnCharge(true);
    for (const Cas& c : cas) {
        for (unsigned id : {11u, 12u}) {
            SCOPED_TRACE(std::string(c.nom) + " on lane " + std::to_string(id));
            VoieDeCharge& voie = *trouverVoie(id);
            ac->B().ecrire(0, 1, 3);
            c.piloter(voie);
            EXPECT_EQ(passe(), "");
            EXPECT_EQ(ac->B().lire(0, 1), 3);
            c.relacher(voie);
        }
    }
    const std::string lignes = passe();
    EXPECT_NE(lignes.find("( ! )[ SORTIE] voie(s) 11, 12 - carte ac0 groupe 0: délivre sans charge "
                          "(état socle 2, courant 16 A) -> arrêt commandé"),
              std::string::npos)
        << lignes;
    EXPECT_EQ(ac->B().lire(0, 1), 1);
    EXPECT_TRUE(trouverVoie(11)->prendreCommandeACDemandee());
    // Side 1 and the DC board, at rest, are not touched.
    EXPECT_EQ(lignes.find("groupe 1"), std::string::npos) << lignes;
    EXPECT_EQ(lignes.find("carte dc0"), std::string::npos) << lignes;

    // Still delivering: nothing more is said or sent. Off, then on again: a new episode.
    EXPECT_EQ(passe(), "");
    EXPECT_FALSE(trouverVoie(11)->get_commandeACDemandee());
    coteACEnCharge(false);
    EXPECT_NE(passe().find("voie(s) 11, 12 - carte ac0 groupe 0: sortie coupée (état socle 0, "
                           "courant 0 A)"),
              std::string::npos);
    ac->C().ecrire(0, 48, 6);
    EXPECT_NE(passe().find("délivre sans charge (état socle 0, courant 6 A)"), std::string::npos);
    EXPECT_TRUE(trouverVoie(11)->get_commandeACDemandee());
}

// Before a board's first frame, its tables hold only what the lanes wrote as they were created
// (an AC side's socket state 1, a DC group's error state 1), which would read as off. On every
// lane of the product as the composition creates them, the board gives no word on its output:
// the step leaves it alone though the table says it delivers, and an unlock waits for the board
// and, past its bound, fails, saying that the board has not answered since the start. Once the
// board reports its output off, the unlock opens.
TEST_F(SortiesSansChargeEssai, ABoardNotYetHeardFromGivesNoWordOnItsOutput)
{
    ASSERT_EQ(listeVoies.size(), 6u);
    for (const VoieDeCharge* voie : listeVoies) {
        SCOPED_TRACE(voie->get_id());
        const SortieCarte sortie = voie->get_sortieCarte();
        EXPECT_EQ(sortie.etat, SortieCarte::inconnue) << sortie.decrire();
        EXPECT_TRUE(sortie.pasEncoreEntendue);
        EXPECT_FALSE(voie->get_puissanceCoupee());
    }
    ac->C().ecrire(0, 1, 2);
    ac->C().ecrire(0, 48, 16);
    dc->C().ecrire(0, 10, 0);
    dc->C().ecrire(0, 25, 1);
    EXPECT_EQ(passe(), "");
    EXPECT_EQ(ac->B().lire(0, 1), 0);
    EXPECT_FALSE(trouverVoie(11)->get_commandeACDemandee());
    EXPECT_EQ(dc->B().lire(0, 0), 0);

    for (unsigned id : {11u, 12u, 31u, 32u}) {
        SCOPED_TRACE(id);
        const auto [d, lignes] = deverrouiller(id);
        EXPECT_EQ(d.reponse, 1);
        EXPECT_FALSE(d.prise);
        const std::string n = std::to_string(id);
        EXPECT_NE(lignes.find("connector " + n + " -> its board has not answered since the start: "
                              "its output is unknown, waiting"),
                  std::string::npos)
            << lignes;
        EXPECT_NE(lignes.find("connectorId: " + n + " -> board not answered since the start, its "
                              "output unknown -> UnlockFailed"),
                  std::string::npos)
            << lignes;
    }

    coteACEnCharge(false);
    groupeDCEnCharge(0, false);
    for (unsigned id : {11u, 31u}) {
        SCOPED_TRACE(id);
        const auto [d, lignes] = deverrouiller(id);
        EXPECT_EQ(d.reponse, 0) << lignes;
        EXPECT_TRUE(d.prise);
    }
}

// A board that does not answer gives no word: its last report of an output on is not acted on.
TEST_F(SortiesSansChargeEssai, ASilentBoardIsLeftAlone)
{
    coteACEnCharge(true);
    groupeDCEnCharge(0, true);
    ac->set_etatCommunication(0);
    dc->set_etatCommunication(0);
    ac->B().ecrire(0, 1, 3);
    EXPECT_EQ(passe(), "");
    EXPECT_EQ(ac->B().lire(0, 1), 3);
    EXPECT_EQ(dc->B().lire(0, 0), 0);
}

// A DC group that runs a charge with no lane's charge on it is told to end it, and the log names
// its one lane; an emergency stop's command already in place is never written over.
TEST_F(SortiesSansChargeEssai, ADCGroupIsToldToEndItsChargeUnlessAnEmergencyStopIsInPlace)
{
    struct Cas {
        const char* nom;
        int commande;  // the group's command before the pass
        int attendue;  // after it
    };
    for (const Cas& c : {Cas{"no command", 0, 2}, Cas{"a launch command left", 1, 2},
                         Cas{"the emergency stop", 4, 4}}) {
        SCOPED_TRACE(c.nom);
        SortiesSansCharge etape;
        groupeDCEnCharge(1, true);
        dc->B().ecrire(1, 0, c.commande);
        CaptureStdout();
        etape.actualiser(listeVoies, nullptr);
        const std::string lignes = GetCapturedStdout();
        EXPECT_EQ(dc->B().lire(1, 0), c.attendue);
        EXPECT_EQ(dc->B().lire(0, 0), 0);
        EXPECT_NE(lignes.find("voie(s) 32 - carte dc0 groupe 1: délivre sans charge (erreur 0, "
                              "phase 1) -> arrêt commandé"),
                  std::string::npos)
            << lignes;
    }
}

}  // namespace
