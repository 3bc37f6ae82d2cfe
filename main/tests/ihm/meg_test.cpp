// The screen state machine through its slots, as the bridge and the context's steps feed it, on
// the station clock: start-up, standby, the emergency screens, the connector choice, the badge,
// the reservation check, the validation, the parking time and the SMS and remote-start
// confirmations; each panel is checked as the signal it emits.

#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/reservation.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Sessions/session.h"
#include "Boucle/demandes_distantes.h"
#include "Reprise/charge_restarter.h"
#include "ihm/interactions_qml_cpp.h"
#include "meg_essai.h"

#include <QMetaObject>

#include <functional>
#include <thread>

namespace {

using Panneaux = std::vector<std::string>;

// The reservation held by a connector, as the model's reservation handling leaves it.
void reserver(Connecteur* c, const std::string& idTag, const std::string& parent, unsigned con)
{
    // The reservation "R1" lasts 3600 and names connector con, which may be a charge point or 0
    // for the whole station, as the cases below use it.
    c->get_reservationUnite()->reserver(
        std::make_unique<Reservation>("R1", idTag, parent, 3600, con));
}

TEST_F(MegEssai, BootPanelRepeatsEveryFiveSecondsUntilStartUpIsComplete)
{
    // The first step shows the boot panel.
    etape();
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__BOOT"});
    EXPECT_EQ(meg().get_panneauAffiche_str(), "BOOT");
    // 49 more steps keep it; within the next two steps, five seconds after the first, the panel is
    // emitted again.
    etapes(49);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__BOOT__B);
    etapes(2);
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__BOOT"});

    // Complete one second into the next five: the panel stays its five seconds, then the
    // restarter is enabled and the machine re-initialises to standby.
    etapes(10);
    meg().set_boot_termine(true);
    ChargeRestarter* restarter = contexte.get_chargeRestarter();
    // 38 more steps stay within the five seconds under way: the restarter is still off and the
    // boot state unchanged.
    etapes(38);
    EXPECT_FALSE(restarter->estActif());
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__BOOT__B);
    EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    EXPECT_TRUE(restarter->estActif());
    EXPECT_EQ(panneaux.prendre(), (Panneaux{"sigAFF_PANNEAU__VIERGE", "sigAFF_PANNEAU__VEILLE"}));
    // Standby and the blank panel record no panel.
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_BOOT);
}

TEST_F(MegEssai, StandbyInputsLeadByTheirPriority)
{
    struct Cas {
        const char* nom;
        bool retour, generique1, sms, smsActif, distant, skip, arret;
        int etat;
        bool smsReste, distantReste;
    };
    // Each case sets the standby inputs together; the expected state shows which one wins, and
    // smsReste and distantReste tell whether the SMS identifier and the remote-start flag are left
    // pending.
    const Cas cas[] = {
        {"touch", true, false, false, true, false, false, false, AFF_PANNEAU__PRISE__SELECTION__A,
         false, false},
        {"language", false, true, false, true, false, false, false,
         AFF_PANNEAU__LANGUE__SELECTION__A, false, false},
        {"both buttons", true, true, false, true, false, false, false,
         AFF_PANNEAU__LANGUE__SELECTION__A, false, false},
        {"sms", false, false, true, true, false, false, false,
         AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__A, false, false},
        {"sms disabled", false, false, true, false, false, false, false, AFF_PANNEAU__VEILLE__B,
         true, false},
        {"remote start", true, false, true, true, true, false, false,
         AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A, false, false},
        {"remote start skipped", false, false, false, true, true, true, false,
         AFF_PANNEAU__VEILLE__B, false, true},
        {"remote stop", false, false, true, true, true, false, true, TEST_ID_CORRESPONDANCES,
         false, false},
    };
    // One start-up for every case: each case ends by bringing the machine back to standby.
    demarrer();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        infos.set_sms_enable(c.smsActif, false);
        infos.set_SkipUserActionsOnRemoteStartTxRequests(c.skip, false);
        meg().set_session_BoutonRETOUR_appuye(c.retour);
        meg().set_session_BoutonGENERIQUE_appuye(1, c.generique1);
        meg().set_sms_ID(c.sms ? "0612345678" : "");
        meg().set_remoteStart(c.distant);
        meg().set_remoteStart_ID("DIST");
        meg().set_remoteStart_VoieSelectionnee(21);
        meg().set_remoteStop(c.arret);
        meg().set_remoteStop_ID("STOP");
        meg().set_remoteStop_VoieSelectionnee(12);
        etape();
        // A remote stop wins over every other input, a remote start over a touch and an SMS, the
        // language button over a touch.
        EXPECT_EQ(meg().get_etat(), c.etat);
        EXPECT_EQ(!meg().sms_ID().empty(), c.smsReste);
        EXPECT_EQ(meg().remoteStart(), c.distantReste);
        // The remote stop is consumed in every case, even where the remote start is left pending.
        EXPECT_FALSE(meg().remoteStop());
        // Leaving standby consumes the RETOUR and first generic presses.
        if (c.etat != AFF_PANNEAU__VEILLE__B) {
            EXPECT_FALSE(meg().bouton_RETOUR());
            EXPECT_FALSE(meg().bouton_GENERIQUE(1));
        }
        if (c.arret) {
            EXPECT_EQ(meg().get_session_ID(), "STOP");
            EXPECT_EQ(meg().get_session_VoieSelectionnee(), 12);
            // A remote stop takes its identifier and connector, and its identifier skips the
            // validation.
            EXPECT_TRUE(meg().remoteStop_shunt_validation());
        }
        // Back to a clean standby for the next case.
        meg().set_remoteStart(false);
        meg().set_sms_ID("");
        if (meg().get_etat() != AFF_PANNEAU__VEILLE__B) {
            // A resettable emergency stop and its confirmation lead back to standby from whichever
            // state the case reached.
            meg().set_enARU_resetable(true);
            etape();
            meg().set_enARU_resetable(false);
            ASSERT_TRUE(jusqua(TEST_ARU_RESETABLE_SORTIE_OK));
            meg().set_session_BoutonVALIDER_ARUresetable_sortie(true);
            ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
        }
        EXPECT_EQ(meg().get_session_ID(), "");
        // Back in standby, the session holds no identifier and no connector.
        EXPECT_EQ(meg().get_session_VoieSelectionnee(), 0);
    }
}

TEST_F(MegEssai, LanguageScreenLeavesOnTouchOrAfterThirtySeconds)
{
    demarrer();
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    etape();
    // Two steps: one to leave standby, one to show the language panel.
    etape();
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__LANGUE__SELECTION"});
    // 299 steps keep the language panel; the 300th, 30 s, re-initialises.
    etapes(299);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__LANGUE__SELECTION__B);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);

    ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    etapes(5);
    // RETOUR on the language screen, 5 steps later, goes on to the connector choice.
    meg().set_session_BoutonRETOUR_appuye(true);
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__PRISE__SELECTION__A);
}

TEST_F(MegEssai, NonResettableEmergencyHoldsItsPanelOverTheDoor)
{
    demarrer();
    meg().set_enARU_nonResetable(true);
    meg().set_retourTOR_porte(true);
    // Both inputs are on: after 20 steps the non-resettable emergency panel holds, not the door's.
    etapes(20);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU_ARU_NON_RESETABLE__B);
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU_ARU_NON_RESETABLE"});
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_ARU_NON_RESETABLE);
    // Cleared, it stays until the program restarts: not even the door shows.
    meg().set_enARU_nonResetable(false);
    meg().set_retourTOR_porte(false);
    // 20 steps after both are cleared the panel is still held and nothing new is emitted.
    etapes(20);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU_ARU_NON_RESETABLE__B);
    EXPECT_TRUE(panneaux.prendre().empty());
}

TEST_F(MegEssai, ResettableEmergencyWaitsForTheUsersConfirmation)
{
    demarrer();
    meg().set_enARU_resetable(true);
    // 30 steps in the resettable emergency, then 3 after it clears, reach the exit panel awaiting
    // confirmation.
    etapes(30);
    EXPECT_EQ(meg().get_etat(), TEST_ARU_RESETABLE_VERS_SORTIE);
    meg().set_enARU_resetable(false);
    etapes(3);
    EXPECT_EQ(meg().get_etat(), TEST_ARU_RESETABLE_SORTIE_OK);
    EXPECT_EQ(panneaux.prendre(),
              (Panneaux{"sigAFF_PANNEAU_ARU_RESETABLE", "sigAFF_PANNEAU_ARU_RESETABLE_SORTIE"}));
    // Set again before the confirmation: the exit panel stays.
    meg().set_enARU_resetable(true);
    etapes(10);
    EXPECT_EQ(meg().get_etat(), TEST_ARU_RESETABLE_SORTIE_OK);
    EXPECT_TRUE(panneaux.prendre().empty());
    meg().set_enARU_resetable(false);
    // 600 steps, 60 s, without confirmation: the exit panel does not time out.
    etapes(600);
    EXPECT_EQ(meg().get_etat(), TEST_ARU_RESETABLE_SORTIE_OK);
    meg().set_session_BoutonVALIDER_ARUresetable_sortie(true);
    EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    // The confirmation press is consumed once standby is reached.
    EXPECT_FALSE(meg().get_session_BoutonVALIDER_ARUresetable_sortie());
}

TEST_F(MegEssai, DoorAndD1ShowTheEmergencyPanelWhileOpen)
{
    for (bool porte : {true, false}) {
        SCOPED_TRACE(porte ? "door" : "D1");
        demarrer();
        (meg().*(porte ? &MEG::set_retourTOR_porte : &MEG::set_retourTOR_d1))(true);
        etapes(50);
        EXPECT_EQ(meg().get_etat(), porte ? AFF_PANNEAU_ARU_PORTE__B : AFF_PANNEAU_ARU_D1__B);
        // Door and D1 end in different states but both emit the non-resettable emergency panel.
        EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU_ARU_NON_RESETABLE"});
        (meg().*(porte ? &MEG::set_retourTOR_porte : &MEG::set_retourTOR_d1))(false);
        etape();
        // Released, either input re-initialises the machine at the next step.
        EXPECT_EQ(meg().get_etat(), REINITIALISATION);
    }
}

TEST_F(MegEssai, OneConnectorShownIsSelectedWithoutTheChoicePanel)
{
    // Only connector 11 stays shown on the screen.
    for (unsigned id : {12u, 21u, 22u})
        connecteur(id)->get_infosEcran().set_affiche(false);
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    // Two steps after the touch, connector 11 is selected and no choice panel is emitted.
    etapes(2);
    EXPECT_EQ(meg().get_etat(), TEST__PRISE__SELECTIONNEE);
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 11);
    EXPECT_TRUE(panneaux.prendre().empty());
    etape();
    EXPECT_EQ(meg().get_etat(), TEST__PRISE__CORRESPONDANCES);
}

TEST_F(MegEssai, ConnectorChoiceGivesUpAfterThirtySecondsOrOnReturn)
{
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION"});
    // 299 steps of the choice panel leave it waiting.
    etapes(299);
    EXPECT_EQ(meg().get_etat(), TEST__PRISE__SELECTIONNEE);
    // The time-out wins over a selection made in the same step.
    meg().set_session_VoieSelectionnee(11);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);

    ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    // RETOUR on the choice panel re-initialises at once.
    meg().set_session_BoutonRETOUR_appuye(true);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

TEST_F(MegEssai, ConnectorAnswerLeadsToItsScreen)
{
    struct Cas {
        const char* nom;
        meg_resultat permise;
        bool cbnfc, paiementTermine;
        std::string id;
        int etat;
        const char* ligne;
    };
    // Each case is the connector's answer with the card and payment settings; ligne is the console
    // line the refusal must trace, or nullptr.
    const Cas cas[] = {
        {"pending", MEG_RESULTAT_AUCUN, false, true, "", TEST__PRISE__CORRESPONDANCES, nullptr},
        {"refused", MEG_RESULTAT_REFUSE, false, true, "", AFF_PANNEAU__PRISE__REFUSEE__A,
         "[ X ][    MEG] Prise non disponible à la sélection\n"},
        {"badge", MEG_RESULTAT_ACCEPTE, false, true, "", AFF_PANNEAU__BADGE__ACQUISITION__A,
         nullptr},
        {"payment mode", MEG_RESULTAT_ACCEPTE, true, true, "",
         AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A, nullptr},
        {"payment not finished", MEG_RESULTAT_ACCEPTE, true, false, "",
         AFF_PANNEAU__PRISE__REFUSEE__A,
         "[ X ][    MEG] Prise non disponible à la sélection: opération de paiement non "
         "terminée sur la prise\n"},
        {"identifier known", MEG_RESULTAT_ACCEPTE, true, false, "SMS-ID", TEST_ID_CORRESPONDANCES,
         nullptr},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        config->set_cbnfc(c.cbnfc);
        PaiementConfig& paiement = connecteur(21)->get_paiementConfig();
        // Bank-card mode stands for a payment operation not yet finished on connector 21.
        paiement.set_mode(c.paiementTermine ? PaiementConfig::MODE_AUCUN
                                            : PaiementConfig::MODE_CARTE_BANCAIRE);
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        // A non-empty identifier set before the answer skips the badge and the payment mode and
        // goes to the identifier checks.
        meg().set_session_ID(c.id);
        meg().set_session_VoieSelectionnee(21);
        meg().set_session_VoieSelectionnee_permise(c.permise);
        // Standard output is captured over the two steps so the refusal's console line can be
        // searched.
        testing::internal::CaptureStdout();
        etapes(2);
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_EQ(meg().get_etat(), c.etat);
        if (c.ligne != nullptr) {
            EXPECT_NE(sortie.find(c.ligne), std::string::npos) << sortie;
        }
        // The answer is cleared and D1 pulsed, so the next case starts from standby.
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_AUCUN);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

TEST_F(MegEssai, PaymentModeChoiceSetsTheConnectorsMode)
{
    config->set_cbnfc(true);
    for (int bouton : {1, 2}) {
        SCOPED_TRACE(bouton);
        // No payment operation under way on the connector.
        connecteur(12)->get_paiementConfig().set_mode(PaiementConfig::MODE_AUCUN);
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        meg().set_session_VoieSelectionnee(12);
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
        ASSERT_TRUE(jusqua(TEST_MODE_PAIEMENT_SELECTIONNE));
        EXPECT_EQ(panneaux.prendre(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                                "sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION"}));
        testing::internal::CaptureStdout();
        meg().set_session_BoutonGENERIQUE_appuye(bouton, true);
        etape();
        const std::string sortie = testing::internal::GetCapturedStdout();
        // The connector's mode takes the button's number; the console names 1 as RFID badge and 2
        // as NFC.
        EXPECT_EQ(connecteur(12)->get_paiementConfig().get_mode(), bouton);
        EXPECT_EQ(meg().get_etat(), bouton == 1 ? AFF_PANNEAU__BADGE__ACQUISITION__A
                                                : AFF_PANNEAU__NFC__ACCUEIL__A);
        EXPECT_NE(sortie.find(bouton == 1 ? "[ P.CONF] Mode de paiement: badge RFID\n"
                                          : "[ P.CONF] Mode de paiement: NFC\n"),
                  std::string::npos)
            << sortie;
        // The re-initialisation asks to close a mode chosen but never activated.
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        testing::internal::CaptureStdout();
        // The four steps of re-initialisation are captured to find the payment's closing line.
        etapes(4);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("[    MEG] Cloture paiement par MEG\n"),
                  std::string::npos);
        // The mode was chosen but never activated, so re-initialisation leaves a cancel request on
        // the connector.
        EXPECT_TRUE(connecteur(12)->get_paiementConfig().get_demandeAnnulation());
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_AUCUN);
    }
}

TEST_F(MegEssai, BadgeWaitAsksForTheReaderFifteenSeconds)
{
    choisirPrise(11);
    EXPECT_EQ(panneaux.prendre(), (Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION",
                                            "sigAFF_PANNEAU__BADGE__ACQUISITION"}));
    // Entering the badge wait asks for the reader's key at once; the acquisition is requested one
    // step later.
    EXPECT_TRUE(meg().get_session_ID_RFID_envoyerClef());
    etape();
    EXPECT_TRUE(meg().get_session_ID_acquisitionDemandee());
    EXPECT_TRUE(meg().get_session_ID_acquerir_RFID());
    // With no badge the wait runs out and re-initialises, and both requests are withdrawn.
    ASSERT_TRUE(jusqua(REINITIALISATION));
    EXPECT_FALSE(meg().get_session_ID_acquisitionDemandee());
    EXPECT_FALSE(meg().get_session_ID_acquerir_RFID());

    // A badge ends the wait and goes to the checks of the identifier.
    choisirPrise(11);
    etape();
    meg().set_session_ID("04A1B2C3");
    // A badge during the wait reaches the validation panel within 4 steps and ends the acquisition
    // request.
    etapes(4);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__BADGE__VALIDATION__A);
    EXPECT_FALSE(meg().get_session_ID_acquisitionDemandee());
}

TEST_F(MegEssai, ReservationsDecideBeforeTheValidation)
{
    struct Cas {
        const char* nom;
        int choisie;
        unsigned reservee;
        const char* idTag;
        const char* parent;
        const char* parentSession;
        int etat;
    };
    // reservee is the connector the reservation names: 20 the charge point holding connectors 21
    // and 22, 0 the whole station; parent ids match only when both are set and equal.
    const Cas cas[] = {
        {"charge point of the connector", 21, 20, "BADGE", "", "", AFF_PANNEAU__BADGE__VALIDATION__A},
        {"other charge point", 11, 20, "BADGE", "", "",
         AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A},
        {"other connector", 22, 21, "BADGE", "", "",
         AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A},
        {"the connector", 21, 21, "BADGE", "", "", AFF_PANNEAU__BADGE__VALIDATION__A},
        {"whole station", 12, 0, "BADGE", "", "", AFF_PANNEAU__BADGE__VALIDATION__A},
        {"parent ids", 21, 21, "OTHER", "GRP", "GRP", AFF_PANNEAU__BADGE__VALIDATION__A},
        {"empty parents", 21, 21, "OTHER", "", "", AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__A},
        {"other user", 21, 21, "OTHER", "GRP", "X", AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__A},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The reservation always sits on the chosen connector; only the connector it names changes
        // from case to case.
        reserver(connecteur(static_cast<unsigned>(c.choisie)), c.idTag, c.parent, c.reservee);
        choisirPrise(c.choisie);
        // The session's parent id is set before the identifier, so it is in place when the
        // reservation is checked.
        meg().set_session_parentId(c.parentSession);
        meg().set_session_ID("BADGE");
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE_RESERVEE));
        testing::internal::CaptureStdout();
        // One step from the reservation check decides between validation and the two refusals.
        etape();
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_EQ(meg().get_etat(), c.etat) << sortie;
        // The reservation is ended so the next case finds none on this connector.
        connecteur(static_cast<unsigned>(c.choisie))->get_reservationUnite()->terminer();
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

TEST_F(MegEssai, RefusedReservationShowsItsPanelFiveSeconds)
{
    reserver(connecteur(22), "BADGE", "", 21);
    presenterBadge(22, "BADGE");
    // presenterBadge leaves the machine already on the refusal for a reservation of another
    // connector.
    ASSERT_EQ(meg().get_etat(), AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A);
    etape();
    EXPECT_EQ(meg().get_panneauAffiche(), PANNEAU_PRISE_REFUSEE_RESERVEE_BAD_CON);
    // This panel has no text name, though it is recorded as the panel shown.
    EXPECT_EQ(meg().get_panneauAffiche_str(), "");
    // 49 steps keep the panel; the 50th, 5 s, leaves it.
    etapes(49);
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__B);
    etape();
    EXPECT_EQ(meg().get_etat(), TEST_TYPE_UTIL_SORTIE);
    EXPECT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
}

TEST_F(MegEssai, ValidationAnswersAndTheirPanels)
{
    struct Cas {
        const char* nom;
        meg_resultat reponse;
        int code;
        int secondes;
        const char* panneau;
        int suite;
    };
    // A message code other than 0 keeps the panel 15 s instead of 5.
    const Cas cas[] = {
        {"accepted", MEG_RESULTAT_ACCEPTE, 0, 5, "sigAFF_PANNEAU__BADGE__ACCEPTE",
         TEST_ID_NOUVEAU_VALIDE},
        {"accepted with message", MEG_RESULTAT_ACCEPTE, 3, 15, "sigAFF_PANNEAU__BADGE__ACCEPTE",
         TEST_ID_NOUVEAU_VALIDE},
        {"refused", MEG_RESULTAT_REFUSE, 0, 5, "sigAFF_PANNEAU__BADGE__REFUS", REINITIALISATION},
        {"refused with message", MEG_RESULTAT_REFUSE, 7, 15, "sigAFF_PANNEAU__BADGE__REFUS",
         REINITIALISATION},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        presenterBadge(11, "BADGE");
        ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
        EXPECT_TRUE(meg().get_session_ID_valider());
        panneaux.prendre();
        // 100 steps, 10 s, without an answer: the validation still waits.
        etapes(100);
        EXPECT_EQ(meg().get_etat(), TEST_ID_VALIDE);
        meg().set_session_ID_message_CODE(c.code);
        meg().set_session_ID_valide(c.reponse);
        // The answer and its code are set, and the validation request cleared, as the validation's
        // caller leaves them.
        meg().set_session_ID_valider(false);
        etapes(2);
        EXPECT_EQ(panneaux.prendre(), Panneaux{c.panneau});
        // For 5 s, 49 steps are not enough to leave the panel and the 50th reaches c.suite.
        etapes(c.secondes * 10 - 1);
        EXPECT_NE(meg().get_etat(), c.suite);
        etape();
        EXPECT_EQ(meg().get_etat(), c.suite);
        // The message code is reset once its panel has run out.
        EXPECT_EQ(meg().get_session_ID_message_CODE(), 0);
        meg().set_session_ID_valide(MEG_RESULTAT_AUCUN);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

TEST_F(MegEssai, ValidationWithoutAnswerIsRefusedAfterTwoMinutes)
{
    presenterBadge(11, "BADGE");
    ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
    // 1199 steps wait; the 1200th, 120 s, refuses the identifier and withdraws the validation
    // request.
    etapes(1199);
    EXPECT_EQ(meg().get_etat(), TEST_ID_VALIDE);
    testing::internal::CaptureStdout();
    etape();
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__BADGE__REFUS__A);
    EXPECT_FALSE(meg().get_session_ID_valider());
    EXPECT_NE(sortie.find("[ X ][    MEG] Validation de l'ID BADGE sans réponse -> refus\n"),
              std::string::npos)
        << sortie;
}

TEST_F(MegEssai, ParkingTimeIsChosenOrTwoHours)
{
    // Delayed charges on: the panel, then the user's choice.
    presenterBadge(11, "BADGE");
    ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
    meg().set_session_ID_valide(MEG_RESULTAT_ACCEPTE);
    ASSERT_TRUE(jusqua(TEST_TEMPS_SELECTIONNE));
    EXPECT_EQ(panneaux.prendre().back(), "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION");
    EXPECT_EQ(meg().get_panneauAffiche_str(), "TEMPS_STATIONNEMENT__SELECTION");
    // The user picks a time one second after the panel is shown; the next step goes on to the
    // plug-in test.
    etapes(10);
    meg().set_session_TempsSelectionne("15 min");
    etape();
    EXPECT_EQ(meg().get_etat(), TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR);
    EXPECT_EQ(meg().get_session_TempsSelectionne(), "15 min");

    // Off: no panel, two hours.
    meg().set_retourTOR_d1(true);
    etape();
    meg().set_retourTOR_d1(false);
    etapes(4);
    meg().set_session_ID_valide(MEG_RESULTAT_AUCUN);
    // With delayed charges off the parking time is set to "2 h" and its panel never shown.
    infos.set_delayed_charges_enable(false, false);
    presenterBadge(11, "BADGE");
    ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
    meg().set_session_ID_valide(MEG_RESULTAT_ACCEPTE);
    ASSERT_TRUE(jusqua(TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR));
    EXPECT_EQ(meg().get_session_TempsSelectionne(), "2 h");
    for (const std::string& p : panneaux.prendre())
        EXPECT_NE(p, "sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION");
}

TEST_F(MegEssai, ParkingTimePanelGivesUpAfterThirtySeconds)
{
    presenterBadge(11, "BADGE");
    ASSERT_TRUE(jusqua(TEST_ID_VALIDE));
    meg().set_session_ID_valide(MEG_RESULTAT_ACCEPTE);
    ASSERT_TRUE(jusqua(TEST_TEMPS_SELECTIONNE));
    // 299 steps keep the parking-time panel; the 300th, 30 s, re-initialises.
    etapes(299);
    EXPECT_EQ(meg().get_etat(), TEST_TEMPS_SELECTIONNE);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

TEST_F(MegEssai, SmsIdentifierAsksForConfirmation)
{
    struct Cas {
        const char* nom;
        int bouton;  // 0: none
        int secondes;
        int etat;
    };
    // Button 2 confirms the SMS number, button 1 declines it, and without an answer the panel
    // gives up after 60 s.
    const Cas cas[] = {
        {"confirmed", 2, 1, AFF_PANNEAU__PRISE__SELECTION__A},
        {"declined", 1, 1, REINITIALISATION},
        {"no answer", 0, 60, REINITIALISATION},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        demarrer();
        meg().set_sms_ID("0612345678");
        // Three steps show the confirmation panel; the number is already the session's identifier.
        etapes(3);
        EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SMS__NUMERO_EN_ID_POUR_SESSION);
        EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION"});
        EXPECT_EQ(meg().get_session_ID(), "0612345678");
        // The panel is kept for c.secondes less one step; e.g. 60 s waits 599 steps before the
        // last.
        etapes(c.secondes * 10 - 1);
        EXPECT_EQ(meg().get_etat(), TEST_SORTIE__SMS__NUMERO_EN_ID_POUR_SESSION);
        if (c.bouton != 0)
            meg().set_session_BoutonGENERIQUE_appuye(c.bouton, true);
        etape();
        EXPECT_EQ(meg().get_etat(), c.etat);
        // Only a confirmation leaves the machine on the connector choice, which needs the D1 pulse
        // to come back to standby.
        if (meg().get_etat() == AFF_PANNEAU__PRISE__SELECTION__A) {
            meg().set_retourTOR_d1(true);
            etape();
            meg().set_retourTOR_d1(false);
        }
    }
}

TEST_F(MegEssai, RemoteStartAsksForConfirmationOnItsConnector)
{
    struct Cas {
        const char* nom;
        unsigned connecteur;
        int bouton;
        int etat;
    };
    // A remote start naming a connector goes to its checks once confirmed; a charge point or 0
    // leaves the choice to the user.
    const Cas cas[] = {
        {"connector", 21, 2, TEST__PRISE__CORRESPONDANCES},
        {"charge point", 20, 2, AFF_PANNEAU__PRISE__SELECTION__A},
        {"no connector", 0, 2, AFF_PANNEAU__PRISE__SELECTION__A},
        {"declined", 21, 1, REINITIALISATION},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        demarrer();
        meg().set_remoteStart_ID("DIST");
        meg().set_remoteStart_VoieSelectionnee(c.connecteur);
        meg().set_remoteStart_Puissance(7000);
        meg().set_remoteStart(true);
        testing::internal::CaptureStdout();
        // Three steps show the confirmation and trace the redirect with the identifier and
        // connector as given.
        etapes(3);
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_NE(sortie.find("[    MEG] RemoteStart redirigé comme ID accepté: ID(DIST), prise "
                              "sélectionnée: " +
                              std::to_string(c.connecteur) + "\n"),
                  std::string::npos)
            << sortie;
        EXPECT_EQ(meg().get_etat(), TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION);
        EXPECT_TRUE(meg().remoteStart_ouvre_session());
        // The requested power is cleared once the remote start is taken.
        EXPECT_EQ(meg().remoteStart_Puissance(), 0u);
        // Connector 0 is checked as connector 11, the one the machine tests when no connector is
        // named.
        EXPECT_TRUE(meg().test_voie_estAutorisee_estDispo(c.connecteur == 0 ? 11 : c.connecteur));
        meg().set_session_BoutonGENERIQUE_appuye(c.bouton, true);
        etape();
        EXPECT_EQ(meg().get_etat(), c.etat);
        // The choice panel keeps the connector of a remote start.
        if (c.etat == AFF_PANNEAU__PRISE__SELECTION__A) {
            meg().set_session_VoieSelectionnee(22);
            ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
            EXPECT_EQ(meg().get_session_VoieSelectionnee(), 22);
            etape();
            EXPECT_EQ(meg().get_etat(), TEST__PRISE__CORRESPONDANCES);
        }
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
        // The re-initialisation withdraws the remote start's session opening.
        EXPECT_FALSE(meg().remoteStart_ouvre_session());
    }
}

TEST_F(MegEssai, RemoteStartConfirmationGivesWayToNewRequestsOrTwoMinutes)
{
    demarrer();
    meg().set_remoteStart_ID("A");
    meg().set_remoteStart(true);
    etapes(3);
    meg().set_remoteStart_ID("B");
    // A second remote start during the confirmation starts it over with the new identifier.
    meg().set_remoteStart(true);
    etape();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A);
    EXPECT_EQ(meg().get_session_ID(), "B");
    etapes(2);
    meg().set_remoteStop_ID("C");
    meg().set_remoteStop_VoieSelectionnee(11);
    // A remote stop during the confirmation goes to the identifier checks at the next step.
    meg().set_remoteStop(true);
    etape();
    EXPECT_EQ(meg().get_etat(), TEST_ID_CORRESPONDANCES);

    // Without a charge on the connector, a remote stop is refused.
    testing::internal::CaptureStdout();
    // Two steps of checks: connector 11 has no charge running, so the stop's identifier is refused
    // and the validation is not skipped.
    etapes(2);
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(meg().get_etat(), AFF_PANNEAU__BADGE__REFUS__A);
    EXPECT_NE(sortie.find("[    MEG] RemoteStop -> pas de charge lancée, refus de l'identifiant\n"),
              std::string::npos);
    EXPECT_FALSE(meg().remoteStop_shunt_validation());

    ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    // The remote-start identifier "B" is still stored; the flag alone starts a new confirmation.
    meg().set_remoteStart(true);
    etapes(3);
    // 3 steps to show the confirmation, then 1199 waiting; the 1200th, 120 s, re-initialises.
    etapes(1199);
    EXPECT_EQ(meg().get_etat(), TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION);
    etape();
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

TEST_F(MegEssai, RemoteStartSkipsTheValidationUnlessAuthorizeIsAsked)
{
    // With AuthorizeRemoteTxRequests off the remote identifier is taken as valid without a
    // validation request.
    infos.set_AuthorizeRemoteTxRequests(false, false);
    demarrer();
    meg().set_remoteStart_ID("DIST");
    meg().set_remoteStart_VoieSelectionnee(12);
    meg().set_remoteStart(true);
    etapes(3);
    meg().set_session_BoutonGENERIQUE_appuye(2, true);
    meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE_RESERVEE));
    etape();
    // After the reservation check the identifier is already a new valid one.
    EXPECT_EQ(meg().get_etat(), TEST_ID_NOUVEAU_VALIDE);
}

TEST_F(MegEssai, ConnectorInUseWithoutLaneRefusesTheIdentifier)
{
    // creerVoies fills listeVoies with one lane per connector.
    creerVoies();
    // Connector 21 charging: its lane holds the user's charge; connector 12 has no lane left.
    connecteur(21)->set_enCharge(true);
    connecteur(12)->set_enCharge(true);
    for (VoieDeCharge*& voie : listeVoies)
        if (voie->get_id() == 21)
            voie->get_infosCharge()->set_idTag("BADGE");
    for (auto it = listeVoies.begin(); it != listeVoies.end(); ++it)
        if ((*it)->get_id() == 12) {
            // The lane is deleted before its pointer is erased, and the loop stops since the
            // iterator is no longer valid.
            delete *it;
            listeVoies.erase(it);
            break;
        }
    struct Cas {
        int connecteur;
        const char* badge;
        int etat;
    };
    // The badge that charges on 21 reaches its finished charge's information; another badge, or
    // connector 12 without a lane, is refused.
    const Cas cas[] = {
        {21, "BADGE", AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A},
        {21, "OTHER", EXEC_ID_ACCES_CHARGE_REFUSE},
        {12, "BADGE", EXEC_ID_ACCES_CHARGE_REFUSE},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::to_string(c.connecteur) + " " + c.badge);
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        // An identifier known before the choice goes straight to the checks.
        meg().set_session_ID(c.badge);
        meg().set_session_VoieSelectionnee(c.connecteur);
        meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
        // The connector is not charging while the choice is made and charging again before the
        // next step runs the identifier checks.
        connecteur(static_cast<unsigned>(c.connecteur))->set_enCharge(false);
        etapes(2);
        connecteur(static_cast<unsigned>(c.connecteur))->set_enCharge(true);
        ASSERT_EQ(meg().get_etat(), TEST_ID_CORRESPONDANCES);
        etape();
        EXPECT_EQ(meg().get_etat(), c.etat);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

TEST_F(MegEssai, EmergencyClosesTheSelectedSessionOnlyWhileUnconfirmed)
{
    Session* ouverte = ouvrirSession(connecteur(21), "A");
    Session* confirmee = ouvrirSession(connecteur(22), "B");
    // Only connector 22's session is confirmed; connector 21's stays open and unconfirmed.
    confirmee->confirmer("B", 900);
    demarrer();
    meg().set_session_VoieSelectionnee(22);
    // A door emergency with connector 22 selected does not ask its confirmed session to close.
    meg().set_retourTOR_porte(true);
    etape();
    EXPECT_FALSE(confirmee->estFermetureDemandee());
    meg().set_retourTOR_porte(false);
    ASSERT_TRUE(jusqua(AFF_PANNEAU__VEILLE__B));
    meg().set_session_VoieSelectionnee(21);
    // A resettable emergency with connector 21 selected asks its unconfirmed session to close.
    meg().set_enARU_resetable(true);
    etape();
    EXPECT_TRUE(ouverte->estFermetureDemandee());
}

TEST_F(MegEssai, ChosenConnectorWithASessionShowsItsCharge)
{
    Session* session = ouvrirSession(connecteur(21), "A");
    struct Cas {
        bool lancee, terminee;
        int etat;
    };
    // The state reached depends on whether the charge was launched and whether it ended.
    const Cas cas[] = {
        {false, false, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__A},
        {true, false, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__A},
        {true, true, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A},
    };
    for (const Cas& c : cas) {
        // The notifications' console output is captured and dropped.
        testing::internal::CaptureStdout();
        if (c.lancee)
            session->notifierChargeLancee();
        if (c.terminee)
            session->notifierChargeTerminee();
        testing::internal::GetCapturedStdout();
        demarrer();
        meg().set_session_BoutonRETOUR_appuye(true);
        ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
        // By its display group (side 2): the first connector with a session is taken.
        meg().set_session_displayGroupSelected(2);
        etapes(2);
        EXPECT_EQ(meg().get_etat(), c.etat);
        EXPECT_EQ(meg().get_session_VoieSelectionnee(), 21);
        // The display group is cleared once it has given its connector.
        EXPECT_EQ(meg().get_session_displayGroupSelected(), 0u);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

TEST_F(MegEssai, IdentifierOnAnOpenSessionMatchesItsOwnUserOnly)
{
    Session* session = ouvrirSession(connecteur(21), "A");
    ouvrirSession(connecteur(22), "00000000");
    struct Cas {
        int connecteur;
        const char* badge;
        bool lancee;
        int etat;
    };
    const Cas cas[] = {
        // The unplug or stop panel is shown in the second step.
        {21, "A", false, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__B},
        {21, "B", false, AFF_PANNEAU__BADGE__REFUS__A},
        {21, "A", true, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B},
        // No identifier stands for every user.
        {22, "A", false, AFF_PANNEAU__BADGE__REFUS__A},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::to_string(c.connecteur) + " " + c.badge);
        if (c.lancee) {
            testing::internal::CaptureStdout();
            session->notifierChargeLancee();
            testing::internal::GetCapturedStdout();
        }
        demarrer();
        // A remote stop names the identifier and the connector.
        meg().set_remoteStop_ID(c.badge);
        meg().set_remoteStop_VoieSelectionnee(static_cast<uint>(c.connecteur));
        meg().set_remoteStop(true);
        etape();
        ASSERT_EQ(meg().get_etat(), TEST_ID_CORRESPONDANCES);
        // Two steps after the checks show the state each case expects.
        etapes(2);
        EXPECT_EQ(meg().get_etat(), c.etat);
        meg().set_retourTOR_d1(true);
        etape();
        meg().set_retourTOR_d1(false);
        etapes(4);
    }
}

// Each way to the refusal page gives the page its reason, which stays while the page shows and
// is gone once it has run out.
TEST_F(MegEssai, EveryRefusalCarriesItsReason)
{
    // Every refusal reason from MOTIF_REFUS_BADGE to MOTIF_REFUS_AUTRE_CARTE, inclusive, is taken
    // in turn.
    for (int motif = MOTIF_REFUS_BADGE; motif <= MOTIF_REFUS_AUTRE_CARTE; ++motif) {
        SCOPED_TRACE(motif);
        // ASSERT_NO_FATAL_FAILURE stops this test if refuser's own assertions failed.
        ASSERT_NO_FATAL_FAILURE(refuser(static_cast<meg_motif_refus>(motif)));
        EXPECT_EQ(meg().get_etat(), pageDeRefus(static_cast<meg_motif_refus>(motif)));
        EXPECT_EQ(meg().get_session_ID_motifRefus(), motif);
        ASSERT_TRUE(jusqua(REINITIALISATION));
        // Re-initialisation clears the reason.
        EXPECT_EQ(meg().get_session_ID_motifRefus(), MOTIF_REFUS_AUCUN);
    }
}

// The identification page's back button: to the charge's information when it asked for the
// stop's identifier, else to the page before it (the connector choice; standby when the station
// shows one connector and so skips the choice); the badge reader is let go.
TEST_F(MegEssai, IdentificationPageGoesBackWhereTheUserCameFrom)
{
    Session* session = ouvrirSessionLancee(21, "A");
    choisirPrise(11);
    // A plain connector choice is not an identification for a stop.
    EXPECT_FALSE(meg().get_identificationPourArret());
    etape();
    ASSERT_TRUE(meg().get_session_ID_acquerir_RFID());
    panneaux.prendre();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__PRISE__SELECTION"});
    // Back from the identification clears the selected connector and withdraws the reader's
    // acquisition.
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 0);
    EXPECT_FALSE(meg().get_session_ID_acquerir_RFID());
    EXPECT_FALSE(meg().get_session_ID_acquisitionDemandee());
    // The choice goes on as before.
    meg().set_session_VoieSelectionnee(12);
    meg().set_session_VoieSelectionnee_permise(MEG_RESULTAT_ACCEPTE);
    ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 12);

    // The stop of connector 21's charge goes back to its information.
    meg().set_retourTOR_d1(true);
    etape();
    meg().set_retourTOR_d1(false);
    ASSERT_NO_FATAL_FAILURE(demanderArret(21));
    // demanderArret leaves the identification marked as being for the stop of connector 21's
    // charge.
    EXPECT_TRUE(meg().get_identificationPourArret());
    panneaux.prendre();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS));
    EXPECT_EQ(panneaux.prendre(),
              Panneaux{"sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS"});
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 21);
    // Going back does not close the running charge's session.
    EXPECT_TRUE(session->estOuverte());

    // Cards on: the payment mode came before the identification, and comes back.
    meg().set_retourTOR_d1(true);
    etape();
    meg().set_retourTOR_d1(false);
    config->set_cbnfc(true);
    connecteur(12)->get_paiementConfig().set_mode(PaiementConfig::MODE_AUCUN);
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST__PRISE__SELECTIONNEE));
    meg().set_session_VoieSelectionnee(12);
    ASSERT_TRUE(jusqua(TEST_MODE_PAIEMENT_SELECTIONNE));
    meg().set_session_BoutonGENERIQUE_appuye(1, true);
    ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    panneaux.prendre();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST_MODE_PAIEMENT_SELECTIONNE));
    EXPECT_EQ(panneaux.prendre(), Panneaux{"sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION"});
    // Back from the identification keeps connector 12 selected on the payment-mode panel.
    EXPECT_EQ(meg().get_session_VoieSelectionnee(), 12);
    // Cards are switched off again for the rest of the test.
    config->set_cbnfc(false);

    // One connector shown: no choice page to go back to.
    meg().set_retourTOR_d1(true);
    etape();
    meg().set_retourTOR_d1(false);
    for (unsigned id : {12u, 21u, 22u})
        connecteur(id)->get_infosEcran().set_affiche(false);
    demarrer();
    meg().set_session_BoutonRETOUR_appuye(true);
    ASSERT_TRUE(jusqua(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE));
    meg().set_session_BoutonRETOUR_appuye(true);
    // Two steps after RETOUR, with no choice page, the machine re-initialises.
    etapes(2);
    EXPECT_EQ(meg().get_etat(), REINITIALISATION);
}

TEST_F(MegEssai, RemoteRequestsOfTheChargePointsReachTheMachine)
{
    for (bool sansEcran : {false, true}) {
        SCOPED_TRACE(sansEcran ? "skipped" : "shown");
        infos.set_SkipUserActionsOnRemoteStartTxRequests(sansEcran, false);
        // The machine's remote-start flag is cleared so each round sees only what this round
        // transmits.
        meg().set_remoteStart(false);
        PDC_Infos_OCPP* pdc = contexte.get_modele()->get_PDC(20)->get_infosOCPP();
        pdc->set_demarrage_distant_id("DIST");
        pdc->set_demarrage_distant_connecteur(22);
        pdc->set_demarrage_distant(true);
        pdc->set_arret_distant_id("STOP");
        pdc->set_arret_distant_voie(21);
        pdc->set_arret_distant(true);
        // The charge point's requests are handed to the machine in one call.
        transmettreDemandesDistantes(*contexte.get_modele(), meg());
        EXPECT_EQ(meg().remoteStart(), !sansEcran);
        // When user actions are skipped, the remote start stays on the charge point and the
        // machine is not told.
        EXPECT_EQ(pdc->get_demarrage_distant(), sansEcran);
        if (!sansEcran) {
            EXPECT_EQ(meg().remoteStart_ID(), "DIST");
            EXPECT_EQ(meg().remoteStart_VoieSelectionnee(), 22u);
            // A start handed over leaves the charge point's identifier and connector cleared.
            EXPECT_EQ(pdc->get_demarrage_distant_id(), "");
            EXPECT_EQ(pdc->get_demarrage_distant_connecteur(), 0);
        }
        EXPECT_TRUE(meg().remoteStop());
        EXPECT_EQ(meg().remoteStop_ID(), "STOP");
        EXPECT_EQ(meg().remoteStop_VoieSelectionnee(), 21u);
        // The stop is always handed over: its flag and lane are cleared on the charge point, its
        // identifier kept.
        EXPECT_FALSE(pdc->get_arret_distant());
        EXPECT_EQ(pdc->get_arret_distant_voie(), 0);
        EXPECT_EQ(pdc->get_arret_distant_id(), "STOP");
    }
}

TEST_F(MegEssai, LaneTablesAreBoundedAndCounted)
{
    // Indexed by connector number; connectors 11 and 12 are set.
    bool table[MEG::NOMBRE_CONNECTEURS] = {};
    table[11] = table[12] = true;
    meg().set_voie_estEnCharge(table);
    meg().set_session_ID_connecteurs_selectionnable(table);
    // Two connectors charging are counted as two charges under way.
    EXPECT_EQ(meg().nb_charges_en_cours(), 2);
    EXPECT_TRUE(meg().test_voie_estAutorisee_estEnCharge(12));
    EXPECT_FALSE(meg().test_voie_estAutorisee_estEnCharge(21));
    EXPECT_TRUE(meg().test_voie_estAutorisee_estDispo(11));
    // Numbers past the table's end, up to values near the top of uint, read as false rather than
    // outside the table.
    for (uint n : {90u, 95u, 4000000000u}) {
        EXPECT_FALSE(meg().test_voie_estAutorisee_estDispo(n));
        EXPECT_FALSE(meg().test_voie_estAutorisee_estEnCharge(n));
    }
}

TEST_F(MegEssai, QueriesAnswerWhatWasStored)
{
    // Values at construction.
    EXPECT_EQ(meg().get_countdown_aAfficher(), 0u);
    EXPECT_EQ(meg().get_session_ID_type(), ID_TYPE_UTILISATION);
    EXPECT_EQ(meg().get_session_ID_valide(), MEG_RESULTAT_AUCUN);
    EXPECT_EQ(meg().get_charge_temps_ecoule(), "00:00:00");
    EXPECT_EQ(meg().get_charge_conso(), "0");
    EXPECT_EQ(meg().get_charge_instantPower(), "");

    meg().set_chargeDifferee_estimationTemps("01:30:00");
    EXPECT_EQ(meg().get_chargeDifferee_estimationTemps(), "01:30:00");
    meg().set_session_ID(std::string("\xE9t\xE9", 3));
    EXPECT_EQ(meg().aff_session_ID(), QString::fromUtf8("été"));
    meg().set_session_TempsSelectionne(QStringLiteral("45 min"));
    EXPECT_EQ(meg().get_session_TempsSelectionne(), "45 min");
    meg().set_session_VoieSelectionnee(32);
    // With connector 32 selected, the instant power text is that connector's decrire().
    EXPECT_EQ(meg().get_charge_instantPower().toStdString(),
              connecteur(32)->decrire());
    meg().set_id_aRecopierSurVoieEnCharge(21, "ID");
    // The reset clears both the connector number and the identifier set just before.
    meg().reset_id_aRecopierSurVoieEnCharge();
    EXPECT_EQ(meg().get_id_aRecopierSurVoieEnCharge_numero(), 0u);
    EXPECT_EQ(meg().get_id_aRecopierSurVoieEnCharge_id(), "");
    meg().set_session_BoutonGENERIQUE_appuye(3, true);
    meg().set_session_BoutonGENERIQUE_appuye(4, true);
    EXPECT_TRUE(meg().bouton_GENERIQUE(3));
    // Button 4 does not register, while button 3 does.
    EXPECT_FALSE(meg().bouton_GENERIQUE(4));
    meg().reset_session_BoutonGENERIQUE_appuyes();
    EXPECT_FALSE(meg().bouton_GENERIQUE(3));
}

// Every method of the machine that the screens' bridge names, invoked by name with a direct
// connection and the meta-types the bridge passes.
TEST_F(MegEssai, BridgeCallsReachEveryMethodByName)
{
    MEG* m = &meg();
    // invokeMethod returns false when no invokable method has that name and argument types, so
    // each EXPECT_TRUE below proves the bridge's call is reachable.
    auto appel = [m](const char* nom, auto... arguments) {
        return QMetaObject::invokeMethod(m, nom, Qt::DirectConnection, arguments...);
    };
    QString texte;
    std::string octets;
    uint entierNonSigne = 0;
    int entier = 0;
    bool booleen = false;
    EXPECT_TRUE(appel("set_session_TempsSelectionne", Q_ARG(QString, "30 min")));
    EXPECT_TRUE(appel("get_session_TempsSelectionne", Q_RETURN_ARG(std::string, octets)));
    EXPECT_EQ(octets, "30 min");
    EXPECT_TRUE(appel("set_session_ID", Q_ARG(std::string, "ID7")));
    EXPECT_TRUE(appel("aff_session_ID", Q_RETURN_ARG(QString, texte)));
    EXPECT_EQ(texte, "ID7");
    for (const char* bouton :
         {"set_session_BoutonRETOUR_appuye", "set_session_BoutonSTOP_appuye",
          "set_session_BoutonGENERIQUE_appuye", "set_session_BoutonGENERIQUEII_appuye",
          "set_session_BoutonVALIDER_ARUresetable_sortie"})
        EXPECT_TRUE(appel(bouton, Q_ARG(bool, true))) << bouton;
    EXPECT_TRUE(m->bouton_RETOUR());
    EXPECT_TRUE(m->get_session_BoutonSTOP_appuye());
    // Without a number, bouton_GENERIQUE reports the press of the first line's setter.
    EXPECT_TRUE(m->bouton_GENERIQUE());
    EXPECT_TRUE(m->get_session_BoutonGENERIQUEII_appuye());
    EXPECT_TRUE(m->get_session_BoutonVALIDER_ARUresetable_sortie());
    EXPECT_TRUE(appel("set_session_BoutonGENERIQUE_appuye", Q_ARG(int, 2), Q_ARG(bool, true)));
    EXPECT_TRUE(m->bouton_GENERIQUE(2));
    EXPECT_TRUE(appel("set_session_otp_saisieClavier", Q_ARG(std::string, "c/123456")));
    EXPECT_EQ(m->get_session_otp_saisieClavier(), "c/123456");
    EXPECT_TRUE(appel("get_countdown_aAfficher", Q_RETURN_ARG(uint, entierNonSigne)));
    for (const char* nom : {"get_chargeDifferee_position", "get_chargeDifferee_prochaine_position",
                            "get_session_ID_message_CODE", "get_session_ID_message_ID",
                            "get_session_ID_message_PASS", "get_charge_voie",
                            "get_chargeIndep_voie", "get_session_VoieSelectionnee"})
        EXPECT_TRUE(appel(nom, Q_RETURN_ARG(int, entier))) << nom;
    for (const char* nom :
         {"get_chargeDifferee_estimationTemps", "get_chargeDifferee_prochaine_estimationTemps",
          "get_charge_temps_ecoule", "get_charge_conso", "get_charge_instantPower",
          "get_charge_resume_duree", "get_charge_resume_conso"})
        EXPECT_TRUE(appel(nom, Q_RETURN_ARG(QString, texte))) << nom;
    EXPECT_TRUE(appel("get_charge_ouverteParCode", Q_RETURN_ARG(bool, booleen)));
    for (const char* nom : {"test_voie_estAutorisee_estDispo", "test_voie_estAutorisee_estEnCharge"})
        EXPECT_TRUE(appel(nom, Q_RETURN_ARG(bool, booleen), Q_ARG(uint, 11u))) << nom;
    EXPECT_TRUE(appel("set_session_VoieSelectionnee", Q_ARG(int, 21)));
    EXPECT_TRUE(appel("get_session_VoieSelectionnee", Q_RETURN_ARG(int, entier)));
    EXPECT_EQ(entier, 21);
    EXPECT_TRUE(appel("set_session_displayGroupSelected", Q_ARG(uint, 2u)));
    EXPECT_TRUE(appel("get_session_displayGroupSelected", Q_RETURN_ARG(uint, entierNonSigne)));
    EXPECT_EQ(entierNonSigne, 2u);
    EXPECT_TRUE(appel("remoteStart_ouvre_session", Q_RETURN_ARG(bool, booleen)));
    meg_resultat resultat = MEG_RESULTAT_AUCUN;
    // meg_resultat and meg_panneau must be known to Qt's meta-type system for these calls by name
    // to succeed.
    EXPECT_TRUE(appel("set_session_ID_valide", Q_ARG(meg_resultat, MEG_RESULTAT_REFUSE)));
    EXPECT_TRUE(appel("get_session_ID_valide", Q_RETURN_ARG(meg_resultat, resultat)));
    EXPECT_EQ(resultat, MEG_RESULTAT_REFUSE);
    meg_panneau panneau = PANNEAU_AUCUN;
    EXPECT_TRUE(appel("get_panneauAffiche", Q_RETURN_ARG(meg_panneau, panneau)));
    // A machine that has not stepped reports the boot panel.
    EXPECT_EQ(panneau, PANNEAU_BOOT);
}

TEST_F(MegEssai, PanelSignalsReachTheBridgesSignalsOfTheSameName)
{
    InteractionsQMLCPP bridge(nullptr);
    EXPECT_EQ(meg().relierPanneaux(&bridge), 74);
    EnregistreurPanneaux ecran;
    // The recorder listens on the bridge, not on the machine, so the boot panel it sees came
    // through the links just made.
    ecran.ecouter(&bridge);
    etape();
    EXPECT_EQ(ecran.prendre(), Panneaux{"sigAFF_PANNEAU__BOOT"});
}

// The bridge's calls from another thread while the main loop steps the machine.
TEST_F(MegEssai, SlotsCalledFromAnotherThreadWhileTheMachineSteps)
{
    demarrer();
    std::atomic<bool> fin{false};
    // The bridge's side on another thread: setters and getters called without pause until the main
    // loop is done.
    std::thread ecran([&] {
        bool table[MEG::NOMBRE_CONNECTEURS] = {};
        for (int i = 0; !fin; ++i) {
            meg().set_session_BoutonRETOUR_appuye(i % 7 == 0);
            meg().set_session_VoieSelectionnee(i % 3 == 0 ? 11 : 0);
            meg().set_session_TempsSelectionne(i % 2 == 0 ? "5 min" : "");
            meg().set_session_otp_saisieClavier("c/" + std::to_string(i));
            meg().set_voie_estDispo(table);
            (void)meg().aff_session_ID();
            (void)meg().get_panneauAffiche_str();
            (void)meg().test_voie_estAutorisee_estDispo(11);
        }
    });
    // 3000 steps of the machine with the connector's answer and the identifier changing under it.
    for (int i = 0; i < 3000; ++i) {
        meg().set_session_VoieSelectionnee_permise(i % 5 == 0 ? MEG_RESULTAT_ACCEPTE
                                                              : MEG_RESULTAT_AUCUN);
        meg().set_session_ID(i % 11 == 0 ? "BADGE" : "");
        etape();
    }
    fin = true;
    // The thread captures locals by reference, so it is joined before the test returns.
    ecran.join();
}

}  // namespace
