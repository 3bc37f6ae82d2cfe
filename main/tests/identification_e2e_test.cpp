// User identification in the composed station controller: the validation worker runs on its
// own thread as the context started it, identifiers are handed to it as the screen exchange
// hands them (added, collected, removed), and the OCPP manager of today decides locally until
// the link exists and plays the central system's answers once it does.

#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "identification/gestion_id_validation.h"
#include "identification_essai.h"
#include "ihm/config_ihm.h"
#include "ocpp/gestion_ocpp.h"
#include "station_integree.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

class IdentificationIntegree : public testing::Test {
protected:
    void SetUp() override
    {
        config = std::make_unique<ConfigIHM>(station.racine.chemin("/home/root/setup.xml"));
        config->set_methodeAuthentification(0, false);  // the central system decides
        set_configIHM(config.get());
        station.racine.ecrire("/home/root/users.xml",
                              "<USERS>"
                              "<list type=\"admin\" version=\"0\"><user UID=\"ADMIN1\"/></list>"
                              "<list type=\"white\" version=\"0\" pdc=\"10\"><user UID=\"BLANC\"/></list>"
                              "<list type=\"black\" version=\"0\" pdc=\"10\"><user UID=\"NOIR\"/></list>"
                              "</USERS>");
    }
    void TearDown() override
    {
        set_configIHM(nullptr);
        if (HasFailure())
            std::cerr << "--- console of the test ---\n" << station.console() << std::flush;
    }

    // Hands the identifier over for connector 11 and waits for its decision; the decision is
    // collected and the entry removed, as the screen exchange does.
    struct Decision {
        int etat = 0;
        e_id_type type = ID_TYPE_UTILISATION;
        std::string message;
        std::string parent;
    };
    Decision identifier(const std::string& id, const std::function<void()>& pendant = {})
    {
        GestionID_Validation* worker = station.contexte->get_gestionIDValidation();
        const std::size_t demandes = authorize(id);
        worker->listeIDAValider_ajouterID(id, 11);
        std::shared_ptr<IDAValider> entree = worker->listeIDAValider_trouverID(id);
        if (pendant) {
            EXPECT_TRUE(station.tourner([&] { return authorize(id) > demandes; },
                                        std::chrono::seconds(10)));
            pendant();
        }
        EXPECT_TRUE(station.tourner([&] { return entree->get_etatValidation() != 0; },
                                    std::chrono::seconds(10)))
            << id;
        Decision d{entree->get_etatValidation(), entree->get_type(), entree->get_message(),
                   entree->get_parent()};
        EXPECT_EQ(worker->listeIDAValider_retirerID(id), 0);
        return d;
    }
    GestionOCPP* ocpp() const { return station.contexte->get_gestionOCPP(); }
    std::size_t authorize(const std::string& id) const
    {
        std::size_t n = 0;
        for (const auto& r : ocpp()->get_requetes("Authorize"))
            n += r.idTag == id ? 1 : 0;
        return n;
    }
    // Plays the answer to the Authorize of that identifier.
    void repondre(const std::string& id, const IdTagInfo& info)
    {
        for (const auto& r : ocpp()->get_requetes("Authorize"))
            if (r.idTag == id && ocpp()->repondre_Authorize(r.idMessage, info))
                return;
        ADD_FAILURE() << "no Authorize waits for " << id;
    }
    std::string blanche() { return station.racine.lire("/home/root/users.xml"); }

    StationIntegree station;
    std::unique_ptr<ConfigIHM> config;
};

// Until the link exists the station decides on its own.
TEST_F(IdentificationIntegree, AdministratorsAndOneTimeCodesNeedNoCentralSystem)
{
    // An administrator needs no request.
    EXPECT_EQ(identifier("ADMIN1").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_TRUE(ocpp()->get_requetes("Authorize").empty());

    // A one-time code of the use key (the station's factory key) opens once.
    const std::string code = "c/" + oracle("plawdurkZ", std::time(nullptr));
    const Decision premiere = identifier(code);
    EXPECT_EQ(premiere.etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(premiere.type, ID_TYPE_UTILISATION);
    EXPECT_EQ(identifier(code).etat, MEG_RESULTAT_REFUSE);
    EXPECT_TRUE(ocpp()->get_requetes("Authorize").empty());

    const std::string console = station.console();
    EXPECT_NE(console.find("[ GES ID] Gestion de la validation des IDs lancée"), std::string::npos);
    EXPECT_NE(console.find("attente du BootNotification -> methode alternative"), std::string::npos);
}

TEST_F(IdentificationIntegree, OfflineTheLocalListsDecide)
{
    // Offline, the white list decides; unknown identifiers are let in when the station allows
    // it, but never a black-listed one.
    EXPECT_EQ(identifier("BLANC").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(identifier("INCONNU").etat, MEG_RESULTAT_REFUSE);
    station.infos.set_AllowOfflineTxForUnknownId(true, false);
    EXPECT_EQ(identifier("INCONNU").etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(identifier("NOIR").etat, MEG_RESULTAT_REFUSE);
    EXPECT_TRUE(ocpp()->get_requetes("Authorize").empty());
}

TEST_F(IdentificationIntegree, TheCentralSystemsAnswersDecideAndKeepTheWhiteListInStep)
{
    ocpp()->tracer_etat_service(1);
    PDC_Infos_OCPP* infosOCPP = station.contexte->get_modele()->get_PDC(10)->get_infosOCPP();
    infosOCPP->set_serveur_joignable(true);
    infosOCPP->set_boot_accepte(true);

    IdTagInfo accepte;
    accepte.status = AUTORISATION_ACCEPTED;
    accepte.parentIdTag = "GRP M:1 2 3";
    const Decision d = identifier("B7", [&] { repondre("B7", accepte); });
    EXPECT_EQ(d.etat, MEG_RESULTAT_ACCEPTE);
    EXPECT_EQ(d.message, "1 2 3");
    EXPECT_EQ(d.parent, "GRP M:1 2 3");
    EXPECT_NE(blanche().find("UID=\"B7\" GID=\"GRP M:1 2 3\""), std::string::npos) << blanche();

    IdTagInfo bloque;
    bloque.status = AUTORISATION_BLOCKED;
    EXPECT_EQ(identifier("B7", [&] { repondre("B7", bloque); }).etat, MEG_RESULTAT_REFUSE);
    EXPECT_EQ(blanche().find("UID=\"B7\""), std::string::npos) << blanche();
}

}  // namespace
