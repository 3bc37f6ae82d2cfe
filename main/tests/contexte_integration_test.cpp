// The station controller in one process with its main loop running: an AC charge on connector
// 12 and a DC charge on the CCS Combo connector 32 started through the lanes' commands, run
// against the board simulator, and stopped by command; each records its StartTransaction and
// StopTransaction and its sequence is gone once the vehicle has left.

#include "Contexte/puissance.h"
#include "ocpp/gestion_ocpp.h"
#include "journal_qt.h"
#include "modele_essai.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

class Integration : public testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- console of the test ---\n" << station.console() << std::flush;
    }

    // Session, plug, then the lane's start command, as the screen and the central system give
    // it; true once the charge runs and the StartTransaction went out.
    bool lancer(unsigned id, const std::string& badge, const char* brancher)
    {
        EXPECT_TRUE(station.ouvrirSession(id, badge, 20)) << id;
        station.commander(brancher);
        Connecteur* c = station.connecteur(id);
        EXPECT_TRUE(station.tourner([&] { return c->get_cables().estBranche(); })) << id;
        VoieDeCharge* voie = station.voie(id);
        voie->get_infosCharge()->set_idTag(badge);  // the screen's identification
    voie->set_commande(COMMANDE_LANCEMENT);
        EXPECT_TRUE(station.tourner([&] { return voie->get_chargeLancee(); })) << id;
        return station.tourner([&] { return requetes("StartTransaction", badge).size() == 1; });
    }

    // The requests of that action for the user's charge.
    std::vector<GestionOCPP::Requete> requetes(const std::string& action, const std::string& badge)
    {
        std::vector<GestionOCPP::Requete> choisies;
        for (const auto& r : ocpp()->get_requetes(action))
            if (r.idTag == badge)
                choisies.push_back(r);
        return choisies;
    }

    GestionOCPP* ocpp() const { return station.contexte->get_gestionOCPP(); }

    RacineStation& racine() { return station.racine; }

    StationIntegree station;
};

TEST_F(Integration, ACAndDCChargesRunTogetherUnderTheMainLoop)
{
    ASSERT_TRUE(lancer(12, "BADGE-AC", "plug 12"));
    ASSERT_TRUE(lancer(32, "BADGE-DC", "plug 32"));
    Puissance* puissance = station.contexte->get_puissance();
    const QPointer<QThread> threadAC = puissance->get_threadCharge(12);
    const QPointer<QThread> threadDC = puissance->get_threadCharge(32);
    EXPECT_FALSE(threadAC.isNull());
    EXPECT_FALSE(threadDC.isNull());

    // Both run, each under its own charge point; the central system answers them.
    const auto startAC = requetes("StartTransaction", "BADGE-AC").at(0);
    const auto startDC = requetes("StartTransaction", "BADGE-DC").at(0);
    EXPECT_NE(startAC.identite, startDC.identite);
    EXPECT_EQ(startAC.connecteur, 2u);
    EXPECT_EQ(startDC.connecteur, 2u);
    EXPECT_TRUE(ocpp()->repondre(startAC.idMessage, 101));
    EXPECT_TRUE(ocpp()->repondre(startDC.idMessage, 102));
    EXPECT_TRUE(station.tourner([&] {
        return station.voie(12)->get_statutConnecteur() == STATUT_EN_CHARGE &&
               station.voie(32)->get_statutConnecteur() == STATUT_EN_CHARGE;
    }));

    // Stopped by their lanes' commands; the vehicles leave, the sequences close.
    station.voie(12)->set_commande(COMMANDE_ARRET);
    station.voie(32)->set_commande(COMMANDE_ARRET);
    EXPECT_TRUE(station.tourner([&] {
        return station.voie(12)->get_finSequenceEnCours() &&
               station.voie(32)->get_finSequenceEnCours();
    }));
    station.commander("unplug 12");
    station.commander("unplug 32");
    EXPECT_TRUE(station.tourner([&] { return threadAC.isNull() && threadDC.isNull(); }));
    EXPECT_TRUE(puissance->get_voiesEnCharge().empty());

    // Each StopTransaction closes its own transaction, with the stop command's reason.
    EXPECT_TRUE(station.tourner([&] {
        return requetes("StopTransaction", "BADGE-AC").size() == 1 &&
               requetes("StopTransaction", "BADGE-DC").size() == 1;
    }));
    for (const auto& [badge, tid] : {std::pair<const char*, int>{"BADGE-AC", 101},
                                    std::pair<const char*, int>{"BADGE-DC", 102}}) {
        const auto stop = requetes("StopTransaction", badge);
        ASSERT_EQ(stop.size(), 1u) << badge;
        EXPECT_EQ(stop[0].transactionId, tid) << badge;
    }
    EXPECT_EQ(racine().lire("/home/root/charge_save_12.txt"), "");
    EXPECT_EQ(racine().lire("/home/root/charge_save_32.txt"), "");
}

// The station composed on a manual station clock, its loop stepped by the test for 16 s: during
// the start-up delay it closes both side hatches (at the hatch group's first update, then once a
// second for five seconds), it counts its ten seconds, sends the all-boards frame once a second
// (one pass after the second changes), and holds the DC board, silent from the start, lost at
// the 150th pass of its loop while the boards that talk stay.
TEST(IntegrationHorloge, StartUpDelayHatchesAllBoardsFrameAndASilentBoard)
{
    JournalQt journal;
    StationIntegree station({}, true);
    station.commander("silence dc on");
    station.commander(("record " + station.racine.chemin("/envoyees.log")).c_str());
    station.commander("status");
    ASSERT_TRUE(station.simulateur.attendre("ac0{command"));
    int passes = 0;
    ASSERT_TRUE(station.tourner([&] { return passes++ == 160; }, std::chrono::seconds(60)));
    QThread::msleep(100);  // the last frames reach the simulator's record
    const std::string trames = station.racine.lire("/envoyees.log");
    EXPECT_EQ(compter(station.console(), "Tempo 10sec écoulée"), 1);
    EXPECT_EQ(journal.compter("[ X ][  CARTE] Carte DC ( 0x00 ) -> ne communique plus en CAN"), 1);
    EXPECT_EQ(journal.compter("ne communique plus en CAN"), 1);
    for (const char* cote : {"4003C8#0400000000000000", "4003C8#0400000000000001"})
        EXPECT_EQ(compter(trames, cote), 6) << cote;
    EXPECT_EQ(compter(trames, "1E00000#"), 15) << trames;
    EXPECT_EQ(compter(trames, "1E00000#000000000000000F"), 1) << trames;
}

}  // namespace
