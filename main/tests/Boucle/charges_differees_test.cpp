// Delayed charges on the context's lanes, on the station clock: the launch after 10 s without a
// shared charge, the positions and estimates the screen shows, the cancel of one user's request
// and the start command they give a lane.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Boucle/charges_differees.h"
#include "contexte_essai.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Tests ChargesDifferees, the queue of delayed charge requests, on lanes built by the shared test
// context under a manual clock. A pass advances the clock by 100 ms, then runs the launch step and
// the removal of cancelled requests in that order, and returns what they logged. Tests steer a
// launch by setting lane state directly on VoieDeCharge objects found with trouverVoie. Positions
// and time estimates are read straight from the queue.
class ChargesDiffereesEssai : protected HorlogeAvantContexte, public ContexteEssai {
protected:
    void SetUp() override
    {
        ContexteEssai::SetUp();
        // The clock is installed before the loop and the lanes are built, so they read it. The
        // output of this preparation is thrown away.
        plateforme::installerHorloge(&horloge);
        installerSetupEssai(racine);
        testing::internal::CaptureStdout();
        essai.preparerBoucle();
        essai.creerVoiesAvecCartes();
        testing::internal::GetCapturedStdout();
    }

    // A pass of the two steps, 100 ms later; its log lines.
    std::string passe()
    {
        // The clock moves before the steps run, so each pass sees 100 ms more than the last.
        horloge.advance(100ms);
        testing::internal::CaptureStdout();
        charges.lancer();
        charges.retirerAnnulees();
        return testing::internal::GetCapturedStdout();
    }
    // Passes for that long; their log lines.
    std::string passes(std::chrono::milliseconds duree)
    {
        std::string sortie;
        // Runs one pass for each 100 ms: 60 s gives 600 passes and 9900 ms gives 99.
        for (auto t = 0ms; t < duree; t += 100ms)
            sortie += passe();
        return sortie;
    }
    void ajouter(const std::string& id, unsigned voie, const std::string& temps)
    {
        testing::internal::CaptureStdout();
        charges.ajouter({id, voie, temps});
        testing::internal::GetCapturedStdout();
    }

    ChargesDifferees charges;
};

TEST_F(ChargesDiffereesEssai, OldestRequestStartsTenSecondsAfterTheSharedChargeEnds)
{
    // A charge launched on lane 11 counts as a shared charge running, so no wait starts and
    // nothing is launched.
    trouverVoie(11)->set_chargeLancee(true);
    ajouter("A", 21, "30 min");
    ajouter("B", 12, "1 h");
    EXPECT_EQ(passes(60s).find("lancement"), std::string::npos);
    EXPECT_FALSE(charges.get_attente());

    trouverVoie(11)->set_chargeLancee(false);
    // Once the shared charge has ended, one pass starts the 10 s wait.
    passe();
    EXPECT_TRUE(charges.get_attente());
    // 99 more passes add 9.9 s, so nothing launches. The next pass reaches 10 s and launches the
    // oldest request, A on lane 21, which leaves the queue so that B moves to first place.
    EXPECT_EQ(passes(9900ms).find("lancement"), std::string::npos);
    const std::string sortie = passe();
    for (const char* ligne : {"[    CTX] ---- > Charge différée sur voie 21 -> ID: A\n",
                              "[    CTX] ---- > Charge différée sur voie 21 -> temps: 30 min\n",
                              "[    CTX] ---- > Charge différée sur voie 21 -> lancement \n",
                              "[    CTX] ---- > Commande start sur voie 21 -> ID: A\n"})
        EXPECT_NE(sortie.find(ligne), std::string::npos) << ligne << sortie;
    EXPECT_FALSE(charges.trouverID("A"));
    EXPECT_EQ(charges.position({"B", 12, "1 h"}), 1);
}

TEST_F(ChargesDiffereesEssai, ASharedChargeAtTheEndOfTheWaitStartsItAgain)
{
    ajouter("A", 21, "30 min");
    passe();
    EXPECT_TRUE(charges.get_attente());
    // A shared charge that starts during the wait cancels the wait but keeps A queued.
    trouverVoie(12)->set_chargeLancee(true);
    passes(10s);
    EXPECT_FALSE(charges.get_attente());
    EXPECT_TRUE(charges.trouverID("A"));
    trouverVoie(12)->set_chargeLancee(false);
    // The first of these 100 passes restarts the wait and the other 99 add only 9.9 s, so the
    // launch comes on the pass after.
    EXPECT_EQ(passes(10s).find("lancement"), std::string::npos);
    EXPECT_NE(passe().find("lancement"), std::string::npos);
}

TEST_F(ChargesDiffereesEssai, LaunchOnAnUnknownLaneIsLoggedAndDropped)
{
    ajouter("A", 55, "5 min");
    // One pass starts the wait and 100 more reach 10 s. The launch on the unknown lane 55 fails
    // and the request is dropped.
    const std::string sortie = passes(10100ms);
    EXPECT_NE(sortie.find("[ X ][    CTX] ---- > Commande start sur voie55 -> start non effectué, "
                          "voie non trouvée \n"),
              std::string::npos)
        << sortie;
    EXPECT_FALSE(charges.existe());
}

TEST_F(ChargesDiffereesEssai, EstimatesCountTheSharedChargeLeftAndTheRequestsAhead)
{
    // An empty queue has no position for this request; the next request would be first, with no
    // wait.
    EXPECT_EQ(charges.position({"A", 21, "30 min"}), -1);
    EXPECT_EQ(charges.prochainePosition(), 1);
    EXPECT_EQ(charges.prochaineEstimationTemps(), "00:00:00");

    // A shared charge with 45 min selected, 15 min charged.
    VoieDeCharge* voie = trouverVoie(11);
    // The shared charge has 45 min selected and 15 min charged, which leaves 30 min.
    voie->set_sequenceEnCours(true);
    voie->set_tempsSelectionne(QTime(0, 45));
    voie->get_infosCharge()->get_chronometre()->redemarrer();
    horloge.advance(15min);
    EXPECT_EQ(charges.prochaineEstimationTemps(), "00:30:00");

    struct Cas {
        const char* temps;
        const char* estimation;
    };
    // Each estimate is for the next request to be added: the 30 min left plus every queued time,
    // so 30 min gives 01:00:00 and 1 h gives 02:00:00. The 24 h request leaves the estimate
    // unchanged, and the later ones add 10, 20 and 5 minutes.
    const Cas cas[] = {{"30 min", "01:00:00"}, {"1 h", "02:00:00"},   {"24 h", "02:00:00"},
                       {"10 min", "02:10:00"}, {"20 min", "02:30:00"}, {"5 min", "02:35:00"}};
    unsigned lane = 12;
    for (const Cas& c : cas) {
        ajouter("U" + std::to_string(lane), lane, c.temps);
        EXPECT_EQ(charges.prochaineEstimationTemps(), c.estimation) << c.temps;
        ++lane;
    }
    // A request's own estimate counts only those ahead of it.
    EXPECT_EQ(charges.estimationTemps({"U14", 14, "24 h"}), "02:00:00");
    EXPECT_EQ(charges.position({"U14", 14, "24 h"}), 3);
    EXPECT_EQ(charges.prochainePosition(), 7);

    // The selected time exceeded: nothing left of the shared charge.
    horloge.advance(40min);
    EXPECT_EQ(charges.estimationTemps({"U12", 12, "30 min"}), "00:00:00");
}

TEST_F(ChargesDiffereesEssai, CancelMarksTheUsersRequestOnly)
{
    ajouter("A", 21, "30 min");
    ajouter("B", 11, "1 h");
    ajouter("C", 21, "15 min");
    testing::internal::CaptureStdout();
    charges.annuler(*charges.trouverID("A"));
    testing::internal::GetCapturedStdout();
    // Removed by the next removal step, the launch's wait aside.
    trouverVoie(11)->set_chargeLancee(true);
    const std::string sortie = passe();
    EXPECT_NE(sortie.find("[listeChargeDifferees_retirerAnnulees]   - ID A, voie 21, temps 30 min "
                          "---> annulée, suppression\n"),
              std::string::npos)
        << sortie;
    EXPECT_FALSE(charges.trouverID("A"));
    EXPECT_EQ(charges.position({"B", 11, "1 h"}), 1);
    EXPECT_EQ(charges.position({"C", 21, "15 min"}), 2);
    // A is already gone, so removing it again reports -1.
    EXPECT_EQ(charges.retirer({"A", 21, "30 min"}), -1);
}

TEST_F(ChargesDiffereesEssai, RefusedStartLeavesTheLanesRecordsAsTheyWere)
{
    // Lane 21 holds a charge of another user; a start there is refused without a trace on it.
    VoieDeCharge* voie = trouverVoie(21);
    // These lane records are set so the test can check that a refused start leaves them unchanged.
    voie->get_infosCharge()->set_idTag("RUNNING");
    voie->get_infosCharge()->set_parentId("GRP");
    voie->set_tempsSelectionne(QTime(1, 0));
    voie->get_connecteur()->get_infosPuissance().set_puissanceMaxSouhaitee(7000);
    // In the first case a running sequence refuses the start. In the second the lane itself
    // refuses.
    for (bool sequence : {true, false}) {
        SCOPED_TRACE(sequence ? "sequence running" : "refused by the lane");
        voie->set_sequenceEnCours(sequence);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(lancerCharge(*voie, "NEW", "3 h", 22000, "NR", false));
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_NE(sortie.find("---- > Commande start sur voie 21 -> start non effectué \n"),
                  std::string::npos)
            << sortie;
        if (!sequence) {
            // "3 h" is not a recognised time: it is logged as such and 24 h is used instead.
            EXPECT_NE(sortie.find("---- > Commande start sur voie 21 -> temps non reconnu\n"),
                      std::string::npos);
            EXPECT_NE(sortie.find("---- > Commande start sur voie 21 -> temps: 24 h\n"),
                      std::string::npos);
        }
        EXPECT_EQ(voie->get_infosCharge()->get_idTag(), "RUNNING");
        EXPECT_EQ(voie->get_infosCharge()->get_parentId(), "GRP");
        EXPECT_EQ(voie->get_tempsSelectionne(), QTime(1, 0));
        EXPECT_EQ(voie->get_connecteur()->get_infosPuissance().get_puissanceMaxSouhaitee(), 7000u);
    }
}

}  // namespace
