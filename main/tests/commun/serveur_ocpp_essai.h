/*
 * Runs the station's SOAP listener (EcouteOCPP) on loopback over the OCPP test fixture, with the
 * central system's address set and both charge points marked as booted, plus a test client aimed
 * at it. SetUp creates the OCPP manager before starting the listener, because the listener is
 * given its pointer. TearDown releases client, listener and manager in the reverse order, before
 * the base fixture unpublishes the model. The helpers reduce an answer to its status, read the
 * white list, and move the manual clock while waiting.
 */
#pragma once
// The station's SOAP server on loopback with its OCPP manager, over the OCPP test station (two
// charge points registered with the central system), called by the npm `soap` caller of the
// charge point's service description.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "client_soap_essai.h"
#include "identification/liste_utilisateurs.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "ocpp_essai.h"

inline const char* const CENTRALE = "http://central.test/ocpp";

class ServeurOcpp : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        infos.set_url_OCPP(CENTRALE, false);
        pdcA()->get_infosOCPP()->set_boot_accepte(true);
        pdcB()->get_infosOCPP()->set_boot_accepte(true);
        gestion = std::make_unique<GestionOCPP>(nullptr, &infos);
        // Port 0 lets the system pick a free port, which get_port_lie then reports.
        demarrerServeur(0, EcouteOCPP::CONNEXIONS_MAX_DEFAUT);
    }
    void TearDown() override
    {
        client.reset();
        ecoute.reset();
        gestion.reset();
        OcppEssai::TearDown();
    }

    void demarrerServeur(int port, unsigned cap)
    {
        // Dropping the old client and listener first lets a test call this again to restart on
        // another port or connection cap.
        client.reset();
        ecoute.reset();
        ecoute = std::make_unique<EcouteOCPP>(gestion.get(), port, "127.0.0.1", cap);
        ecoute->demarrer();
        // The client's URL is built from the bound port, so it can only be made after the listener
        // has bound.
        ASSERT_TRUE(attendreQue([&] { return ecoute->get_port_lie() != 0; }));
        client = std::make_unique<ClientSoapEssai>(url());
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(ecoute->get_port_lie()) + "/";
    }

    // The answer's status, or "fault:<subcode>".
    std::string appeler(const std::string& action, const Json::Value& args,
                        const std::string& identite = "BORNE-B")
    {
        const Json::Value r = client->appeler(action, args, identite);
        if (r.isMember("fault"))
            return "fault:" + r["fault"]["subcode"].asString();
        return r["result"]["status"].asString();
    }
    int versionListe(int pdc)
    {
        return liste_utilisateurs_lire_version(*gestion->get_liste_utilisateurs(), LISTE_BLANCHE,
                                               pdc);
    }
    bool dansListe(const std::string& id, int pdc)
    {
        return liste_utilisateurs_valider(*gestion->get_liste_utilisateurs(), LISTE_BLANCHE, id,
                                          pdc);
    }
    Connecteur* con(unsigned id) const { return modele.get_connecteur(id); }
    bool forcee(const UniteDeControle* u) const
    {
        return u->get_etat()->get_disponibilite().estForcee();
    }
    // Moves the station clock until the answer of that call comes.
    Json::Value attendreEnAvancant(int id)
    {
        Json::Value r;
        // Each poll moves the clock 500 ms, then waits 20 ms for the answer; if none comes before
        // attendreQue gives up, a null value is returned.
        attendreQue([&] {
            horloge.advance(std::chrono::milliseconds(500));
            r = client->attendre(id, std::chrono::milliseconds(20));
            return !r.isNull();
        });
        return r;
    }

    std::unique_ptr<GestionOCPP> gestion;
    std::unique_ptr<EcouteOCPP> ecoute;
    std::unique_ptr<ClientSoapEssai> client;
};
