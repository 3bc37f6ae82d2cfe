// The central system's remote operations on the composed station controller: the station runs
// its main loop against the board simulator, registers with the scripted central system, opens
// its sessions with the real energy-management service (gridwarden), and serves the calls of the
// npm `soap` caller on its SOAP server. A remote start as an order opens and confirms the
// session, which a start the lane then refuses closes; a remote stop marks the charge started
// through its lane with the reason Remote and hands the stop to the screens; ReserveNow leaves
// the connector Reserved; UnlockConnector on a charging connector ends the charge
// (UnlockCommand) before the hatch opens.

#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "centrale_ocpp.h"
#include "client_soap_essai.h"
#include "gridwarden_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

class OperationsDistantes : public testing::Test {
protected:
    void SetUp() override
    {
        station = std::make_unique<StationIntegree>([&](StationIntegree& s) {
            centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
            centrale->scripter(R"({"StartTransaction": [{"transactionId": 4242}]})");
            s.infos.set_url_OCPP(centrale->url(), false);
            // The mode-3 sessions ask the service for 6 to 32 A.
            s.infos.set_MODE3_max_current(32, false);
            s.infos.set_MODE3_min_current(6, false);
            gridwarden = std::make_unique<GridwardenEssai>("max_current=32\nems_strategy=1\n",
                                                          connectiviteEssai());
            ::setenv("GRIDWARDEN_PORT", std::to_string(gridwarden->port()).c_str(), 1);
        });
        ASSERT_TRUE(station->tourner([&] {
            for (PDC* pdc : station->contexte->get_modele()->get_PDCs())
                if (pdc->get_infosOCPP()->get_ocpp_actif() && !pdc->get_infosOCPP()->get_drapeauOCPP())
                    return false;
            return ocpp()->get_ecoute() != nullptr && ocpp()->get_ecoute()->get_port_lie() != 0;
        }));
        client = std::make_unique<ClientSoapEssai>(
            "http://127.0.0.1:" + std::to_string(ocpp()->get_ecoute()->get_port_lie()) + "/");
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- gridwarden ---\n" << gridwarden->sortie() << std::flush;
        client.reset();
        station.reset();
        gridwarden.reset();
        centrale.reset();
    }

    GestionOCPP* ocpp() const { return station->contexte->get_gestionOCPP(); }
    // The identity of the charge point of that connector.
    std::string identite(unsigned connecteur) const
    {
        return station->contexte->get_modele()->get_PDC(connecteur / 10 * 10)->get_infosOCPP()
            ->get_identity();
    }

    // A call, answered while the main loop runs.
    Json::Value appeler(const std::string& action, const Json::Value& args, unsigned connecteur)
    {
        Json::Value appel;
        appel["action"] = action;
        appel["args"] = args;
        appel["identity"] = identite(connecteur);
        const int id = client->envoyer(appel);
        Json::Value reponse;
        station->tourner([&] {
            reponse = client->attendre(id, std::chrono::milliseconds(0));
            return !reponse.isNull();
        });
        return reponse;
    }

    // A charge started through its lane, as the screen starts it; true once it runs.
    bool lancer(unsigned id, const std::string& badge)
    {
        if (!station->ouvrirSession(id, badge, 20))
            return false;
        station->commander(("plug " + std::to_string(id)).c_str());
        Connecteur* c = station->connecteur(id);
        if (!station->tourner([&] { return c->get_cables().estBranche(); }))
            return false;
        VoieDeCharge* voie = station->voie(id);
        voie->get_infosCharge()->set_idTag(badge);
        voie->set_commande(COMMANDE_LANCEMENT);
        return station->tourner([&] { return voie->get_chargeLancee(); });
    }
    // The requests of that action for the user's charge that the central system received.
    std::vector<Json::Value> requetes(const std::string& action, const std::string& badge)
    {
        std::vector<Json::Value> choisies;
        for (const Json::Value& r : centrale->requetes(action))
            if (r["envelope"].asString().find(">" + badge + "<") != std::string::npos)
                choisies.push_back(r);
        return choisies;
    }

    std::unique_ptr<CentraleOCPP> centrale;
    std::unique_ptr<GridwardenEssai> gridwarden;
    std::unique_ptr<StationIntegree> station;
    std::unique_ptr<ClientSoapEssai> client;
};

}  // namespace

TEST_F(OperationsDistantes, ARemoteStartAsAnOrderOpensAndConfirmsTheSession)
{
    station->infos.set_SkipUserActionsOnRemoteStartTxRequests(true, false);
    const Json::Value r = appeler(
        "RemoteStartTransaction", objet({{"connectorId", 2}, {"idTag", "BADGE-DISTANT"}}), 12);
    EXPECT_EQ(r["result"]["status"].asString(), "Accepted");
    Session* session = station->connecteur(12)->get_session();
    EXPECT_TRUE(session->estOuverte());
    EXPECT_TRUE(session->estConfirmee());
    EXPECT_TRUE(session->estUtilisateur("BADGE-DISTANT"));
    EXPECT_NE(station->console().find("Connector 12 -> session is opened and ready to start"),
              std::string::npos);
}

TEST_F(OperationsDistantes, ARemoteStopMarksTheLaneAndHandsTheStopToTheScreens)
{
    ASSERT_TRUE(lancer(12, "BADGE-ARRET"));
    // The central system answers the StartTransaction with the transaction id.
    ASSERT_TRUE(station->tourner([&] { return requetes("StartTransaction", "BADGE-ARRET").size() == 1; }));
    ASSERT_TRUE(station->tourner(
        [&] { return station->voie(12)->get_infosTransaction()->get_transactionId() == 4242; }));
    EXPECT_EQ(appeler("RemoteStopTransaction", objet({{"transactionId", 4242}}), 12)["result"]
                  ["status"].asString(),
              "Accepted");
    EXPECT_EQ(station->voie(12)->get_etatCommande(), RAISON_REMOTE);
    EXPECT_TRUE(station->tourner([&] {
        return station->console().find("RemoteStop pris en compte: ID(BADGE-ARRET), prise "
                                        "sélectionnée: 12") != std::string::npos;
    }));
    // Another charge point's identity does not reach this transaction.
    EXPECT_EQ(appeler("RemoteStopTransaction", objet({{"transactionId", 4242}}), 22)["result"]
                  ["status"].asString(),
              "Rejected");
}

TEST_F(OperationsDistantes, ReserveNowLeavesTheConnectorReserved)
{
    char date[32];
    const time_t expiration = std::time(nullptr) + 3600;
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&expiration));
    EXPECT_EQ(appeler("ReserveNow",
                      objet({{"connectorId", 1}, {"expiryDate", date}, {"idTag", "BADGE-RES"},
                             {"reservationId", 31}}),
                      11)["result"]["status"]
                  .asString(),
              "Accepted");
    EXPECT_TRUE(station->tourner(
        [&] { return station->voie(11)->get_statutConnecteur() == STATUT_RESERVE; }));
}

TEST_F(OperationsDistantes, UnlockingAChargingConnectorEndsTheChargeBeforeTheHatchOpens)
{
    ASSERT_TRUE(lancer(12, "BADGE-TRAPPE"));
    const Json::Value r = appeler("UnlockConnector", objet({{"connectorId", 2}}), 12);
    EXPECT_EQ(r["result"]["status"].asString(), "Unlocked");
    const std::string console = station->console();
    const size_t fin = console.find("voie 12 - ---------- FIN DE SEQUENCE");
    const size_t ouverture = console.find("new remote open command detected (connector 12)");
    ASSERT_NE(fin, std::string::npos);
    ASSERT_NE(ouverture, std::string::npos);
    EXPECT_LT(fin, ouverture);
    // The vehicle leaves through the open hatch; the transaction closes with UnlockCommand.
    station->commander("unplug 12");
    EXPECT_TRUE(station->tourner([&] {
        const auto stop = requetes("StopTransaction", "BADGE-TRAPPE");
        return stop.size() == 1 &&
               stop[0]["envelope"].asString().find(">UnlockCommand<") != std::string::npos;
    }));
}

namespace {

// The composed station on its manual clock with the scripted energy-management service, whose
// set-points the test pushes (or not), and the scripted central system.
class DemarrageDistant : public testing::Test {
protected:
    void SetUp() override
    {
        station = std::make_unique<StationIntegree>(
            [&](StationIntegree& s) {
                centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
                s.infos.set_url_OCPP(centrale->url(), false);
            },
            true);
        GestionOCPP* ocpp = station->contexte->get_gestionOCPP();
        ASSERT_TRUE(station->tourner([&] {
            return station->contexte->get_modele()->get_PDC(10)->get_infosOCPP()->get_drapeauOCPP() &&
                   ocpp->get_ecoute() != nullptr && ocpp->get_ecoute()->get_port_lie() != 0;
        }));
        client = std::make_unique<ClientSoapEssai>(
            "http://127.0.0.1:" + std::to_string(ocpp->get_ecoute()->get_port_lie()) + "/");
    }
    void TearDown() override
    {
        client.reset();
        station.reset();
        centrale.reset();
    }

    // A RemoteStartTransaction on charge point 10; consigne: the set-point pushed once the
    // session is open and `avantConsigne` holds (asked at each pass until then), none to push
    // nothing. The answer's status.
    std::string demarrer(int connectorId, const std::string& idTag, std::optional<int> consigne,
                         const std::function<bool()>& avantConsigne = [] { return true; })
    {
        Json::Value appel;
        appel["action"] = "RemoteStartTransaction";
        appel["args"] = objet({{"connectorId", connectorId}, {"idTag", idTag}});
        appel["identity"] = "BORNE-A";
        const int id = client->envoyer(appel);
        Session* session = station->connecteur(12)->get_session();
        bool pousse = false;
        Json::Value reponse;
        station->tourner([&] {
            ServeurEVSE* serveur = session->get_serveurEVSE();
            if (consigne && !pousse && session->estOuverte() && serveur->get_port() != 0 &&
                avantConsigne()) {
                pousse = ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(),
                                                  *consigne, serveur->get_ipAddr()) == 1;
            }
            reponse = client->attendre(id, std::chrono::milliseconds(0));
            return !reponse.isNull();
        });
        return reponse["result"]["status"].asString();
    }

    std::unique_ptr<CentraleOCPP> centrale;
    std::unique_ptr<StationIntegree> station;
    std::unique_ptr<ClientSoapEssai> client;
};

}  // namespace

TEST_F(DemarrageDistant, AsAnOrderEveryRefusalClosesTheSessionItOpened)
{
    station->infos.set_SkipUserActionsOnRemoteStartTxRequests(true, false);
    Session* session = station->connecteur(12)->get_session();
    struct Cas {
        int connectorId;
        std::optional<int> consigne;
        const char* statut;
        const char* ligne;
    };
    const Cas cas[] = {
        {0, std::nullopt, "Rejected", "connectorId 10 is not allowed when RemoteStartTransaction is an order"},
        {2, std::nullopt, "Rejected", "Connector 12 -> no set-point within 10 s, aborting"},
        {2, 0, "Rejected", "Connector 12 -> charge only possible if delayed, aborting"},
        {2, 16, "Accepted", "Connector 12 -> session is opened and ready to start"},
    };
    for (const Cas& c : cas) {
        const size_t debut = station->console().size();
        EXPECT_EQ(demarrer(c.connectorId, "BADGE-ORDRE", c.consigne), c.statut) << c.ligne;
        EXPECT_NE(station->console().substr(debut).find(c.ligne), std::string::npos) << c.ligne;
        if (std::string(c.statut) == "Rejected") {
            // Closed on the next pass of the main loop.
            EXPECT_TRUE(station->tourner([&] { return session->estFermee(); })) << c.ligne;
        } else {
            EXPECT_TRUE(session->estConfirmee());
        }
    }
}

// The connector faults while the service decides: the lane refuses the start the remote start
// confirmed, the session is closed at the service, and once the fault is cleared the next remote
// start opens one again.
TEST_F(DemarrageDistant, AsAnOrderAStartTheLaneRefusesClosesTheSession)
{
    station->infos.set_SkipUserActionsOnRemoteStartTxRequests(true, false);
    Session* session = station->connecteur(12)->get_session();
    VoieDeCharge* voie = station->voie(12);
    bool panne = false;
    const auto enDefaut = [&] {
        if (!panne)
            station->commander("fault ac 0 md3 5");
        panne = true;
        return voie->get_statutConnecteur() == STATUT_EN_DEFAUT;
    };
    // The board's fault reaches the lane in real time, within the remote start's wait.
    station->cadenceReelle = true;
    EXPECT_EQ(demarrer(2, "BADGE-ORDRE", 16, enDefaut), "Accepted");
    ASSERT_TRUE(station->tourner([&] { return session->estFermee(); }));
    const std::string console = station->console();
    EXPECT_NE(console.find("Commande start sur voie 12 -> start non effectué"), std::string::npos);
    EXPECT_NE(console.find("Session reference (R1) lancement refusé par la voie 12 -> fermeture"),
              std::string::npos);
    const std::vector<Json::Value> arrets = station->service->requetes(2);
    ASSERT_EQ(arrets.size(), 1u);
    EXPECT_EQ(arrets[0]["session_ref"].asString(), "R1");

    station->commander("fault ac 0 md3 0");
    ASSERT_TRUE(station->tourner([&] { return voie->get_statutConnecteur() == STATUT_DISPONIBLE; }));
    EXPECT_EQ(demarrer(2, "BADGE-SUIVANT", 16), "Accepted");
    EXPECT_TRUE(session->estUtilisateur("BADGE-SUIVANT"));
}

TEST_F(DemarrageDistant, OnTheScreenTheStartIsVettedThenHandedToTheScreens)
{
    station->infos.set_SkipUserActionsOnRemoteStartTxRequests(false, false);
    Json::Value sansId = objet({{"connectorId", 2}});
    EXPECT_EQ(client->appeler("RemoteStartTransaction", sansId, "BORNE-A")["result"]["status"].asString(),
              "Rejected");
    EXPECT_EQ(demarrer(2, "", std::nullopt), "Rejected");
    EXPECT_NE(station->console().find("rejected, ID is missing or empty"), std::string::npos);
    EXPECT_EQ(demarrer(0, "BADGE-ECRAN", std::nullopt), "Accepted");
    EXPECT_TRUE(station->tourner([&] {
        return station->console().find("RemoteStart redirigé comme ID accepté: ID(BADGE-ECRAN), "
                                        "prise sélectionnée: 10") != std::string::npos;
    }));
    EXPECT_EQ(client->appeler("RemoteStopTransaction", objet({{"transactionId", 0}}), "BORNE-A")
                  ["result"]["status"].asString(),
              "Rejected");
    EXPECT_NE(station->console().find("transactionId: 0 - incorrect value"), std::string::npos);
}
