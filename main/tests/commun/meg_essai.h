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
#include "Sessions/session.h"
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
#include <thread>
#include <vector>

class MegEssai : protected HorlogeAvantContexte, public ContexteEssai {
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

    // The session of a connector opened on the service, as the session screens open it.
    Session* ouvrirSession(Connecteur* c, const std::string& utilisateur)
    {
        Session* session = c->get_session();
        for (int i = 0; i < 500 && !session->serveurEnEcoute(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        testing::internal::CaptureStdout();
        const bool ouverte = session->ouvrir(utilisateur, 900, false, false);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ouverte);
        return session;
    }
    // The same, its charge notified launched.
    Session* ouvrirSessionLancee(unsigned id, const std::string& utilisateur)
    {
        Session* session = ouvrirSession(connecteur(id), utilisateur);
        testing::internal::CaptureStdout();
        session->notifierChargeLancee();
        testing::internal::GetCapturedStdout();
        return session;
    }
    // From standby to the identification page of the launched charge on that connector: the
    // connector chosen, its information's stop touched.
    void demanderArret(int n)
    {
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(n);
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
        meg().set_session_BoutonGENERIQUE_appuye(1, true);
        ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    }
    // The refusal page of that reason once shown: the bank card's for a card, else the
    // identifier's.
    static int pageDeRefus(meg_motif_refus motif)
    {
        return motif == MOTIF_REFUS_AUTRE_CARTE ? AFF_PANNEAU__NFC__UID__REFUS__B
                                                : AFF_PANNEAU__BADGE__REFUS__B;
    }
    // The refusal page shown, reached the way that gives it that reason: a badge or a code the
    // validation refuses (a code for having served already, or without saying why), a
    // validation that never answers, a use code or another user's badge to stop user "A"'s
    // charge on connector 21, a remote stop where nothing charges or on a connector the station
    // does not have, another card than the one that paid for the charge on connector 21.
    void refuser(meg_motif_refus motif)
    {
        const bool code = motif == MOTIF_REFUS_CODE || motif == MOTIF_REFUS_CODE_DEJA_UTILISE;
        const bool carte = motif == MOTIF_REFUS_AUTRE_CARTE;
        PaiementConfig& paiement = connecteur(21)->get_paiementConfig();
        const int mode = paiement.get_mode();
        if (motif == MOTIF_REFUS_PAS_CODE_ARRET || motif == MOTIF_REFUS_AUTRE_ID || carte) {
            if (connecteur(21)->get_session()->estFermee())
                ouvrirSessionLancee(21, "A");
        }
        if (motif == MOTIF_REFUS_PAS_CODE_ARRET || motif == MOTIF_REFUS_AUTRE_ID) {
            ASSERT_NO_FATAL_FAILURE(demanderArret(21));
            meg().set_session_ID(motif == MOTIF_REFUS_AUTRE_ID ? "B" : "c/123456");
        } else if (motif == MOTIF_REFUS_AUCUNE_CHARGE || motif == MOTIF_REFUS_PRISE_INCONNUE ||
                   carte) {
            if (carte)
                paiement.set_mode(PaiementConfig::MODE_CARTE_BANCAIRE);
            demarrer();
            meg().set_remoteStop_ID(carte ? "B" : "A");
            meg().set_remoteStop_VoieSelectionnee(carte ? 21 : motif == MOTIF_REFUS_AUCUNE_CHARGE ? 11 : 99);
            meg().set_remoteStop(true);
        } else {
            ASSERT_NO_FATAL_FAILURE(choisirPrise(11));
            meg().set_session_ID(code ? "c/123456" : "BADGE");
        }
        if (motif != MOTIF_REFUS_AUTRE_ID && motif != MOTIF_REFUS_AUCUNE_CHARGE &&
            motif != MOTIF_REFUS_PRISE_INCONNUE && !carte) {
            ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
            if (motif != MOTIF_REFUS_SANS_REPONSE) {
                meg().set_session_ID_type(ID_TYPE_UTILISATION);
                meg().set_session_ID_refus(motif == MOTIF_REFUS_CODE_DEJA_UTILISE
                                               ? ID_REFUS_CODE_DEJA_UTILISE
                                               : ID_REFUS_SANS_PRECISION);
                meg().set_session_ID_valide(motif == MOTIF_REFUS_PAS_CODE_ARRET ? MEG_RESULTAT_ACCEPTE
                                                                                : MEG_RESULTAT_REFUSE);
                meg().set_session_ID_valider(false);
            }
        }
        const bool refuse = jusqua(pageDeRefus(motif));
        // The context withdraws the answer with the identifier.
        meg().set_session_ID_valide(MEG_RESULTAT_AUCUN);
        meg().set_session_ID_refus(ID_REFUS_SANS_PRECISION);
        paiement.set_mode(mode);
        ASSERT_TRUE(refuse);
    }

    // The energy-management service the connectors' sessions open on.
    ServiceEMSEssai service;
    bool actualiserModele = false;
    std::unique_ptr<ConfigIHM> config;
    EnregistreurPanneaux panneaux;
};
