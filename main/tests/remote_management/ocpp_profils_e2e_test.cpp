// Configuration keys and smart charging on the composed station controller: the station runs
// its main loop against the board simulator, registers with the scripted central system, and
// serves the npm `soap` caller on its SOAP server. A TxDefaultProfile set on charge point 10
// reaches its connectors' limits at the next pass, survives a restart, and clearing it gives the
// set-up limits back; the composite schedule and the configuration keys answer from the same
// station; EMSActiveState follows a live gridwarden, enabled, disabled or absent.

#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "centrale_ocpp.h"
#include "client_soap_essai.h"
#include "gridwarden_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "port_libre.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The first element of a list of the answer, whether the caller gave one or several.
Json::Value premier(const Json::Value& v)
{
    return v.isArray() ? v[0] : v;
}

enum class EMS { Actif, Inactif, Absent };

// One composed station with its central system and its soap caller; the profile file given is
// the one it starts with.
struct StationProfils {
    StationProfils(GridwardenEssai* gridwarden, const std::string& profils = {})
    {
        station = std::make_unique<StationIntegree>([&](StationIntegree& s) {
            centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
            s.infos.set_url_OCPP(centrale->url(), false);
            if (!profils.empty())
                s.racine.ecrire("/home/root/profiles.xml", profils);
            // Without a service, a port where nothing listens.
            ::setenv("GRIDWARDEN_PORT",
                     std::to_string(gridwarden != nullptr ? gridwarden->port() : portLibre()).c_str(),
                     1);
        });
        pret = station->tourner([&] {
            for (PDC* pdc : station->contexte->get_modele()->get_PDCs())
                if (pdc->get_infosOCPP()->get_ocpp_actif() && !pdc->get_infosOCPP()->get_drapeauOCPP())
                    return false;
            return ocpp()->get_ecoute() != nullptr && ocpp()->get_ecoute()->get_port_lie() != 0;
        });
        if (pret)
            client = std::make_unique<ClientSoapEssai>(
                "http://127.0.0.1:" + std::to_string(ocpp()->get_ecoute()->get_port_lie()) + "/");
    }
    ~StationProfils()
    {
        client.reset();
        station.reset();
        centrale.reset();
    }

    GestionOCPP* ocpp() const { return station->contexte->get_gestionOCPP(); }
    std::string identite(unsigned pdc) const
    {
        return station->contexte->get_modele()->get_PDC(pdc)->get_infosOCPP()->get_identity();
    }
    // A call to charge point 10, answered while the main loop runs.
    Json::Value appeler(const std::string& action, const Json::Value& args)
    {
        Json::Value appel;
        appel["action"] = action;
        appel["args"] = args;
        appel["identity"] = identite(10);
        const int id = client->envoyer(appel);
        Json::Value reponse;
        station->tourner([&] {
            reponse = client->attendre(id, std::chrono::milliseconds(0));
            return !reponse.isNull();
        });
        return reponse["result"];
    }
    unsigned limite(unsigned connecteur) const
    {
        return station->connecteur(connecteur)->get_limitesEnergie().get_limite();
    }
    // Main-loop passes until both connectors of charge point 10 have those limits.
    bool limites(unsigned l11, unsigned l12)
    {
        return station->tourner([&] { return limite(11) == l11 && limite(12) == l12; },
                                std::chrono::seconds(10));
    }

    std::unique_ptr<CentraleOCPP> centrale;
    std::unique_ptr<StationIntegree> station;
    std::unique_ptr<ClientSoapEssai> client;
    bool pret = false;
};

std::string etatEMS(StationProfils& s)
{
    const Json::Value r = s.appeler("GetConfiguration", objet({{"key", "EMSActiveState"}}));
    return premier(r["configurationKey"])["value"].asString();
}

}  // namespace

TEST(ProfilsStation, EMSActiveStateFollowsTheLiveService)
{
    struct Cas {
        EMS ems;
        const char* etat;
    };
    for (const Cas& c : {Cas{EMS::Actif, "true"}, Cas{EMS::Inactif, "false"}, Cas{EMS::Absent, "false"}}) {
        std::unique_ptr<GridwardenEssai> gridwarden;
        if (c.ems != EMS::Absent)
            gridwarden = std::make_unique<GridwardenEssai>(
                "max_current=32\nems_strategy=1\n",
                // Inactive: its "ems" address is not the station's own.
                c.ems == EMS::Actif ? connectiviteEssai() : "ems=interface-absente\neth=lo\n");
        StationProfils s(gridwarden.get());
        ASSERT_TRUE(s.pret);
        EXPECT_EQ(etatEMS(s), c.etat) << static_cast<int>(c.ems);
    }
}

TEST(ProfilsStation, ADefaultProfileLimitsTheConnectorsSurvivesARestartAndIsCleared)
{
    GridwardenEssai gridwarden("max_current=32\nems_strategy=1\n", connectiviteEssai());
    std::string fichier;
    std::string grille;
    {
        StationProfils s(&gridwarden);
        ASSERT_TRUE(s.pret);
        // The set-up limits: 3700 W on 11, 22000 W on 12.
        ASSERT_TRUE(s.limites(3700, 22000)) << s.limite(11) << " " << s.limite(12);
        const Json::Value periode = objet({{"startPeriod", 0}, {"limit", "8.0"}});
        const Json::Value planning =
            objet({{"chargingRateUnit", "A"},
                   {"startSchedule", "2020-01-01T00:00:00Z"},
                   {"chargingSchedulePeriod", periode}});
        const Json::Value profil = objet({{"chargingProfileId", 5},
                                          {"stackLevel", 1},
                                          {"chargingProfilePurpose", "TxDefaultProfile"},
                                          {"chargingProfileKind", "Absolute"},
                                          {"chargingSchedule", planning}});
        EXPECT_EQ(s.appeler("SetChargingProfile",
                            objet({{"connectorId", 0}, {"csChargingProfiles", profil}}))["status"]
                      .asString(),
                  "Accepted");
        // 8 A per phase: 1840 W on the single-phase EF socket 11, 5520 W on the three-phase
        // socket 12.
        EXPECT_TRUE(s.limites(1840, 5520)) << s.limite(11) << " " << s.limite(12);
        const Json::Value composite = s.appeler(
            "GetCompositeSchedule", objet({{"connectorId", 2}, {"duration", 3600}}));
        EXPECT_EQ(composite["status"].asString(), "Accepted");
        EXPECT_EQ(composite["chargingSchedule"]["chargingRateUnit"].asString(), "W");
        EXPECT_EQ(premier(composite["chargingSchedule"]["chargingSchedulePeriod"])["limit"].asString(),
                  "5520");
        EXPECT_EQ(s.appeler("GetCompositeSchedule", objet({{"connectorId", 7}, {"duration", 60}}))
                      ["status"].asString(),
                  "Rejected");
        EXPECT_EQ(s.appeler("ChangeConfiguration",
                            objet({{"key", "GridMaxCurrentPerPhase"}, {"value", "63"}}))["status"]
                      .asString(),
                  "RebootRequired");
        fichier = s.station->racine.lire("/home/root/profiles.xml");
        grille = s.station->racine.lire("/etc/quenvarutils/grid.conf");
    }
    // The grid parameter is the one a restarted service reads.
    GridwardenEssai relance(grille + "ems_strategy=1\n", connectiviteEssai());
    EXPECT_TRUE(relance.attendre("Maximum current of the grid has been configured : 63 A"))
        << relance.sortie();

    StationProfils s(&gridwarden, fichier);
    ASSERT_TRUE(s.pret);
    EXPECT_TRUE(s.limites(1840, 5520)) << s.limite(11) << " " << s.limite(12);
    EXPECT_EQ(s.appeler("ClearChargingProfile",
                        objet({{"connectorId", 0}, {"chargingProfilePurpose", "TxDefaultProfile"}}))
                  ["status"].asString(),
              "Accepted");
    EXPECT_TRUE(s.limites(3700, 22000)) << s.limite(11) << " " << s.limite(12);
    EXPECT_EQ(s.appeler("ClearChargingProfile", objet({{"id", 5}}))["status"].asString(), "Unknown");
}
