// The screens of a charge through the screen state machine's slots, on the station clock, with
// the model update stepping the connectors' sessions against a scripted energy-management
// service: the plug-in wait on a connector or a display group, the session's opening and its
// first set-point, the start or the delayed start, the charge information, the stop by the
// user who started the charge, and the unplug screen. Each panel is checked as the signal the
// machine emits.

#include "Contexte/Elements/Actuators/Hatches/side_hatch.h"
#include "Contexte/requetes_voies.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Sessions/session.h"
#include "meg_essai.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using Panneaux = std::vector<std::string>;

class MegCharge : public MegEssai {
protected:
    void SetUp() override
    {
        MegEssai::SetUp();
        actualiserModele = true;
    }

    Session* session(unsigned id) { return connecteur(id)->get_session(); }
    void brancher(unsigned id, bool oui)
    {
        connecteur(id)->get_cables().get_cableSimule().set_branche(oui);
    }
    // The service gives the connector's session its set-point, which the session takes at the
    // next model update.
    void donnerConsigne(unsigned id, int consigne)
    {
        ServeurEVSE* serveur = session(id)->get_serveurEVSE();
        ASSERT_EQ(ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(),
                                           consigne, serveur->get_ipAddr()),
                  1);
    }
    // The user's session of the connector opened as the screens open it, its charge launched.
    void chargeLancee(unsigned id, const std::string& utilisateur, bool distance = false)
    {
        // The lane's launch as the power manager marks it, where the test has lanes.
        if (VoieDeCharge* voie = trouverVoie(id))
            voie->compterLancement();
        ASSERT_TRUE(session(id)->ouvrir(utilisateur, 1800, distance, false));
        session(id)->confirmer(utilisateur, 1800);
        session(id)->notifierChargeLancee();
    }

    // Badge BADGE accepted on the connector, 30 minutes chosen: the plug-in wait is next.
    void jusquAuBranchement(int prise)
    {
        presenterBadge(prise, "BADGE");
        accepterEtAttendreBranchement();
    }
    // The same through a display group.
    void jusquAuBranchementGroupe(unsigned groupe)
    {
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_ID("BADGE");
        meg().set_session_displayGroupSelected(groupe);
        accepterEtAttendreBranchement();
    }
    // The connector chosen from standby; the screen its state leads to.
    void choisir(int prise)
    {
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(prise);
        etapes(2);
    }
    // Back to standby through an emergency; vehicles gone, sessions closed.
    void reinitialiser()
    {
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        for (unsigned id : {11u, 12u, 21u, 22u, 31u, 32u}) {
            connecteur(id)->get_paiementConfig().terminer();
            brancher(id, false);
            if (session(id)->estOuverte())
                session(id)->demanderFermeture();
        }
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        for (int i = 0; i < 50; ++i)
            etape();
        for (unsigned id : {11u, 12u, 21u, 22u, 31u, 32u})
            ASSERT_TRUE(session(id)->estFermee()) << id;
        panneaux.prendre();
    }
    // Steps until that state, with a hook run before each step; false after 400 s.
    bool jusquaAvec(int etat, const std::function<void()>& avant)
    {
        for (int i = 0; i < 4000 && meg().get_etat() != etat; ++i) {
            avant();
            etape();
        }
        return meg().get_etat() == etat;
    }
    // The lanes, the charge of BADGE running on lane 12, and the central system's stop of it
    // handed to the screens.
    // The central system's stop of the charge of lane 12; `chargesAvant` of its charges were
    // launched and ended before this one.
    void arretDistantDeLaVoie12(unsigned chargesAvant = 0)
    {
        creerVoies();
        VoieDeCharge* voie = trouverVoie(12);
        for (unsigned i = 0; i < chargesAvant; ++i) {
            voie->compterLancement();
            voie->marquerFinDeCharge(voie->get_numeroCharge());
        }
        chargeLancee(12, "BADGE");
        brancher(12, true);
        demarrer();
        meg().set_remoteStop_ID("BADGE");
        meg().set_remoteStop_VoieSelectionnee(12);
        meg().set_remoteStop(true);
    }
    std::string sortieDe(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MegCharge, PlugInWaitOnAKnownConnector)
{
    struct Cas {
        const char* nom;
        std::function<void()> action;
        int suite;
    };
    const Cas cas[] = {
        {"skipped", [this] { meg().set_session_BoutonGENERIQUE_appuye(1, true); },
         AFF_PANNEAU__SESSION_CREATION__PATIENTER__A},
        {"plugged", [this] { brancher(12, true); },
         AFF_PANNEAU__SESSION_CREATION__PATIENTER__A},
        {"plugged, hatch open",
         [this] {
             connecteur(12)->get_groupeTrappe()->get_trappe()->set_etat(true);
             brancher(12, true);
         },
         TEST_VE_BRANCHE_CONNECTEUR_CONNU},
        {"cancelled", [this] { meg().set_session_BoutonGENERIQUE_appuye(2, true); },
         AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A},
        {"return", [this] { meg().set_session_BoutonRETOUR_appuye(true); },
         REINITIALISATION},
    };
    connecteur(12)->get_groupeTrappe()->lier(new SideHatch());
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        jusquAuBranchement(12);
        ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_CONNU));
        EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT"});
        EXPECT_EQ(meg().get_countdown_aAfficher(), 130u);
        EXPECT_TRUE(connecteur(12)->get_bloque());
        etapes(10);
        c.action();
        etape();
        EXPECT_EQ(meg().get_etat(), c.suite);
        EXPECT_FALSE(meg().bouton_GENERIQUE(1));
        EXPECT_FALSE(meg().bouton_RETOUR());
        connecteur(12)->get_groupeTrappe()->get_trappe()->set_etat(false);
        reinitialiser();
    }
}

TEST_F(MegCharge, PlugInWaitEndsWhenPluggedBeforeOrAfterTwoMinutesTen)
{
    // Plugged before: no plug-in panel, the session's creation at once.
    brancher(12, true);
    jusquAuBranchement(12);
    ASSERT_TRUE(jusqua(AFF_PANNEAU__SESSION_CREATION__PATIENTER__B));
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER"});
    reinitialiser();

    // Never plugged: the countdown shows what is left of the 130 s wait, one second less every
    // ten steps; the wait ends when it reads 0, on the cancel panel that tells why, then standby.
    jusquAuBranchement(12);
    ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_CONNU));
    std::vector<uint> decompte;
    for (int i = 0; i < 1299; ++i) {
        decompte.push_back(meg().get_countdown_aAfficher());
        etape();
        ASSERT_EQ(meg().get_etat(), TEST_VE_BRANCHE_CONNECTEUR_CONNU) << i;
    }
    EXPECT_EQ(decompte.front(), 130u);
    EXPECT_EQ(meg().get_countdown_aAfficher(), 1u);
    EXPECT_TRUE(std::is_sorted(decompte.rbegin(), decompte.rend()));
    for (std::size_t i = 0; i < decompte.size(); i += 10)
        EXPECT_EQ(decompte[i], 130u - i / 10) << i;
    etape();
    EXPECT_EQ(meg().get_countdown_aAfficher(), 0u);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
    // Cancelled by the user, the same way back.
    for (const bool annule : {false, true}) {
        SCOPED_TRACE(annule ? "cancelled" : "no vehicle in time");
        if (annule) {
            reinitialiser();
            jusquAuBranchement(12);
            ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_CONNU));
            meg().set_session_BoutonGENERIQUE_appuye(2, true);
        }
        // The cancel panel its five seconds, then standby.
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B));
        etapes(49);
        EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B);
        EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        EXPECT_EQ(panneaux.prendre(),
                  (Panneaux{"sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT",
                            "sigAFF_PANNEAU__VE__BRANCHEMENT_ANNULE", "sigAFF_PANNEAU__VIERGE",
                            "sigAFF_PANNEAU__VEILLE"}));
    }
}

TEST_F(MegCharge, PlugInWaitOnADisplayGroupTakesItsOnlyPluggedConnector)
{
    struct Cas {
        const char* nom;
        std::vector<unsigned> branches;
        int etat;
        int selection;
    };
    const Cas cas[] = {
        {"none", {}, TEST_VE_BRANCHE_CONNECTEUR_INCONNU, 0},
        {"one", {11}, AFF_PANNEAU__SESSION_CREATION__PATIENTER__B, 11},
        {"two", {11, 12}, TEST_VE_BRANCHE_CONNECTEUR_INCONNU, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        jusquAuBranchementGroupe(1);
        ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_INCONNU));
        EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT"});
        for (unsigned id : c.branches)
            brancher(id, true);
        etapes(2);
        EXPECT_EQ(meg().get_etat(), c.etat);
        EXPECT_EQ(meg().get_session_VoieSelectionnee(), c.selection);
        reinitialiser();
    }
    // Nothing plugged in time: the wait ends when its countdown reads 0, on the cancel panel.
    jusquAuBranchementGroupe(1);
    ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_CONNECTEUR_INCONNU));
    etapes(1299);
    EXPECT_EQ(meg().get_etat(), TEST_VE_BRANCHE_CONNECTEUR_INCONNU);
    EXPECT_EQ(meg().get_countdown_aAfficher(), 1u);
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
    EXPECT_EQ(meg().get_countdown_aAfficher(), 0u);
}

TEST_F(MegCharge, SessionOpeningEndsOnItsStartOrItsRefusal)
{
    const Panneaux rejet{"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
                         "sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE",
                         "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"};
    struct Cas {
        const char* nom;
        unsigned prise;
        meg_resultat permise;
        bool dejaOuverte;
        bool differees;
        int consigne;  // -1: none given
        bool accepteDifferee;
        Panneaux panneaux;
        int etatFinal;
        bool confirmee;
    };
    const Cas cas[] = {
        {"set-point 16", 12, MEG_RESULTAT_ACCEPTE, false, true, 16, false,
         {"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
          "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT", "sigAFF_PANNEAU__VIERGE",
          "sigAFF_PANNEAU__VEILLE"},
         AFF_PANNEAU__VEILLE__B, true},
        {"set-point 0, delayed start accepted", 12, MEG_RESULTAT_ACCEPTE, false, true, 0, true,
         {"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
          "sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE",
          "sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT", "sigAFF_PANNEAU__VIERGE",
          "sigAFF_PANNEAU__VEILLE"},
         AFF_PANNEAU__VEILLE__B, true},
        {"set-point 0, no answer in 30 s", 12, MEG_RESULTAT_ACCEPTE, false, true, 0, false,
         {"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
          "sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE",
          "sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE", "sigAFF_PANNEAU__VIERGE",
          "sigAFF_PANNEAU__VEILLE"},
         AFF_PANNEAU__VEILLE__B, false},
        {"set-point 0, delayed charges off", 12, MEG_RESULTAT_ACCEPTE, false, false, 0, false,
         rejet, TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE, false},
        {"set-point 0, vehicle that cannot wait", 32, MEG_RESULTAT_ACCEPTE, false, true, 0,
         false,
         {"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
          "sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO",
          "sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE",
          "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"},
         TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE, false},
        {"no set-point in 15 s", 12, MEG_RESULTAT_ACCEPTE, false, true, -1, false, rejet,
         TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE, false},
        {"session already open", 12, MEG_RESULTAT_ACCEPTE, true, true, -1, false, rejet,
         TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE, false},
        {"selection refused", 12, MEG_RESULTAT_REFUSE, false, true, -1, false,
         {"sigAFF_PANNEAU__SESSION_CREATION__PATIENTER",
          "sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO",
          "sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE",
          "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE"},
         TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        brancher(c.prise, true);
        jusquAuBranchement(static_cast<int>(c.prise));
        // Another user's session opened meanwhile (a remote start).
        if (c.dejaOuverte) {
            ASSERT_TRUE(session(c.prise)->ouvrir("OTHER", 900, false, false));
        }
        infos.set_delayed_charges_enable(c.differees, false);
        meg().set_session_VoieSelectionnee_permise(c.permise);
        bool donnee = false;
        testing::internal::CaptureStdout();
        const bool atteint = jusquaAvec(c.etatFinal, [&] {
            if (meg().get_etat() == TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE && !donnee &&
                c.consigne >= 0) {
                donnerConsigne(c.prise, c.consigne);
                donnee = true;
            }
            if (meg().get_etat() == TEST_SORTIE__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE &&
                c.accepteDifferee)
                meg().set_session_BoutonGENERIQUE_appuye(1, true);
        });
        const std::string journal = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(atteint);
        EXPECT_EQ(panneaux.prendre(), c.panneaux);
        // Every page shown is named in the log, the unplug page too.
        for (const std::string& p : c.panneaux)
            EXPECT_NE(journal.find("Panneau affiché: " + p.substr(std::strlen("sigAFF_PANNEAU__")) +
                                   "\n"),
                      std::string::npos)
                << p;
        EXPECT_EQ(session(c.prise)->estConfirmee(), c.confirmee);
        EXPECT_EQ(connecteur(c.prise)->get_paiementConfig().get_actif(), c.confirmee);
        if (c.confirmee) {
            EXPECT_EQ(session(c.prise)->get_tempsStationnement(), 1800);
        }
        // Another user's session stays open: the refusal closes only the session it opened.
        if (c.dejaOuverte) {
            etapes(10);
            EXPECT_TRUE(session(c.prise)->estOuverte());
            EXPECT_FALSE(session(c.prise)->estFermetureDemandee());
        }
        infos.set_delayed_charges_enable(true, false);
        reinitialiser();
    }
}

TEST_F(MegCharge, ChargeInProgressLeadsToTheStopThroughTheUsersIdentification)
{
    struct Cas {
        const char* nom;
        int mode;
        bool actif;
        int route;
    };
    const Cas cas[] = {
        {"no payment", PaiementConfig::MODE_AUCUN, false, AFF_PANNEAU__BADGE__ACQUISITION__A},
        {"badge", PaiementConfig::MODE_BADGE, true, AFF_PANNEAU__BADGE__ACQUISITION__A},
        {"bank card", PaiementConfig::MODE_CARTE_BANCAIRE, true,
         AFF_PANNEAU__NFC__UID__ACQUISITION__A},
        {"bank card not active", PaiementConfig::MODE_CARTE_BANCAIRE, false,
         AFF_PANNEAU__NFC__CAUTION__DEPOT__A},
    };
    chargeLancee(12, "BADGE");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        PaiementConfig& paiement = connecteur(12)->get_paiementConfig();
        paiement.set_mode(c.mode);
        if (c.actif)
            paiement.activer();
        choisir(12);
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
        EXPECT_EQ(panneaux.prendre(),
                  (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                            "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"}));
        meg().set_session_BoutonGENERIQUE_appuye(1, true);
        etape();
        EXPECT_EQ(meg().get_etat(), c.route);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        paiement.terminer();
        panneaux.prendre();
    }

    // The information panel gives up after 30 s.
    choisir(12);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    etapes(299);
    EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);

    // A stop asked in the pass the charge ends shows the charge as finished.
    ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    choisir(12);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    session(12)->notifierChargeTerminee();
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A);
}

TEST_F(MegCharge, ARemoteStartedChargeIsStoppedFromTheOperatorsApplication)
{
    chargeLancee(11, "APP-USER", true);
    choisir(11);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    ASSERT_TRUE(jusqua(AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__B));
    etapes(99);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__B);
    EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    EXPECT_EQ(panneaux.prendre().at(2), "sigAFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP");
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_REMOTE_ARRET_REDIRECTION_APP);
}

// A stop asked by the central system goes through the stop panel as a user's does, but the
// charge ends with the reason Remote, not Local.
TEST_F(MegCharge, ARemoteStopEndsTheChargeWithTheReasonRemote)
{
    arretDistantDeLaVoie12();
    const std::string sortie =
        sortieDe([&] { ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)); });
    EXPECT_NE(sortie.find("commande stop sur voie 12"), std::string::npos) << sortie;
    EXPECT_EQ(trouverVoie(12)->get_etatCommande(), RAISON_REMOTE);
}

// The stop panel stops a lane's later charge as its first: it keeps the number of the charge it
// was shown for, the lane's third here.
TEST_F(MegCharge, TheStopPanelStopsALanesLaterCharge)
{
    arretDistantDeLaVoie12(2);
    const std::string sortie =
        sortieDe([&] { ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)); });
    EXPECT_NE(sortie.find("commande stop sur voie 12"), std::string::npos) << sortie;
    EXPECT_EQ(sortie.find("ignoré"), std::string::npos) << sortie;
    EXPECT_EQ(trouverVoie(12)->get_etatCommande(), RAISON_REMOTE);
}

// A charge its lane holds is stopped by the panel even before its sequence's first step has told
// the session that it was launched.
TEST_F(MegCharge, TheStopPanelStopsAChargeItsSessionWasNotYetToldOf)
{
    creerVoies();
    trouverVoie(12)->compterLancement();
    ASSERT_TRUE(session(12)->ouvrir("BADGE", 1800, false, false));
    session(12)->confirmer("BADGE", 1800);
    brancher(12, true);
    demarrer();
    meg().set_remoteStop_ID("BADGE");
    meg().set_remoteStop_VoieSelectionnee(12);
    meg().set_remoteStop(true);
    const std::string sortie =
        sortieDe([&] { ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)); });
    EXPECT_NE(sortie.find("commande stop sur voie 12"), std::string::npos) << sortie;
    EXPECT_EQ(trouverVoie(12)->get_etatCommande(), RAISON_REMOTE);
}

// A charge that has begun its end phase (here, its vehicle unplugged) while the stop panel shows
// is stopped no further by it and keeps its own reason.
TEST_F(MegCharge, TheStopPanelLeavesAChargeThatHasEndedItsReason)
{
    arretDistantDeLaVoie12();
    ASSERT_TRUE(jusqua(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B));
    VoieDeCharge* voie = trouverVoie(12);
    voie->positionnerEtatCommandeSiAucune(RAISON_EV_DISCONNECTED);
    voie->marquerFinDeCharge(voie->get_numeroCharge());
    sortieDe([&] { ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)); });
    EXPECT_EQ(voie->get_etatCommande(), RAISON_EV_DISCONNECTED);
}

// The stop panel stops the charge it was shown for: when another charge has been launched on the
// lane while it was shown (the power manager counts each launch), it stops nothing and sets no
// reason.
TEST_F(MegCharge, TheStopPanelStopsNoChargeLaunchedSinceItWasAsked)
{
    arretDistantDeLaVoie12();
    ASSERT_TRUE(jusqua(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B));
    VoieDeCharge* voie = trouverVoie(12);
    voie->compterLancement();
    const std::string sortie =
        sortieDe([&] { ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE)); });
    EXPECT_EQ(sortie.find("commande stop sur voie 12"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("[ V   12] arrêt demandé pour une charge terminée depuis, une autre "
                          "lancée - ignoré"),
              std::string::npos)
        << sortie;
    EXPECT_FALSE(voie->get_etatCommandePositionnee());
}

TEST_F(MegCharge, TheSameBadgeStopsTheChargeOnItsLane)
{
    creerVoies();
    struct Cas {
        const char* nom;
        int prise;
        int secondesAvantFin;  // -1: the charge never ends
        int etat;
    };
    const Cas cas[] = {
        {"ends after 30 s", 12, 30, TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE},
        {"never ends", 11, -1, AFF_PANNEAU__VEILLE__B},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const unsigned prise = static_cast<unsigned>(c.prise);
        chargeLancee(prise, "BADGE");
        brancher(prise, true);
        // The lane's transaction runs, 0.18 kWh delivered.
        VoieDeCharge* voie = trouverVoie(prise);
        voie->get_infosCharge()->get_chronometre()->redemarrer();
        voie->get_infosTransaction()->set_started(true);
        voie->get_infosCharge()->set_energie(180.0f);
        choisir(c.prise);
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS))
            << meg().get_etat();
        meg().set_session_BoutonGENERIQUE_appuye(1, true);
        ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
        meg().set_session_ID("BADGE");
        const std::string sortie = sortieDe([&] {
            ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE));
        });
        EXPECT_NE(sortie.find("commande stop sur voie " + std::to_string(prise)), std::string::npos)
            << sortie;
        EXPECT_EQ(voie->get_etatCommande(), RAISON_LOCAL);
        EXPECT_EQ(meg().get_id_aRecopierSurVoieEnCharge_numero(), prise);
        EXPECT_EQ(meg().get_id_aRecopierSurVoieEnCharge_id(), "BADGE");
        if (c.secondesAvantFin >= 0) {
            etapes(c.secondesAvantFin * 10);
            EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE);
            const QString duree = voie->get_tempsEcoule();
            EXPECT_NE(duree, "00:00:00");
            // Over: its sequence stopped its duration, then the lane ended its transaction. The
            // unplug page's summary has the charge as it ended.
            voie->get_infosCharge()->get_chronometre()->arreter();
            session(prise)->notifierChargeTerminee();
            voie->get_infosTransaction()->raz();
            ASSERT_TRUE(jusqua(c.etat));
            EXPECT_EQ(meg().get_charge_resume_conso(), "0.18");
            EXPECT_EQ(meg().get_charge_resume_duree(), duree);
        } else {
            etapes(599);
            EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE);
            const std::string attente = sortieDe([&] { etape(); });
            EXPECT_EQ(meg().get_etat(), REINITIALISATION);
            EXPECT_NE(attente.find("[ X ][    MEG] Arrêt de charge sans effet sur la voie 11 après 60 s: "
                                   "retour à la veille, la charge continue"),
                      std::string::npos)
                << attente;
            EXPECT_TRUE(session(prise)->estOuverte());
            ASSERT_TRUE(jusqua(c.etat));
        }
        const Panneaux recus = panneaux.prendre();
        EXPECT_EQ(std::count(recus.begin(), recus.end(),
                             "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE"),
                  1);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        // The next user sees no summary of this charge.
        EXPECT_TRUE(meg().get_charge_resume_conso().isEmpty());
        EXPECT_TRUE(meg().get_charge_resume_duree().isEmpty());
        voie->get_infosTransaction()->raz();
    }
}

TEST_F(MegCharge, TheUnplugScreenWaitsForTheVehicleToLeave)
{
    struct Cas {
        const char* nom;
        bool cableAttache;
        bool carte;
        std::function<void()> action;
        int suite;
    };
    const auto debrancher = [this] { brancher(12, false); };
    const auto retour = [this] { meg().set_session_BoutonRETOUR_appuye(true); };
    const Cas cas[] = {
        {"attached cable, side hatch: unplugged", true, false, debrancher,
         TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE},
        {"attached cable, side hatch: return", true, false, retour, REINITIALISATION},
        {"user's cable: unplugged", false, false, debrancher, REINITIALISATION},
        {"user's cable, bank card: unplugged", false, true, debrancher,
         AFF_PANNEAU__NFC__PAIEMENT__END__A},
        {"user's cable, bank card: return", false, true, retour, REINITIALISATION},
    };
    chargeLancee(12, "BADGE");
    session(12)->notifierChargeTerminee();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        connecteur(12)->get_cables().get_cableVehicule().set_attache(c.cableAttache);
        brancher(12, true);
        // The finished charge, then the stop asked by its user: the unplug screen.
        choisir(12);
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS));
        meg().set_session_BoutonGENERIQUE_appuye(1, true);
        ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
        meg().set_session_ID("BADGE");
        ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE));
        EXPECT_EQ(panneaux.prendre().back(),
                  "sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE");
        EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_DEBRANCHER_VE);
        EXPECT_TRUE(connecteur(12)->get_bloque());
        PaiementConfig& paiement = connecteur(12)->get_paiementConfig();
        if (c.carte) {
            paiement.set_mode(PaiementConfig::MODE_CARTE_BANCAIRE);
            paiement.activer();
        }
        etapes(10);
        c.action();
        etape();
        EXPECT_EQ(meg().get_etat(), c.suite);
        if (c.suite == AFF_PANNEAU__NFC__PAIEMENT__END__A) {
            etape();
            EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__NFC__PAIEMENT__END"});
            etapes(149);
            EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__NFC__PAIEMENT__END__B);
            etape();
            EXPECT_EQ(meg().get_etat(), REINITIALISATION);
        }
        paiement.terminer();
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        panneaux.prendre();
    }

    // Unplugged already: the panel is recorded, its signal not emitted; 50 s end the screen.
    connecteur(12)->get_cables().get_cableVehicule().set_attache(true);
    brancher(12, false);
    choisir(12);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS));
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    meg().set_session_ID("BADGE");
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE));
    EXPECT_EQ(panneaux.prendre().back(), "sigAFF_PANNEAU__BADGE__ACQUISITION");
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_DEBRANCHER_VE);
    etapes(499);
    EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

}  // namespace
