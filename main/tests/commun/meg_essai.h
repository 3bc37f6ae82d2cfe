#pragma once
// What the screen state machine's tests share: the context built as far as the main loop needs
// it (token, collector, the product's model with its restarter, the machine; with lanes on
// request), the station clock in the test's hands, the panel signals recorded in order, and
// steps of 100 ms as the main loop gives them.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "contexte_essai.h"
#include "enregistreur_panneaux.h"
#include "gestion_contexte.h"
#include "ihm/config_ihm.h"
#include "ihm/meg.h"
#include "modele_essai.h"
#include "racine_station.h"
#include "service_ems_essai.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class MegEssai : public ContexteEssai {
protected:
    void SetUp() override
    {
        ContexteEssai::SetUp();
        ::setenv("GRIDWARDEN_PORT", std::to_string(service.port()).c_str(), 1);
        plateforme::installerHorloge(&horloge);
        racine.ecrire("/etc/quenvarutils/connectivity.conf", connectiviteEssai());
        installerSetupEssai(racine);
        infos.set_delayed_charges_enable(true, false);
        infos.set_sms_enable(true, false);
        infos.set_SkipUserActionsOnRemoteStartTxRequests(false, false);
        infos.set_AuthorizeRemoteTxRequests(true, false);
        config = std::make_unique<ConfigIHM>(racine.chemin("/home/root/setup.xml"));
        set_configIHM(config.get());
        testing::internal::CaptureStdout();
        essai.preparerBoucle();
        testing::internal::GetCapturedStdout();
        panneaux.ecouter(&meg());
    }
    void TearDown() override
    {
        set_configIHM(nullptr);
        ::unsetenv("GRIDWARDEN_PORT");
        ContexteEssai::TearDown();
    }

    // The boards and one lane per connector, as the composition makes them.
    void creerVoies()
    {
        testing::internal::CaptureStdout();
        essai.creerVoiesAvecCartes();
        testing::internal::GetCapturedStdout();
    }

    MEG& meg() { return *contexte.get_meg(); }
    Connecteur* connecteur(unsigned id) { return contexte.get_modele()->get_connecteur(id); }

    // One main-loop pass: 100 ms, then the machine's step (after the model update, which steps
    // the sessions, when the test asks for it).
    void etape()
    {
        horloge.advance(std::chrono::milliseconds(100));
        if (actualiserModele)
            contexte.get_modele()->actualiser();
        meg().process();
    }
    void etapes(int n)
    {
        for (int i = 0; i < n; ++i)
            etape();
    }
    // Steps until the machine is in that state; false after 4000 steps (400 s).
    bool jusqua(int etat)
    {
        for (int i = 0; i < 4000 && meg().get_etat() != etat; ++i)
            etape();
        return meg().get_etat() == etat;
    }
    // From the boot panel to the standby screen.
    void demarrer()
    {
        meg().set_boot_termine(true);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        panneaux.prendre();
    }
    // A touch on standby, then the connector chosen and allowed by the context.
    void choisirPrise(int n)
    {
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(n);
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
        ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    }
    // The badge read on the chosen connector, up to the reservation check's outcome (five
    // steps: the wait, the identifier, its checks, the validation's need, the reservation).
    void presenterBadge(int n, const std::string& badge)
    {
        choisirPrise(n);
        meg().set_session_ID(badge);
        etapes(5);
    }

    // The identifier presented is accepted, 30 minutes chosen: the plug-in wait is next.
    void accepterEtAttendreBranchement()
    {
        ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
        meg().set_session_ID_valide(MEG_RESULTAT_ACCEPTE);
        ASSERT_TRUE(jusqua(TEST_TEMPS_SELECTIONNE));
        meg().set_session_TempsSelectionne("30 min");
        ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR));
        meg().set_session_ID_valide(MEG_RESULTAT_AUCUN);
        panneaux.prendre();
    }

    // The energy-management service the connectors' sessions open on.
    ServiceEMSEssai service;
    bool actualiserModele = false;
    plateforme::ManualClock horloge;
    std::unique_ptr<ConfigIHM> config;
    EnregistreurPanneaux panneaux;
};
