// The station controller in one process with its main loop running, its OCPP link to the scripted
// central system of tools/central_ocpp: an AC charge on connector 12 and a DC charge on the CCS
// Combo connector 32 started through the lanes' commands, run against the board simulator, and
// stopped by command. The AC charge point reports its transaction to the central system, which
// gives the lane its transaction id; the DC charge point has OCPP disabled, so its charge runs
// and reports nothing. Each sequence is gone once the vehicle has left.

#include "Contexte/infoscharge.h"
#include "Configuration/etat_global.h"
#include "Cartes/gestion_can.h"
#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/puissance.h"
#include "attente_essai.h"
#include "can/can_bus.h"
#include "centrale_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "journal_qt.h"
#include "modele_essai.h"
#include "station_integree.h"
#include "sauvegarde_essai.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class Integration : public testing::Test {
protected:
    void TearDown() override
    {
        // The station and its link go before their peer.
        station.reset();
        centrale.reset();
    }

    // Session, plug, then the lane's start command, as the screen and the central system give
    // it; true once the charge runs.
    bool lancer(unsigned id, const std::string& badge, const char* brancher)
    {
        EXPECT_TRUE(station->ouvrirSession(id, badge, 20)) << id;
        station->commander(brancher);
        Connecteur* c = station->connecteur(id);
        EXPECT_TRUE(station->tourner([&] { return c->get_cables().estBranche(); })) << id;
        VoieDeCharge* voie = station->voie(id);
        voie->get_infosCharge()->set_idTag(badge);  // the screen's identification
        voie->set_commande(COMMANDE_LANCEMENT);
        return station->tourner([&] { return voie->get_chargeLancee(); });
    }

    // The requests of that action the central system received for the user's charge.
    std::vector<Json::Value> recues(const std::string& action, const std::string& badge) const
    {
        std::vector<Json::Value> choisies;
        for (const Json::Value& r : centrale->requetes(action))
            if (r["envelope"].asString().find(">" + badge + "<") != std::string::npos)
                choisies.push_back(r);
        return choisies;
    }

    std::unique_ptr<CentraleOCPP> centrale;
    std::unique_ptr<StationIntegree> station = std::make_unique<StationIntegree>([&](
                                                                                   StationIntegree& s) {
        centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
        centrale->scripter(R"({"StartTransaction": [{"transactionId": 101}]})");
        s.infos.set_url_OCPP(centrale->url(), false);
    });
};

TEST_F(Integration, ACAndDCChargesRunTogetherUnderTheMainLoop)
{
    ASSERT_TRUE(lancer(12, "BADGE-AC", "plug 12"));
    ASSERT_TRUE(lancer(32, "BADGE-DC", "plug 32"));
    Puissance* puissance = station->contexte->get_puissance();
    const QPointer<QThread> threadAC = puissance->get_threadCharge(12);
    const QPointer<QThread> threadDC = puissance->get_threadCharge(32);
    EXPECT_FALSE(threadAC.isNull());
    EXPECT_FALSE(threadDC.isNull());

    // The AC charge point's StartTransaction reaches the central system, whose answer gives the
    // lane its transaction id. The DC one is dropped when queued: its charge point has OCPP
    // disabled.
    InfosTransaction* transactionAC = station->voie(12)->get_infosTransaction();
    EXPECT_TRUE(station->tourner([&] { return transactionAC->get_transactionId() == 101; }));
    ASSERT_EQ(recues("StartTransaction", "BADGE-AC").size(), 1u);
    EXPECT_EQ(recues("StartTransaction", "BADGE-AC")[0]["identity"].asString(), "BORNE-A");
    EXPECT_TRUE(station->tourner([&] {
        return station->console().find("message supprimé: [StartTransaction]") != std::string::npos;
    }));
    EXPECT_TRUE(station->tourner([&] {
        return station->voie(12)->get_statutConnecteur() == STATUT_EN_CHARGE &&
               station->voie(32)->get_statutConnecteur() == STATUT_EN_CHARGE;
    }));

    // Stopped by their lanes' commands; the vehicles leave, the sequences close.
    station->voie(12)->set_commande(COMMANDE_ARRET);
    station->voie(32)->set_commande(COMMANDE_ARRET);
    EXPECT_TRUE(station->tourner([&] {
        return station->voie(12)->get_finSequenceEnCours() &&
               station->voie(32)->get_finSequenceEnCours();
    }));
    station->commander("unplug 12");
    station->commander("unplug 32");
    EXPECT_TRUE(station->tourner([&] { return threadAC.isNull() && threadDC.isNull(); }));
    EXPECT_TRUE(puissance->get_voiesEnCharge().empty());

    // The AC StopTransaction closes its own transaction; the file keeps no transaction request,
    // and the central system heard nothing of the DC charge.
    EXPECT_TRUE(station->tourner([&] {
        return recues("StopTransaction", "BADGE-AC").size() == 1 &&
               requetesSauvees("StopTransaction").empty();
    }));
    EXPECT_NE(recues("StopTransaction", "BADGE-AC")[0]["envelope"].asString().find(
                  "transactionId>101<"),
              std::string::npos);
    EXPECT_TRUE(recues("StartTransaction", "BADGE-DC").empty());
    EXPECT_TRUE(recues("StopTransaction", "BADGE-DC").empty());
    for (const Json::Value& r : centrale->requetes())
        EXPECT_TRUE(r["identity"].asString() == "BORNE-A" || r["identity"].asString() == "BORNE-B")
            << r["identity"].asString();
    EXPECT_TRUE(requetesSauvees("StartTransaction").empty());
    EXPECT_EQ(station->racine.lire("/home/root/charge_save_12.txt"), "");
    EXPECT_EQ(station->racine.lire("/home/root/charge_save_32.txt"), "");
}

// The emergency stop needs nothing of the main loop, which may be held by an outside program,
// the disk or a peer: with the loop standing still, a press on the bus is seen, both running
// charges are told to stop and the boards go to emergency-stop mode.
TEST_F(Integration, AnEmergencyStopStopsTheChargesWhileTheMainLoopStandsStill)
{
    ASSERT_TRUE(lancer(12, "BADGE-AC", "plug 12"));
    ASSERT_TRUE(lancer(32, "BADGE-DC", "plug 32"));
    GestionCAN* can = station->contexte->get_gestionCAN();
    station->commander(("record " + station->racine.chemin("/trames.log")).c_str());
    // From here on the test's thread, the context thread, runs no pass until the stop is seen.
    station->commander("estop on");
    EXPECT_TRUE(attendreQue([&] {
        return station->voie(12)->get_situationARU() && station->voie(32)->get_situationARU();
    }, std::chrono::seconds(60), std::chrono::milliseconds(10)));
    EXPECT_TRUE(station->simulateur.attendre("ac: side 0 command 1 (stop)"));
    EXPECT_TRUE(station->simulateur.attendre("dc: side 0 command 4"));
    EXPECT_TRUE(attendreQue([&] {
        return can->get_modeAru() == 1 &&
               station->racine.lire("/trames.log").find(" 01E00000#02") != std::string::npos;
    }, std::chrono::seconds(60), std::chrono::milliseconds(10)));
    EXPECT_TRUE(get_aruResetable());

    // The loop turns again: the charges end with the emergency stop as their reason.
    station->commander("estop off");
    station->commander("unplug 12");
    station->commander("unplug 32");
    EXPECT_TRUE(station->tourner([&] {
        return station->contexte->get_puissance()->get_voiesEnCharge().empty();
    }));
    EXPECT_TRUE(station->tourner([&] {
        const auto arrets = recues("StopTransaction", "BADGE-AC");
        return arrets.size() == 1 && arrets[0]["envelope"].asString().find(
                                         "EmergencyStop") != std::string::npos;
    }));
}

// A start-up after a cut that came before the service had the end of connector 12's session:
// no charge holds that session, which is stopped from its record all the same (the service
// would refuse every later opening on the connector), and what writes the cut interrupted left
// beside the charge file and the record goes.
TEST(IntegrationReprise, TheRecordedSessionIsStoppedAndLeftoverTemporariesRemoved)
{
    StationIntegree station([](StationIntegree& s) {
        s.racine.ecrire("/home/root/ems_session_12.txt", "R9");
        s.racine.ecrire("/home/root/charge_save_12.txt.tmp-a1B2c3", "charge voie 12");
        s.racine.ecrire("/home/root/ems_session_12.txt.tmp-d4E5f6", "R8");
    });
    const std::vector<Json::Value> arrets = station.service->requetes(2);
    ASSERT_EQ(arrets.size(), 1u);
    EXPECT_EQ(arrets[0]["session_ref"].asString(), "R9");
    EXPECT_EQ(station.racine.lire("/home/root/ems_session_12.txt"), "");
    EXPECT_FALSE(station.racine.existe("/home/root/charge_save_12.txt.tmp-a1B2c3"));
    EXPECT_FALSE(station.racine.existe("/home/root/ems_session_12.txt.tmp-d4E5f6"));
}

// A start-up after a cut that came while the AC board charged on socket 12: the board keeps the
// process before's last start command, and no charge file says so, so the charge restart has
// nothing to resume. The main loop's own pass stops the board once it has heard from it, and
// says so; and once the board reports its output off, says that too.
TEST(IntegrationSorties, ABoardTheProcessBeforeLeftChargingIsStoppedByTheMainLoop)
{
    StationIntegree station([](StationIntegree& s) {
        s.commander("plug 12");
        // The process before's frames: side 0 at 16 A, then its start command for a mode-3
        // socket.
        const auto avant = plateforme::can::open("can0");
        ASSERT_TRUE(avant);
        for (const char* texte : {"004003C8#0210000000000000", "004003C8#0303000000000000"}) {
            can_frame trame{};
            ASSERT_TRUE(plateforme::can::parseFrame(texte, trame)) << texte;
            ASSERT_EQ(avant->write(trame), static_cast<int>(sizeof trame)) << texte;
        }
        ASSERT_TRUE(s.simulateur.attendre("ac: side 0 command 3"));
    });
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_TRUE(station.tourner([&] {
        return station.console().find("voie(s) 11, 12 - carte ac0 groupe 0: sortie coupée") !=
               std::string::npos;
    }));
    EXPECT_TRUE(station.simulateur.attendre("ac: side 0 command 1 (stop)"));
    const std::string console = station.console();
    EXPECT_NE(console.find("( ! )[ SORTIE] voie(s) 11, 12 - carte ac0 groupe 0: délivre sans "
                           "charge (état socle 2, courant "),
              std::string::npos)
        << console;
    EXPECT_EQ(compter(console, "arrêt commandé"), 1) << console;
    EXPECT_EQ(console.find("new charge registered"), std::string::npos) << console;
}

// The station composed on a manual station clock, its loop stepped by the test for 16 s: during
// the start-up delay it commands both side hatches closed once in each of its first five counted
// seconds, and every close a hatch gives reaches the AC board; it counts its ten seconds, sends
// the all-boards frame once a second (one pass after the second changes), and holds the DC board,
// silent from the start, lost at the 150th pass of its loop while the boards that talk stay.
TEST(IntegrationHorloge, StartUpDelayHatchesAllBoardsFrameAndASilentBoard)
{
    JournalQt journal;
    // Each close a hatch gave (by side): the station second it was given in, from the loop's
    // first. Taken as the hatch gives it, on the context thread.
    std::map<unsigned, std::vector<long>> fermetures;
    StationIntegree station({}, true);
    const plateforme::ManualClock* horloge = station.horloge;
    const std::time_t debut = std::chrono::system_clock::to_time_t(horloge->wall());
    for (ConnectorSideHatchGroup* groupe : station.contexte->get_modele()->get_groupesTrappe()) {
        auto* trappe = qobject_cast<SideCANHatch*>(groupe->get_trappe());
        ASSERT_NE(trappe, nullptr);
        QObject::connect(trappe, &SideCANHatch::event_can_send_cmd,
                         [&fermetures, horloge, debut, cote = trappe->get_cote()](
                             uint, const MessageCan_s& message) {
                             EXPECT_EQ(static_cast<int>(message.data[1]), TRAPPE_FERMER) << cote;
                             fermetures[cote].push_back(static_cast<long>(
                                 std::chrono::system_clock::to_time_t(horloge->wall()) - debut));
                         });
    }
    station.commander("silence dc on");
    station.commander(("record " + station.racine.chemin("/envoyees.log")).c_str());
    station.commander("status");
    ASSERT_TRUE(station.simulateur.attendre("ac0{command"));
    // The CAN thread paces itself on the station clock: before each cycle it has run every pass
    // due by then (one every 5 ms from its first, which runs before the clock first moves), as it
    // keeps up in real time. Each second's frames thus go out within that second, the last
    // seconds' too, though the clock stops with the loop. And the link is up before the first
    // cycle, in which a hatch that existed as it came up says its state again, within the first
    // second.
    GestionCAN* can = station.contexte->get_gestionCAN();
    const long passesParCycle = 100 / GestionCAN::PERIODE_MS;
    int cycles = 0;
    bool canEnRetard = false;
    ASSERT_TRUE(station.tourner([&] {
        canEnRetard = !attendreQue([&] { return can->get_nombrePasses() > cycles * passesParCycle; });
        return canEnRetard || cycles++ == 160;
    }, std::chrono::seconds(60)));
    ASSERT_FALSE(canEnRetard) << "the CAN thread stopped at pass " << can->get_nombrePasses()
                              << ", cycle " << cycles;

    // A hatch says its state again when the CAN link becomes ready only if it exists by then: the
    // CAN thread starts just before the hatches are created and nothing orders the two, so the
    // first second holds one close, or two. Never one more than that, nor one after the fifth.
    const auto cinqSecondes = testing::AnyOf(testing::ElementsAre(0, 1, 2, 3, 4),
                                             testing::ElementsAre(0, 0, 1, 2, 3, 4));
    EXPECT_THAT(fermetures[0], cinqSecondes) << "side 0";
    EXPECT_THAT(fermetures[1], cinqSecondes) << "side 1";
    // Each of them reaches the board, and so do the all-boards frames of the first fifteen
    // seconds (the clock no longer moves: nothing comes after, and the sixteenth second's frame,
    // queued as that second began, stays queued).
    const std::vector<std::pair<std::string, std::size_t>> attendues = {
        {"4003C8#0400000000000000", fermetures[0].size()},
        {"4003C8#0400000000000001", fermetures[1].size()},
        {"1E00000#", 15}};
    EXPECT_TRUE(attendreQue([&] {
        const std::string trames = station.racine.lire("/envoyees.log");
        for (const auto& [trame, fois] : attendues)
            if (static_cast<std::size_t>(compter(trames, trame)) < fois)
                return false;
        return true;
    }, std::chrono::seconds(60), std::chrono::milliseconds(10)));
    const std::string trames = station.racine.lire("/envoyees.log");
    EXPECT_EQ(compter(station.console(), "Tempo 10sec écoulée"), 1);
    EXPECT_EQ(journal.compter("[ X ][  CARTE] Carte DC ( 0x00 ) -> ne communique plus en CAN"), 1);
    EXPECT_EQ(journal.compter("ne communique plus en CAN"), 1);
    for (const auto& [trame, fois] : attendues)
        EXPECT_EQ(static_cast<std::size_t>(compter(trames, trame)), fois) << trame << "\n" << trames;
    EXPECT_EQ(compter(trames, "4003C8#0401"), 0) << trames;
    EXPECT_EQ(compter(trames, "1E00000#000000000000000F"), 1) << trames;
}

}  // namespace
