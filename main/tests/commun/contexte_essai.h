#pragma once
// Reaches the composition steps of the context manager, so that a test builds only the parts it
// needs, and the fixture of such tests: a temporary station root with the station information,
// everything the steps create deleted afterwards.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "gestion_contexte.h"
#include "ocpp/gestion_ocpp.h"
#include "modele_essai.h"
#include "racine_station.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// A clock whose every reading is one second later than the previous one: the reset's timed
// waits pass in a few cycles.
class HorlogeRapide : public plateforme::Clock {
public:
    std::chrono::system_clock::time_point wall() const override
    {
        return std::chrono::system_clock::time_point{} + std::chrono::seconds(1000000 + ++n);
    }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++n);
    }

private:
    mutable std::atomic<long> n{0};
};

class GestionContexteEssai {
public:
    explicit GestionContexteEssai(GestionContexte& c) : contexte(c) {}
    void creerOCPP() { contexte.creerOCPP(); }
    // What every pass of the loop steps: the token, the collector, the model, the restarter
    // and the screen state machine.
    void preparerBoucle()
    {
        contexte.creerJetonEtCollecteur();
        contexte.creerModele();
        contexte.creerMEG();
    }
    void creerVoies() { contexte.creerVoies(); }
    GestionOCPP* ocpp() { return contexte.ocpp.get(); }
    // The OCPP manager, the boards and one lane per connector, then the link started, as the
    // composition makes them.
    void creerVoiesAvecCartes()
    {
        contexte.creerOCPP();
        contexte.creerCartes();
        contexte.creerVoies();
        contexte.ocpp->demarrer();
    }
    void creerPuissance() { contexte.creerPuissance(); }
    void restaurerCharges() { contexte.restaurerCharges(); }
    void creerCartes() { contexte.creerCartes(); }
    void creerCapteursPresence() { contexte.creerCapteursPresence(); }
    void set_gestionCAN(GestionCAN* can) { contexte.gestionCAN = can; }
    GestionModbus* gestionModbus() { return contexte.gestionModbus; }

private:
    GestionContexte& contexte;
};

// A fixture's manual station clock, taken as a base listed before ContexteEssai: it then
// outlives the context, whose threads (the OCPP manager's transfers, say) read the station clock
// until the context joins them. A member of the fixture itself would be destroyed first.
struct HorlogeAvantContexte {
    plateforme::ManualClock horloge;
};

class ContexteEssai : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        razEtatGlobal();
        racine.ecrire("/home/root/BornePrincipale.txt", "identity\nST-1\n");
        infos.importer("BornePrincipale.txt", "/home/root/");
        set_infosBorne(&infos);
    }
    void TearDown() override
    {
        for (VoieDeCharge* voie : listeVoies)
            delete voie;
        listeVoies.clear();
        for (Esclave* carte : listeEsclaves)
            delete carte;
        listeEsclaves.clear();
        delete essai.gestionModbus();
        set_infosBorne(nullptr);
        plateforme::installerHorloge(nullptr);
        razEtatGlobal();
    }

    RacineStation racine;
    ChargePointInfos infos;
    GestionContexte contexte{nullptr};
    GestionContexteEssai essai{contexte};
};
