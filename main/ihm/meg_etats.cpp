// The transitions of the screen state machine: start-up, re-initialisation, standby and
// language, the emergency screens, the connector or group choice, the payment mode, the badge or
// typed code, the identifier against the connector's state, the reservation check, the
// validation and the parking time, and the SMS and remote-start confirmations. The states that
// follow the parking time are in meg_charge.cpp.

#include "ihm/meg.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "Reprise/charge_restarter.h"
#include "common/log.h"
#include "gestion_contexte.h"
#include "ihm/config_ihm.h"

#include <optional>
#include <vector>

namespace {

// Periods of the display states, in ms.
constexpr int AFFICHAGE = 100;
constexpr int BOOT = 5000;
constexpr int VEILLE = 1000;
constexpr int LANGUE = 30000;
constexpr int CHOIX = 30000;
constexpr int ACQUISITION = 15000;
constexpr int VALIDATION = 1000;
// Longest wait for the validation's answer: the refusal panel comes after it.
constexpr int ATTENTE_VALIDATION_MAX = 120000;
constexpr int REFUS = 5000;
constexpr int MESSAGE = 15000;
constexpr int CONFIRMATION_SMS = 60000;
constexpr int CONFIRMATION_DISTANTE = 120000;

// Reads one flag of the station information through a member-function pointer. When get_infosBorne
// gives null it returns false, so a missing station configuration reads as the flag being off, for
// example for delayed charges or for authorising remote starts.
bool drapeauBorne(bool (ChargePointInfos::*drapeau)() const)
{
    const ChargePointInfos* infos = get_infosBorne();
    return infos != nullptr && (infos->*drapeau)();
}

}  // namespace

// Runs one pass of the machine under the recursive lock, which relancerAttenteIdentification also
// takes. An active emergency input first forces its panel. If that changed the state, an open but
// unconfirmed session on the selected connector is asked to close. etape then runs once, so a
// forced A state is handled in the same call.
void MEG::process()
{
    std::lock_guard<std::recursive_mutex> garde(verrou);
    const int avant = etat;
    // The inputs are checked in priority order: non-resettable emergency, then resettable, then
    // the door, then d1. Each one moves to its A state only when the machine is not already on one
    // of that panel's states, so the panel is not restarted on every pass.
    if (enARU_nonResetable) {
        if (etat != AFF_PANNEAU_ARU_NON_RESETABLE__A && etat != AFF_PANNEAU_ARU_NON_RESETABLE__B)
            changerEtat(AFF_PANNEAU_ARU_NON_RESETABLE__A);
    } else if (enARU_resetable) {
        // This relies on the resettable states being numbered in one run from
        // AFF_PANNEAU_ARU_RESETABLE__A to TEST_ARU_RESETABLE_SORTIE_OK. The exit panel and the
        // wait for the validate button inside that run are therefore left alone.
        if (etat < AFF_PANNEAU_ARU_RESETABLE__A || etat > TEST_ARU_RESETABLE_SORTIE_OK)
            changerEtat(AFF_PANNEAU_ARU_RESETABLE__A);
    } else if (retourTOR_porte) {
        if (etat != AFF_PANNEAU_ARU_PORTE__A && etat != AFF_PANNEAU_ARU_PORTE__B)
            changerEtat(AFF_PANNEAU_ARU_PORTE__A);
    } else if (retourTOR_d1) {
        if (etat != AFF_PANNEAU_ARU_D1__A && etat != AFF_PANNEAU_ARU_D1__B)
            changerEtat(AFF_PANNEAU_ARU_D1__A);
    }
    // A session opened on screen but not confirmed has no user any more.
    if (etat != avant && session_VoieSelectionnee != 0) {
        const SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
        // Only a positive selection is looked up. Zero means nothing is selected, and a negative
        // value gets no connector.
        Connecteur* connecteur =
            modele != nullptr && session_VoieSelectionnee > 0
                ? modele->get_connecteur(static_cast<unsigned>(session_VoieSelectionnee))
                : nullptr;
        if (connecteur != nullptr && connecteur->get_session()->estOuverte() &&
            !connecteur->get_session()->estConfirmee())
            connecteur->get_session()->demanderFermeture();
    }
    etape();
}

// Gives the identifier wait a fresh 15 s, but only while the machine sits in one of the two
// wait-loop states. In any other state the call does nothing.
void MEG::relancerAttenteIdentification()
{
    std::lock_guard<std::recursive_mutex> garde(verrou);
    if (etat == TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE || etat == TEST_ID_ACQUIS_ATTENTEAFFICHEE)
        relancerMinuteur(ACQUISITION);
}

// Performs exactly one transition per call and saves the current state as etat_precedent first.
// Most A states show their panel and move to the B state, where the timer or an input decides what
// comes next. Any state not listed here goes to etapeCharge.
void MEG::etape()
{
    etat_precedent = etat;
    switch (etat) {
    // Start-up and re-initialisation.
    case AFF_PANNEAU__BOOT__A:
        // The boot panel lasts BOOT (5 s). Its B state waits for that timer in etapeDemarrage.
        montrer(&MEG::sigAFF_PANNEAU__BOOT, PANNEAU_BOOT, AFF_PANNEAU__BOOT__B, BOOT);
        break;
    case AFF_PANNEAU__BOOT__B:
        etapeDemarrage();
        break;
    case REINITIALISATION:
        // Re-initialisation is spread over three states. A blank panel is shown for 100 ms, and
        // only when that timer expires does REINITIALISATION_FIN clear the session and return to
        // standby.
        montrer(&MEG::sigAFF_PANNEAU__VIERGE, PANNEAU_AUCUN, REINITIALISATION_SUITE, AFFICHAGE);
        break;
    case REINITIALISATION_SUITE:
        if (minuteurExpire())
            changerEtat(REINITIALISATION_FIN);
        break;
    case REINITIALISATION_FIN:
        reinitialiserFin();
        changerEtat(AFF_PANNEAU__VEILLE__A);
        break;
    // Every refusal panel ends here, and it simply leads to re-initialisation.
    case TEST_TYPE_UTIL_SORTIE:
        changerEtat(REINITIALISATION);
        break;

    // Standby and language.
    case AFF_PANNEAU__VEILLE__A:
        afficher(&MEG::sigAFF_PANNEAU__VEILLE, PANNEAU_AUCUN);
        changerEtat(AFF_PANNEAU__VEILLE__B);
        // Presses of the back button and generic button 1 left over from an earlier screen are
        // dropped. testerVeille reads exactly these two, and a stale press would leave standby at
        // once.
        session_BoutonRETOUR_appuye = false;
        session_BoutonGENERIQUE_appuyes[1] = false;
        // testerVeille(false) never reads the timer, so standby has no timeout of its own.
        relancerMinuteur(VEILLE);
        break;
    case AFF_PANNEAU__VEILLE__B:
        testerVeille(false);
        break;
    case AFF_PANNEAU__LANGUE__SELECTION__A:
        afficher(&MEG::sigAFF_PANNEAU__LANGUE__SELECTION, PANNEAU_AUCUN);
        changerEtat(AFF_PANNEAU__LANGUE__SELECTION__B);
        session_BoutonRETOUR_appuye = false;
        // After LANGUE (30 s) with no press, testerVeille(true) sends the machine back to
        // re-initialisation.
        relancerMinuteur(LANGUE);
        break;
    case AFF_PANNEAU__LANGUE__SELECTION__B:
        testerVeille(true);
        break;

    // Emergency screens.
    case AFF_PANNEAU_ARU_NON_RESETABLE__A:
        // The emergency panels stop the timer, so they have no timeout. Only a change of the
        // inputs read in process moves the machine on.
        arreterMinuteur();
        afficher(&MEG::sigAFF_PANNEAU_ARU_NON_RESETABLE, PANNEAU_ARU_NON_RESETABLE);
        changerEtat(AFF_PANNEAU_ARU_NON_RESETABLE__B);
        break;
    case AFF_PANNEAU_ARU_RESETABLE__A:
        // After one second, TEST_ARU_RESETABLE_VERS_SORTIE waits for the resettable emergency to
        // clear before the exit panel appears.
        montrer(&MEG::sigAFF_PANNEAU_ARU_RESETABLE, PANNEAU_ARU_RESETABLE,
                AFF_PANNEAU_ARU_RESETABLE__B, VEILLE);
        break;
    case AFF_PANNEAU_ARU_RESETABLE__B:
        if (minuteurExpire())
            changerEtat(TEST_ARU_RESETABLE_VERS_SORTIE);
        break;
    case TEST_ARU_RESETABLE_VERS_SORTIE:
        if (!enARU_resetable)
            changerEtat(AFF_PANNEAU_ARU_RESETABLE_SORTIE__A);
        break;
    case AFF_PANNEAU_ARU_RESETABLE_SORTIE__A:
        montrer(&MEG::sigAFF_PANNEAU_ARU_RESETABLE_SORTIE, PANNEAU_ARU_RESETABLE_SORTIE,
                AFF_PANNEAU_ARU_RESETABLE_SORTIE__B, AFFICHAGE);
        break;
    case AFF_PANNEAU_ARU_RESETABLE_SORTIE__B:
        if (minuteurExpire())
            changerEtat(TEST_ARU_RESETABLE_SORTIE_OK);
        break;
    case TEST_ARU_RESETABLE_SORTIE_OK:
        // The press is consumed here, so one press cannot also close a later emergency.
        if (session_BoutonVALIDER_ARUresetable_sortie) {
            session_BoutonVALIDER_ARUresetable_sortie = false;
            changerEtat(REINITIALISATION);
        }
        break;
    case AFF_PANNEAU_ARU_PORTE__A:
    case AFF_PANNEAU_ARU_D1__A:
        arreterMinuteur();
        afficher(&MEG::sigAFF_PANNEAU_ARU_NON_RESETABLE, PANNEAU_ARU_NON_RESETABLE);
        // The door and d1 inputs share the non-resettable panel. etat + 1 relies on each B state
        // being numbered right after its A state.
        changerEtat(etat + 1);
        break;
    case AFF_PANNEAU_ARU_PORTE__B:
        if (!retourTOR_porte)
            changerEtat(REINITIALISATION);
        break;
    case AFF_PANNEAU_ARU_D1__B:
        if (!retourTOR_d1)
            changerEtat(REINITIALISATION);
        break;

    // Connector or group choice, payment mode.
    case AFF_PANNEAU__PRISE__SELECTION__A:
        afficherChoixPrise();
        break;
    case AFF_PANNEAU__PRISE__SELECTION__B:
        // A remote start keeps the connector it named.
        if (finAffichage(TEST__PRISE__SELECTIONNEE, CHOIX) && !remoteStart_ouvre_session_)
            session_VoieSelectionnee = 0;
        break;
    case TEST__PRISE__SELECTIONNEE:
        testerPriseSelectionnee();
        break;
    case TEST__PRISE__CORRESPONDANCES:
        testerCorrespondancesPrise();
        break;
    case AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A:
        montrer(&MEG::sigAFF_PANNEAU__MODE_PAIEMENT__SELECTION, PANNEAU_MODE_PAIEMENT_SELECTION,
                AFF_PANNEAU__MODE_PAIEMENT__SELECTION__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__MODE_PAIEMENT__SELECTION__B:
        finAffichage(TEST_MODE_PAIEMENT_SELECTIONNE, CHOIX);
        break;
    case TEST_MODE_PAIEMENT_SELECTIONNE:
        testerModePaiement();
        break;

    // Badge or typed code.
    case AFF_PANNEAU__BADGE__ACQUISITION__A:
        // An identifier that is already known skips the badge page. The read requests are also
        // withdrawn, so no new read starts.
        if (session_ID_present()) {
            session_ID_acquisitionDemandee = false;
            session_ID_acquerir_RFID = false;
            changerEtat(TEST_ID_CORRESPONDANCES);
            break;
        }
        // The page asks for the identifier that stops the connector's charge, or for one that
        // starts a charge; its back button leads where the user came from.
        identificationPourArret = identificationDeCharge();
        session_BoutonRETOUR_appuye = false;
        montrer(&MEG::sigAFF_PANNEAU__BADGE__ACQUISITION, PANNEAU_BADGE_ACQUISITION,
                AFF_PANNEAU__BADGE__ACQUISITION__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__BADGE__ACQUISITION__B:
        // When finAffichage returns true, any earlier identifier is dropped so that only one
        // presented on this page counts, and session_ID_RFID_envoyerClef is set.
        if (finAffichage(TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE, ACQUISITION)) {
            session_ID.clear();
            session_ID_RFID_envoyerClef = true;
        }
        break;
    case TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE: {
        // The reader is asked to keep reading only while the timer runs and no identifier has
        // arrived. The loop between this state and TEST_ID_ACQUIS_ATTENTEAFFICHEE rechecks both on
        // every pass, and an expired timer ends it with re-initialisation.
        const bool attendre = !minuteurExpire() && !session_ID_present();
        session_ID_acquisitionDemandee = attendre;
        session_ID_acquerir_RFID = attendre;
        changerEtat(minuteurExpire() ? REINITIALISATION : TEST_ID_ACQUIS_ATTENTEAFFICHEE);
        break;
    }
    case TEST_ID_ACQUIS_ATTENTEAFFICHEE:
        testerIdentifiantAcquis();
        break;

    // The identifier against the connector, the reservation, the validation.
    case TEST_ID_CORRESPONDANCES:
        testerCorrespondancesID();
        break;
    case EXEC_ID_ACCES_CHARGE_REFUSE:
        refuserAccesCharge();
        break;
    case TEST_ID_NECESSITE_VALIDATION:
        // No check is made at this step: every identifier goes straight on to the reservation
        // check.
        changerEtat(TEST__PRISE__SELECTIONNEE_RESERVEE);
        break;
    case TEST__PRISE__SELECTIONNEE_RESERVEE:
        testerReservation();
        break;
    case AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__A:
        montrer(&MEG::sigAFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE,
                PANNEAU_PRISE_REFUSEE_CAR_RESERVEE, AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__B,
                REFUS);
        break;
    case AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A:
        montrer(&MEG::sigAFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON,
                PANNEAU_PRISE_REFUSEE_RESERVEE_BAD_CON,
                AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__B, REFUS);
        break;
    case AFF_PANNEAU__PRISE__REFUSEE__A:
        montrer(&MEG::sigAFF_PANNEAU__PRISE__REFUSEE, PANNEAU_PRISE_REFUSEE,
                AFF_PANNEAU__PRISE__REFUSEE__B, REFUS);
        break;
    case AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__B:
    case AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__B:
    case AFF_PANNEAU__PRISE__REFUSEE__B:
        // All three refusal panels share one exit. After REFUS (5 s) they go through
        // TEST_TYPE_UTIL_SORTIE to re-initialisation.
        if (minuteurExpire())
            changerEtat(TEST_TYPE_UTIL_SORTIE);
        break;
    case AFF_PANNEAU__BADGE__VALIDATION__A:
        montrer(&MEG::sigAFF_PANNEAU__BADGE__VALIDATION, PANNEAU_BADGE_VALIDATION,
                AFF_PANNEAU__BADGE__VALIDATION__B, VALIDATION);
        break;
    case AFF_PANNEAU__BADGE__VALIDATION__B:
        // When finAffichage returns true, the validation is requested. The timer set here is
        // ATTENTE_VALIDATION_MAX, so TEST_ID_VALIDE waits at most 120 s for an answer.
        if (finAffichage(TEST_ID_VALIDE, ATTENTE_VALIDATION_MAX))
            session_ID_valider = true;
        break;
    case TEST_ID_VALIDE:
        // The cases are checked in this order. An acceptance obtained for a stop code goes to
        // arreterParCode, and any other acceptance goes to the accepted panel. Any result other
        // than MEG_RESULTAT_AUCUN is a refusal: an identifier that is not a unique code gets the
        // badge reason, a code already used gets its own reason, and any other code gets the
        // generic code reason. With no answer, the state waits until the timer expires.
        if (session_ID_valide == MEG_RESULTAT_ACCEPTE && arretParCode) {
            arreterParCode();
        } else if (session_ID_valide == MEG_RESULTAT_ACCEPTE) {
            changerEtat(AFF_PANNEAU__BADGE__ACCEPTE__A);
        } else if (session_ID_valide != MEG_RESULTAT_AUCUN) {
            refuserIdentifiant(!estCodeUnique(session_ID) ? MOTIF_REFUS_BADGE
                               : session_ID_refus == ID_REFUS_CODE_DEJA_UTILISE
                                   ? MOTIF_REFUS_CODE_DEJA_UTILISE
                                   : MOTIF_REFUS_CODE);
        } else if (minuteurExpire()) {
            log(NIVEAU_ERREUR, "Validation de l'ID " + identifiantJournal(session_ID) +
                                   " sans réponse -> refus");
            // The pending request is withdrawn so that a late answer does not bear on the next
            // identifier.
            session_ID_valider = false;
            refuserIdentifiant(MOTIF_REFUS_SANS_REPONSE);
        }
        break;
    case AFF_PANNEAU__BADGE__REFUS__A:
        // The panel stays 15 s when a message code is to be read, and 5 s otherwise.
        montrer(&MEG::sigAFF_PANNEAU__BADGE__REFUS, PANNEAU_BADGE_REFUS,
                AFF_PANNEAU__BADGE__REFUS__B, session_ID_message_CODE != 0 ? MESSAGE : REFUS);
        break;
    case AFF_PANNEAU__BADGE__ACCEPTE__A:
        montrer(&MEG::sigAFF_PANNEAU__BADGE__ACCEPTE, PANNEAU_BADGE_ACCEPTE,
                AFF_PANNEAU__BADGE__ACCEPTE__B, session_ID_message_CODE != 0 ? MESSAGE : REFUS);
        break;
    case AFF_PANNEAU__BADGE__REFUS__B:
    case AFF_PANNEAU__BADGE__ACCEPTE__B:
        if (minuteurExpire()) {
            // The message values and the refusal reason are cleared so that the next
            // identification starts from none. A refusal then re-initialises, while an acceptance
            // moves on to the parking time.
            session_ID_message_CODE = 0;
            session_ID_message_ID = 0;
            session_ID_message_PASS = 0;
            session_ID_motifRefus = MOTIF_REFUS_AUCUN;
            changerEtat(etat == AFF_PANNEAU__BADGE__REFUS__B ? REINITIALISATION
                                                              : TEST_ID_NOUVEAU_VALIDE);
        }
        break;
    case TEST_ID_NOUVEAU_VALIDE:
        changerEtat(AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__A);
        break;

    // Parking time.
    case AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__A:
        afficherTempsStationnement();
        break;
    case AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__B:
        if (finAffichage(TEST_TEMPS_SELECTIONNE, CHOIX)) {
            // The time is cleared only when delayed charges are enabled, so the driver's own
            // choice is what TEST_TEMPS_SELECTIONNE waits for. With the flag off, the "2 h" set by
            // afficherTempsStationnement is kept and passes the test at once.
            if (drapeauBorne(&ChargePointInfos::get_delayed_charges_enable))
                session_TempsSelectionne.clear();
            session_BoutonRETOUR_appuye = false;
        }
        break;
    case TEST_TEMPS_SELECTIONNE:
        // A timeout or the back button abandons the session. Otherwise the state waits until a
        // time is chosen, then goes on to the charge states handled by etapeCharge.
        if (minuteurExpire()) {
            changerEtat(REINITIALISATION);
        } else if (session_BoutonRETOUR_appuye) {
            session_BoutonRETOUR_appuye = false;
            changerEtat(REINITIALISATION);
        } else if (!session_TempsSelectionne.empty()) {
            session_BoutonRETOUR_appuye = false;
            changerEtat(TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR);
        }
        break;

    // SMS and remote-start confirmations.
    case AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__A:
        montrer(&MEG::sigAFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION,
                PANNEAU_SMS_NUMERO_EN_ID_POUR_SESSION,
                AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__B:
    case AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__B:
        // Each wait state is followed by its test state.
        if (finAffichage(etat + 1, etat == AFF_PANNEAU__SMS__NUMERO_EN_ID_POUR_SESSION__B
                                       ? CONFIRMATION_SMS
                                       : CONFIRMATION_DISTANTE))
            effacerGeneriques12();
        break;
    case TEST_SORTIE__SMS__NUMERO_EN_ID_POUR_SESSION:
        testerSortieSMS();
        break;
    case AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A:
        montrer(&MEG::sigAFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION,
                PANNEAU_REMOTE_IDSTART_EN_ID_POUR_SESSION,
                AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__B, AFFICHAGE);
        break;
    case TEST_SORTIE__REMOTE__IDSTART_EN_ID_POUR_SESSION:
        testerSortieDemarrageDistant();
        break;
    default:
        // Every state from the parking time onward is handled by etapeCharge.
        etapeCharge();
        break;
    }
}

// Waits for the boot timer. If boot has not finished, the boot panel is shown again for another 5
// s. Once boot has finished, the charge restarter is activated (if the context has one) before the
// first re-initialisation, so it is never activated during boot.
void MEG::etapeDemarrage()
{
    if (!minuteurExpire())
        return;
    if (!boot_termine) {
        changerEtat(AFF_PANNEAU__BOOT__A);
        return;
    }
    ChargeRestarter* restarter = contexte != nullptr ? contexte->get_chargeRestarter() : nullptr;
    if (restarter != nullptr)
        restarter->activer();
    changerEtat(REINITIALISATION);
}

// Releases the selection and resets every session field, for REINITIALISATION_FIN and for a return
// to the connector choice. On the selected connector, a payment in no-activation mode is asked to
// cancel and the connector is unblocked. The selected group's connectors are deactivated.
void MEG::reinitialiserFin()
{
    if (Connecteur* connecteur = connecteurSelectionne(false)) {
        PaiementConfig& paiement = connecteur->get_paiementConfig();
        if (paiement.estModeSansActivation()) {
            log(NIVEAU_INFO, "Cloture paiement par MEG");
            paiement.demanderAnnulation();
        }
        connecteur->set_bloque(false);
    }
    if (ConnectorDisplayGroup* groupe = groupeAffichageSelectionne(true))
        groupe->desactiverConnecteurs();
    session_ID.clear();
    // Zero means no connector is selected. The tests that follow read any non-zero value as a
    // choice.
    session_VoieSelectionnee = 0;
    session_TempsSelectionne.clear();
    tempsChoisiParConducteur = false;
    remoteStop_shunt_validation_ = false;
    arretParCode = false;
    remoteStart_ouvre_session_ = false;
    session_paiement_via_nfc = false;
    session_displayGroupSelected = 0;
    resumeCharge_duree.clear();
    resumeCharge_conso.clear();
    session_ID_motifRefus = MOTIF_REFUS_AUCUN;
}

// The candidate stays on the current state unless an input proposes another one, and a later rule
// overrides an earlier one. In standby the timer is ignored: the back button leads to the
// connector choice, and generic button 1 (the language) wins over it. In the language panel, a
// timeout re-initialises but the back button wins. redirections may still change the candidate
// before the presses are cleared.
void MEG::testerVeille(bool langue)
{
    int candidat = etat;
    bool propose = false;
    if (langue && minuteurExpire()) {
        candidat = REINITIALISATION;
        propose = true;
    }
    if (session_BoutonRETOUR_appuye) {
        candidat = AFF_PANNEAU__PRISE__SELECTION__A;
        propose = true;
    }
    if (!langue && session_BoutonGENERIQUE_appuyes[1]) {
        candidat = AFF_PANNEAU__LANGUE__SELECTION__A;
        propose = true;
    }
    redirections(candidat, propose);
    if (propose) {
        session_BoutonRETOUR_appuye = false;
        effacerGeneriques12();
    }
    // This is called even when nothing was proposed, with the current state as its argument.
    changerEtat(candidat);
}

// With exactly one displayed connector, that connector is chosen, the CHOICE timer started and the
// panel skipped. With none, including a missing model, or with several, the choice panel is shown.
void MEG::afficherChoixPrise()
{
    const SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
    const std::vector<unsigned> affiches =
        modele != nullptr ? modele->get_idsConnecteursAffiches() : std::vector<unsigned>{};
    if (affiches.size() == 1) {
        session_VoieSelectionnee = static_cast<int>(affiches.front());
        relancerMinuteur(CHOIX);
        changerEtat(TEST__PRISE__SELECTIONNEE);
        return;
    }
    montrer(&MEG::sigAFF_PANNEAU__PRISE__SELECTION, PANNEAU_PRISE_SELECTION,
            AFF_PANNEAU__PRISE__SELECTION__B, AFFICHAGE);
}

// The back button proposes re-initialisation, and a chosen connector or group overrides it.
// redirections may then change the candidate. The timeout is tested last, so it overrides
// everything, including a redirection.
void MEG::testerPriseSelectionnee()
{
    int candidat = etat;
    bool propose = false;
    if (session_BoutonRETOUR_appuye) {
        candidat = REINITIALISATION;
        propose = true;
    }
    if (session_VoieSelectionnee != 0 || session_displayGroupSelected != 0) {
        candidat = TEST__PRISE__CORRESPONDANCES;
        propose = true;
    }
    redirections(candidat, propose);
    if (minuteurExpire()) {
        candidat = REINITIALISATION;
        propose = true;
    }
    if (propose)
        session_BoutonRETOUR_appuye = false;
    changerEtat(candidat);
}

// With no connector, a selected group stands in. A group without an open session goes on to
// identification. A group with one adopts its first connector that has a session, and the group
// selection is cleared so that the rest of this method works on that connector.
void MEG::testerCorrespondancesPrise()
{
    Connecteur* connecteur = connecteurSelectionne(true);
    ConnectorDisplayGroup* groupe = groupeAffichageSelectionne(true);
    const ConfigIHM* config = get_configIHM();
    const bool cbnfc = config != nullptr && config->get_cbnfc();
    if (connecteur == nullptr) {
        if (groupe == nullptr) {
            log(NIVEAU_ERREUR, "Connecteur inconnu");
            changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
            return;
        }
        if (!groupe->aSessionOuverte()) {
            int candidat = AFF_PANNEAU__BADGE__ACQUISITION__A;
            if (cbnfc)
                candidat = AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A;
            if (session_ID_present())
                candidat = TEST_ID_CORRESPONDANCES;
            changerEtat(candidat);
            return;
        }
        Connecteur* premier = groupe->get_premierConnecteurAvecSession();
        if (premier == nullptr) {
            log(NIVEAU_ERREUR, "Connecteur inconnu");
            changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
            return;
        }
        session_VoieSelectionnee = static_cast<int>(premier->get_id());
        connecteur = connecteurSelectionne(true);
        session_displayGroupSelected = 0;
        if (connecteur == nullptr) {
            changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
            return;
        }
    }
    Session* session = connecteur->get_session();
    // A connector already in use shows the information panel for its session. The panel depends on
    // whether the charge has been notified as not yet launched, launched and finished, or still
    // running.
    if (connecteur->enUsage()) {
        log(NIVEAU_INFO, "Session lancée trouvée ");
        if (!session->chargeNotifieeLancee())
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__A);
        else if (session->chargeNotifieeTerminee())
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A);
        else
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__A);
        return;
    }
    // With no answer yet on whether the connector may be chosen, the state is left unchanged, so
    // this test runs again on the next pass.
    if (session_VoieSelectionnee_permise == MEG_RESULTAT_AUCUN)
        return;
    if (session_VoieSelectionnee_permise != MEG_RESULTAT_ACCEPTE) {
        log(NIVEAU_ERREUR, "Prise non disponible à la sélection");
        changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
        return;
    }
    int candidat = AFF_PANNEAU__BADGE__ACQUISITION__A;
    // With bank-card payment available, the payment mode is offered only when the connector's
    // previous payment operation has ended. Otherwise the connector is refused.
    if (cbnfc) {
        if (connecteur->get_paiementConfig().estTermine()) {
            candidat = AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A;
        } else {
            log(NIVEAU_ERREUR, "Prise non disponible à la sélection: opération de paiement non "
                               "terminée sur la prise");
            candidat = AFF_PANNEAU__PRISE__REFUSEE__A;
        }
    }
    if (session_ID_present())
        candidat = TEST_ID_CORRESPONDANCES;
    changerEtat(candidat);
}

// Back proposes re-initialisation. A generic press sets the connector's payment mode and leads to
// that mode's page, or to re-initialisation when no connector is selected. The timeout is checked
// last and wins over any press made in the same pass.
void MEG::testerModePaiement()
{
    int candidat = etat;
    bool propose = false;
    if (session_BoutonRETOUR_appuye) {
        candidat = REINITIALISATION;
        propose = true;
    }
    // Generic button 1 chooses the badge, 2 the bank card.
    struct Choix {
        std::size_t bouton;
        int mode;
        int suite;
    };
    const Choix choix[] = {
        {1, PaiementConfig::MODE_BADGE, AFF_PANNEAU__BADGE__ACQUISITION__A},
        {2, PaiementConfig::MODE_CARTE_BANCAIRE, AFF_PANNEAU__NFC__ACCUEIL__A},
    };
    for (const Choix& c : choix) {
        if (!session_BoutonGENERIQUE_appuyes[c.bouton])
            continue;
        propose = true;
        candidat = REINITIALISATION;
        if (Connecteur* connecteur = connecteurSelectionne(true)) {
            connecteur->get_paiementConfig().set_mode(c.mode);
            candidat = c.suite;
        }
    }
    if (minuteurExpire()) {
        candidat = REINITIALISATION;
        propose = true;
    }
    if (propose) {
        session_BoutonRETOUR_appuye = false;
        effacerGeneriques12();
    }
    changerEtat(candidat);
}

void MEG::testerIdentifiantAcquis()
{
    // test_SMS_ID runs on every pass of the loop, before the other tests.
    test_SMS_ID();
    // The order decides between inputs arriving together: a remote start first, then a remote stop
    // or a read identifier, then the back button. With none of them the loop goes back to
    // TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE, which checks the timer again.
    int suite = TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE;
    if (test_RemoteStart())
        suite = AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A;
    else if (test_RemoteStop() || session_ID_present())
        suite = TEST_ID_CORRESPONDANCES;
    else if (session_BoutonRETOUR_appuye)
        suite = retourIdentification();
    // On leaving the loop, the reader is no longer asked to read.
    if (suite != TEST_AVANT_ID_ACQUIS_ATTENTEAFFICHEE) {
        session_ID_acquisitionDemandee = false;
        session_ID_acquerir_RFID = false;
    }
    changerEtat(suite);
}

// True when the selected connector is in use. The badge page is then asking for the identifier
// that stops that charge.
bool MEG::identificationDeCharge() const
{
    Connecteur* connecteur = connecteurSelectionne(false);
    return connecteur != nullptr && connecteur->enUsage();
}

// Chooses where the back button leads from the badge page, and consumes the press.
int MEG::retourIdentification()
{
    session_BoutonRETOUR_appuye = false;
    // The connector's choice finds its charge again and shows its information.
    if (identificationPourArret)
        return TEST__PRISE__CORRESPONDANCES;
    const ConfigIHM* config = get_configIHM();
    if (config != nullptr && config->get_cbnfc() && connecteurSelectionne(false) != nullptr)
        return AFF_PANNEAU__MODE_PAIEMENT__SELECTION__A;
    const SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
    // A single connector skips the choice: the user came from standby.
    if (modele == nullptr || modele->get_idsConnecteursAffiches().size() <= 1)
        return REINITIALISATION;
    // With several connectors, the old selection is wiped before the choice is shown again, so it
    // cannot carry over.
    reinitialiserFin();
    return AFF_PANNEAU__PRISE__SELECTION__A;
}

// Decides what a known identifier may do on the selected connector. A group selection goes
// straight to validation. The identifier may stop an open session if it is that session's user,
// find a charge that runs without a session, or, if nothing runs, start a new charge through
// validation.
void MEG::testerCorrespondancesID()
{
    if (session_displayGroupSelected != 0) {
        changerEtat(TEST_ID_NECESSITE_VALIDATION);
        return;
    }
    log(NIVEAU_INFO, "Test des correspondances pour ID: " + identifiantJournal(session_ID) +
                         " sur connecteur d'indice " + std::to_string(session_VoieSelectionnee));
    if (session_VoieSelectionnee == 0) {
        log(NIVEAU_ERREUR, "Aucune voie sélectionnée");
        changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
        return;
    }
    Connecteur* connecteur = connecteurSelectionne(false);
    if (connecteur == nullptr) {
        changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
        return;
    }
    const Session* session = connecteur->get_session();
    // A remote stop sets remoteStop_shunt_validation_. Its identifier is then matched like any
    // other instead of being sent for a stop-code validation.
    if (estCodePourArret(session_ID, *connecteur) && !remoteStop_shunt_validation_) {
        // A typed code is never compared as text (anyone may have seen the one a charge
        // started with): only the validation's stop code stops. A stop the central system
        // asked for names the charge's own identifier and is not typed.
        log(NIVEAU_INFO, "Code saisi sur le connecteur " + connecteur->get_nom() +
                             " en charge -> vérification du code d'arrêt");
        arretParCode = true;
        changerEtat(TEST_ID_NECESSITE_VALIDATION);
        return;
    }
    if (session->estOuverte()) {
        // Only the session's own user: a restarted session carries its saved idTag.
        if (session->get_userID() != session_ID) {
            log(NIVEAU_INFO, "Session ouverte sur le connecteur " + connecteur->get_nom() +
                                 " mais l'ID ne correspond pas");
            changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
            return;
        }
        log(NIVEAU_INFO, "Session ouverte trouvée ");
        // etatArret decides between the stop panel and the unplug panel.
        changerEtat(etatArret(*session));
        return;
    }
    if (connecteur->get_enCharge()) {
        VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee));
        // A charge still running after its session closed is shown only to the identifier its lane
        // recorded. Any other identifier is refused.
        if (voie != nullptr && voie->get_infosCharge()->estIdentifiant(session_ID)) {
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A);
            return;
        }
        log(NIVEAU_INFO, "Session fermée sur le connecteur " + connecteur->get_nom() +
                             " mais séquence de charge lancée, et l'ID ne correspond pas");
        changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
        return;
    }
    if (!remoteStop_shunt_validation_) {
        changerEtat(TEST_ID_NECESSITE_VALIDATION);
        return;
    }
    log(NIVEAU_INFO, "RemoteStop -> pas de charge lancée, refus de l'identifiant");
    // The flag is cleared so that a later identifier on this screen is validated normally.
    remoteStop_shunt_validation_ = false;
    changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
}

int MEG::etatArret(const Session& session)
{
    const VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee));
    // A charge its lane holds is stopped from its launch on, before its sequence's first step
    // has told the session.
    const bool tenue = voie != nullptr && voie->get_chargeArretable();
    // Example: with no charge held by the lane and a session notified as launched and not
    // finished, the stop panel is chosen. A session not yet launched, or already finished, gets
    // the unplug panel.
    if (!tenue && (!session.chargeNotifieeLancee() || session.chargeNotifieeTerminee()))
        return AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A;
    if (voie != nullptr)
        chargeAArreter = voie->get_numeroCharge();
    return AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__A;
}

void MEG::arreterParCode()
{
    // The flag is cleared first, so whatever the outcome, the next validation is not taken for a
    // stop code.
    arretParCode = false;
    Connecteur* connecteur = connecteurSelectionne(false);
    // The code was valid but must also be of the stop type. The stop then follows the same rules
    // as one made by the session's user.
    if (session_ID_type != ID_TYPE_ARRET) {
        log(NIVEAU_INFO, "Code valide mais pas un code d'arrêt -> arrêt refusé");
        refuserIdentifiant(MOTIF_REFUS_PAS_CODE_ARRET);
    } else if (connecteur != nullptr && connecteur->get_session()->estOuverte()) {
        changerEtat(etatArret(*connecteur->get_session()));
    } else if (connecteur != nullptr && connecteur->get_enCharge()) {
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A);
    } else {
        changerEtat(EXEC_ID_ACCES_CHARGE_REFUSE);
    }
}

// Chooses the refusal panel or redirection from the connector's state. With a closed session and
// no charge there is nothing to stop. A session opened remotely goes to its redirection panel. A
// bank-card payment uses the NFC refusal page, and any other case is refused as another
// identifier.
void MEG::refuserAccesCharge()
{
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        log(NIVEAU_ERREUR, "Connecteur inconnu");
        refuserIdentifiant(MOTIF_REFUS_PRISE_INCONNUE);
        return;
    }
    const Session* session = connecteur->get_session();
    if (session->estFermee() && !connecteur->get_enCharge()) {
        log(NIVEAU_ERREUR,
            "Session fermée et charge non lancée pour le connecteur " + connecteur->get_nom());
        refuserIdentifiant(MOTIF_REFUS_AUCUNE_CHARGE);
    } else if (session->estOuverteADistance()) {
        changerEtat(AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__A);
    } else if (connecteur->get_paiementConfig().get_mode() ==
               PaiementConfig::MODE_CARTE_BANCAIRE) {
        refuserIdentifiant(MOTIF_REFUS_AUTRE_CARTE, AFF_PANNEAU__NFC__UID__REFUS__A);
    } else {
        refuserIdentifiant(MOTIF_REFUS_AUTRE_ID);
    }
}

// Records the reason read by the refusal panel, then moves to the given page. One-argument calls
// use the default page declared with the method.
void MEG::refuserIdentifiant(meg_motif_refus motif, int page)
{
    session_ID_motifRefus = motif;
    changerEtat(page);
}

// Finds the connector the choice stands for: the selected one, or connector 1 of the selected
// group. That connector's reservation, if any, must name the identifier or its parent identifier.
// For a connector choice it must also cover that connector. Then comes validation, unless a remote
// start opens the session and the station does not require remote starts to be authorised.
void MEG::testerReservation()
{
    SysModel* modele = contexte != nullptr ? contexte->get_modele() : nullptr;
    const bool parConnecteur = session_VoieSelectionnee != 0;
    const std::string prefixe =
        parConnecteur ? "Connector (" + std::to_string(session_VoieSelectionnee) + ") -> "
                      : "DisplayGroup (" + std::to_string(session_displayGroupSelected) + ") -> ";
    auto tracer = [&](int niveau, const std::string& texte) { log(niveau, prefixe + texte); };

    const Connecteur* connecteur = nullptr;
    if (parConnecteur) {
        if (modele != nullptr && session_VoieSelectionnee > 0)
            connecteur = modele->get_connecteur(static_cast<unsigned>(session_VoieSelectionnee));
    } else if (session_displayGroupSelected != 0) {
        const ConnectorDisplayGroup* groupe =
            modele != nullptr ? modele->get_groupeAffichage(session_displayGroupSelected) : nullptr;
        connecteur = groupe != nullptr ? groupe->get_connecteur(1) : nullptr;
    } else {
        log(NIVEAU_INFO, "Both connector and display group are unknown: should not occur !");
        changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
        return;
    }
    if (connecteur == nullptr) {
        tracer(NIVEAU_INFO, "unknown");
        changerEtat(AFF_PANNEAU__PRISE__REFUSEE__A);
        return;
    }

    // modele is non-null here, since connecteur could only be found through it.
    const std::optional<Reservation> reservation = modele->copieReservation(connecteur->get_id());
    if (!reservation) {
        tracer(NIVEAU_INFO, "is not reserved");
    } else {
        tracer(NIVEAU_INFO, "has been selected by user : id(" + identifiantJournal(session_ID) +
                                ") parentID(" + session_parentId + ")");
        tracer(NIVEAU_INFO, "but is reserved for :       id(" + identifiantJournal(reservation->get_idTag()) +
                                ") parentID(" + reservation->get_parentIdTag() + ")");
        bool accepte = reservation->a_idTag(session_ID);
        if (accepte) {
            tracer(NIVEAU_INFO, "IDs match, ok");
        } else {
            tracer(NIVEAU_ERREUR, "IDs mismatch");
            // The parent identifier is tried only after the identifier itself has failed to match.
            accepte = reservation->a_parentIdTag(session_parentId);
            tracer(accepte ? NIVEAU_INFO : NIVEAU_ERREUR,
                   accepte ? "parentIDs match, ok" : "parentIDs mismatch");
        }
        bool mauvaisConnecteur = false;
        // Only a choice by connector is checked against the reserved connector. For a group,
        // connector 1 was used only to find the reservation.
        if (accepte && parConnecteur) {
            const unsigned n = static_cast<unsigned>(session_VoieSelectionnee);
            const unsigned reserve = reservation->get_connecteur();
            const std::string numero = std::to_string(reserve);
            if (reserve == n) {
                tracer(NIVEAU_INFO, "match the reservation's connectorID', ok");
            } else if (reserve == 0) {
                // A reservation of the whole station holds every connector.
                tracer(NIVEAU_INFO, "the reservation is with connectorID 0 -> it corresponds to "
                                    "the whole station");
            } else if (reserve % 10 != 0) {
                tracer(NIVEAU_ATTENTION,
                       "doesn't match the reservation's connectorID (" + numero + ")");
                mauvaisConnecteur = true;
            } else {
                tracer(NIVEAU_INFO, "the reservation is with connectorID " + numero +
                                        " -> it corresponds to a ChargePoint, not a specific "
                                        "connector");
                // A reserved number that is a multiple of ten stands for a charge point, and it
                // covers the connectors with the same tens. Example: choosing 21 against 20 gives
                // 2 == 2, which is accepted, while choosing 31 against 20 gives 3 != 2, the wrong
                // connector.
                mauvaisConnecteur = n / 10 != reserve / 10;
                tracer(NIVEAU_INFO, std::string(mauvaisConnecteur ? "is not" : "is") +
                                        " a connector of the reserved ChargePoint (" + numero +
                                        ")");
            }
        }
        if (!accepte || mauvaisConnecteur) {
            tracer(NIVEAU_ERREUR, "refused");
            changerEtat(mauvaisConnecteur ? AFF_PANNEAU__PRISE__REFUSEE_RESERVEE_BAD_CON__A
                                          : AFF_PANNEAU__PRISE__REFUSEE_CAR_RESERVEE__A);
            return;
        }
    }
    // A remote start skips validation only when the station does not require authorising remote
    // transactions. In that case it goes straight to the parking time.
    if (!remoteStart_ouvre_session_) {
        changerEtat(AFF_PANNEAU__BADGE__VALIDATION__A);
    } else if (drapeauBorne(&ChargePointInfos::get_AuthorizeRemoteTxRequests)) {
        tracer(NIVEAU_INFO, "AuthorizeRemoteTxRequests enabled -> authentication needed");
        changerEtat(AFF_PANNEAU__BADGE__VALIDATION__A);
    } else {
        tracer(NIVEAU_INFO, "AuthorizeRemoteTxRequests disabled -> authentication skipped");
        changerEtat(TEST_ID_NOUVEAU_VALIDE);
    }
}

// The driver chooses the time only when delayed charges are enabled, and not when a remote start
// has the station skipping user actions. tempsChoisiParConducteur records which case applies.
// Without a choice, "2 h" is fixed, the panel is skipped and the B state follows after 100 ms.
void MEG::afficherTempsStationnement()
{
    const bool sansChoix =
        !drapeauBorne(&ChargePointInfos::get_delayed_charges_enable) ||
        (remoteStart_ouvre_session_ &&
         drapeauBorne(&ChargePointInfos::get_SkipUserActionsOnRemoteStartTxRequests));
    tempsChoisiParConducteur = !sansChoix;
    if (!sansChoix) {
        montrer(&MEG::sigAFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION,
                PANNEAU_TEMPS_STATIONNEMENT_SELECTION,
                AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__B, AFFICHAGE);
        return;
    }
    session_TempsSelectionne = "2 h";
    changerEtat(AFF_PANNEAU__TEMPS_STATIONNEMENT__SELECTION__B);
    relancerMinuteur(AFFICHAGE);
}

// Shared by both confirmation panels: a timeout or generic button 1 declines. The presses are
// cleared, the machine re-initialises, and true tells the caller to stop.
bool MEG::refuserConfirmation()
{
    if (!minuteurExpire() && !session_BoutonGENERIQUE_appuyes[1])
        return false;
    effacerGeneriques12();
    session_BoutonRETOUR_appuye = false;
    changerEtat(REINITIALISATION);
    return true;
}

void MEG::testerSortieSMS()
{
    if (refuserConfirmation())
        return;
    // Generic button 2 confirms and opens the connector choice. With no press, the state is kept.
    if (session_BoutonGENERIQUE_appuyes[2]) {
        effacerGeneriques12();
        changerEtat(AFF_PANNEAU__PRISE__SELECTION__A);
    }
}

void MEG::testerSortieDemarrageDistant()
{
    if (refuserConfirmation())
        return;
    if (session_BoutonGENERIQUE_appuyes[2]) {
        effacerGeneriques12();
        // A number that is not a multiple of ten names one connector, which is checked at once.
        // Zero or a charge point's multiple of ten needs a choice. Example: 21 goes to the
        // correspondence test, while 0 or 20 opens the choice.
        changerEtat(session_VoieSelectionnee % 10 != 0 ? TEST__PRISE__CORRESPONDANCES
                                                       : AFF_PANNEAU__PRISE__SELECTION__A);
    } else if (test_RemoteStart()) {
        effacerGeneriques12();
        changerEtat(AFF_PANNEAU__REMOTE__IDSTART_EN_ID_POUR_SESSION__A);
    } else if (test_RemoteStop()) {
        effacerGeneriques12();
        changerEtat(TEST_ID_CORRESPONDANCES);
    }
}
