// User identification in the composed station controller: the validation worker runs on its
// own thread as the context started it, identifiers are handed to it as the screen exchange
// hands them (added, collected, removed). Without a central system the station decides on its
// own; with one (the scripted central system of tools/central_ocpp, a real SOAP peer), the
// OCPP link carries each Authorize to it and its answers decide.

#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "centrale_ocpp.h"
#include "identification/gestion_id_validation.h"
#include "identification_essai.h"
#include "ihm/config_ihm.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

class IdentificationIntegree : public testing::Test {
protected:
    // The station composed; with a script, the scripted central system is started first with it
    // and the station pointed at it.
    void composer(const std::string& script = {})
    {
        station = std::make_unique<StationIntegree>([&](StationIntegree& s) {
            if (script.empty())
                return;
            centrale = std::make_unique<CentraleOCPP>(s.racine.chemin());
            centrale->scripter(script);
            s.infos.set_url_OCPP(centrale->url(), false);
        });
        config = std::make_unique<ConfigIHM>(station->racine.chemin("/home/root/setup.xml"));
        config->set_methodeAuthentification(0, false);  // the central system decides
        set_configIHM(config.get());
        station->racine.ecrire("/home/root/users.xml",
                              "<USERS>"
                              "<list type=\"admin\" version=\"0\"><user UID=\"ADMIN1\"/></list>"
                              "<list type=\"white\" version=\"0\" pdc=\"10\"><user UID=\"BLANC\"/></list>"
                              "<list type=\"black\" version=\"0\" pdc=\"10\"><user UID=\"NOIR\"/></list>"
                              "</USERS>");
    }
    void TearDown() override
    {
        set_configIHM(nullptr);
        // The station and its link go before their peer.
        station.reset();
        centrale.reset();
    }

    // Hands the identifier over for connector 11 and waits for its decision; the decision is
    // collected and the entry removed, as the screen exchange does.
    struct Decision {
        int etat = 0;
        e_id_type type = ID_TYPE_UTILISATION;
        std::string message;
        std::string parent;
    };
    Decision identifier(const std::string& id)
    {
        GestionID_Validation* worker = station->contexte->get_gestionIDValidation();
        worker->listeIDAValider_ajouterID(id, 11);
        std::shared_ptr<IDAValider> entree = worker->listeIDAValider_trouverID(id);
        EXPECT_TRUE(station->tourner([&] { return entree->get_etatValidation() != 0; },
                                     std::chrono::seconds(10)))
            << id;
        Decision d{entree->get_etatValidation(), entree->get_type(), entree->get_message(),
                   entree->get_parent()};
        EXPECT_EQ(worker->listeIDAValider_retirerID(id), 0);
        return d;
    }
    GestionOCPP* ocpp() const { return station->contexte->get_gestionOCPP(); }
    // The Authorize requests of that identifier for charge point 10 that the central system
    // received.
    std::size_t authorize(const std::string& id) const
    {
        std::size_t n = 0;
        for (const Json::Value& r : centrale->requetes("Authorize"))
            n += r["identity"].asString() == "BORNE-A" &&
                         r["envelope"].asString().find(">" + id + "<") != std::string::npos
                     ? 1
                     : 0;
        return n;
    }
    std::string blanche() { return station->racine.lire("/home/root/users.xml"); }

    std::unique_ptr<CentraleOCPP> centrale;
    std::unique_ptr<StationIntegree> station;
    std::unique_ptr<ConfigIHM> config;
};

// Without a central system the station decides on its own, and hands nothing to the link.
TEST_F(IdentificationIntegree, AdministratorsAndOneTimeCodesNeedNoCentralSystem)
{
    composer();
    // An administrator needs no request.
    EXPECT_EQ(identifier("ADMIN1").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(ocpp()->get_file_messages()->taille(), 0u);

    // A one-time code of the use key (the station's factory key) opens once.
    const std::string code = "c/" + oracle("plawdurkZ", std::time(nullptr));
    const Decision premiere = identifier(code);
    EXPECT_EQ(premiere.etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(premiere.type, ID_TYPE_UTILISATION);
    EXPECT_EQ(identifier(code).etat, MEG_RESULTAT_REFUSE);
    EXPECT_EQ(ocpp()->get_file_messages()->taille(), 0u);

    const std::string console = station->console();
    EXPECT_NE(console.find("[ GES ID] Gestion de la validation des IDs lancée"), std::string::npos);
    EXPECT_NE(console.find("attente du BootNotification -> methode alternative"), std::string::npos);
}

TEST_F(IdentificationIntegree, OfflineTheLocalListsDecide)
{
    composer();
    // Offline, the white list decides; unknown identifiers are let in when the station allows
    // it, but never a black-listed one.
    EXPECT_EQ(identifier("BLANC").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(identifier("INCONNU").etat, MEG_RESULTAT_REFUSE);
    station->infos.set_AllowOfflineTxForUnknownId(true, false);
    EXPECT_EQ(identifier("INCONNU").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(identifier("NOIR").etat, MEG_RESULTAT_REFUSE);
    EXPECT_EQ(ocpp()->get_file_messages()->taille(), 0u);
}

TEST_F(IdentificationIntegree, TheCentralSystemsAnswersDecideAndKeepTheWhiteListInStep)
{
    composer(R"({"Authorize": [{"status": "Accepted", "parentIdTag": "GRP M:1 2 3"},
        {"status": "Blocked"}]})");
    PDC_Infos_OCPP* infosOCPP = station->contexte->get_modele()->get_PDC(10)->get_infosOCPP();
    // The link registers the charge point first.
    ASSERT_TRUE(station->tourner(
        [&] { return infosOCPP->estEnLigne() && infosOCPP->get_drapeauOCPP(); },
        std::chrono::seconds(10)));

    const Decision d = identifier("B7");
    EXPECT_EQ(authorize("B7"), 1u);
    EXPECT_EQ(d.etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(d.message, "1 2 3");
    EXPECT_EQ(d.parent, "GRP M:1 2 3");
    EXPECT_NE(blanche().find("UID=\"B7\" GID=\"GRP M:1 2 3\""), std::string::npos) << blanche();

    EXPECT_EQ(identifier("B7").etat, MEG_RESULTAT_REFUSE);
    EXPECT_EQ(authorize("B7"), 2u);
    EXPECT_EQ(blanche().find("UID=\"B7\""), std::string::npos) << blanche();
}

}  // namespace
