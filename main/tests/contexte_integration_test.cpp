// The station controller in one process with its main loop running: an AC charge on connector
// 12 and a DC charge on the CCS Combo connector 32 started through the lanes' commands, run
// against the board simulator, and stopped by command; each records its StartTransaction and
// StopTransaction and its sequence is gone once the vehicle has left.

#include "Contexte/puissance.h"
#include "ocpp/gestion_ocpp.h"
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

}  // namespace
