// The states that follow the parking time: the plug-in wait on the chosen connector or on one
// connector of the chosen display group, the opening of the connector's session with the
// energy-management service and the wait for its first set-point, the start (or the delayed
// start on a zero set-point), the charge information, the stop by the user who started it, and
// the unplug screen. The charge itself is launched by the main loop once the confirmed session
// has a set-point; these screens only open, confirm and stop.

#include "ihm/meg.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Configuration/temps_stationnement.h"
#include "Contexte/requetes_voies.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Modeles/Elements/PointDeCharges/sysmodel.h"
#include "Sessions/session.h"
#include "common/log.h"
#include "gestion_contexte.h"
#include "system/clock.h"

#include <algorithm>

namespace {

// Periods of the states, in ms.
constexpr int AFFICHAGE = 100;
// Display time of the cancelled plug-in and unavailable-connector panels, and the wait before
// standby once a delayed start is cancelled.
constexpr int ANNULATION = 5000;
// Longest wait in TEST_SESSION_CREATION for the lane permission result; when it runs out the
// screens go back to standby.
constexpr int CREATION_SESSION = 30000;
// How long the rejection panel stays before the unplug screen follows.
constexpr int REJET = 10000;
// Time given to the session to report itself open after ouvrir has accepted it.
constexpr int OUVERTURE_SESSION = 10000;
// Time given to the open session to receive its first set-point before the charge is rejected.
constexpr int PREMIERE_CONSIGNE = 15000;
// Time the driver has to confirm a delayed start; when it runs out the delayed start is cancelled
// as if refused.
constexpr int CONFIRMATION_DIFFEREE = 30000;
// Display time of the imminent-start panel before standby.
constexpr int LANCEMENT = 5000;
constexpr int INFOS_DIFFEREE = 10000;
constexpr int INFOS_CHARGE = 30000;
// Longest wait for the end of a charge once its stop was commanded.
constexpr int ARRET_CHARGE = 60000;
// Longest wait for the driver to unplug before standby.
constexpr int DEBRANCHEMENT = 50000;
constexpr int REDIRECTION_APP = 10000;
constexpr int FIN_PAIEMENT = 15000;

}  // namespace

// False when no connector is selected, otherwise the cable state of the selected one.
bool MEG::connecteurSelectionne_estBranche() const
{
    const Connecteur* connecteur = connecteurSelectionne(false);
    return connecteur != nullptr && connecteur->get_cables().estBranche();
}

bool MEG::connecteurSelectionne_trappeFermee() const
{
    const Connecteur* connecteur = connecteurSelectionne(false);
    return connecteur != nullptr && !connecteur->trappeOuverte();
}

// Parking time in seconds, the unit ouvrir and confirmer are given: 90 minutes of parking gives
// 5400.
int MEG::duree_TempsSelectionne() const
{
    return minutesStationnement(session_TempsSelectionne) * 60;
}

// Running means open, launch notified and end not yet notified; testerArretCharge leaves its wait
// as soon as this turns false.
bool MEG::chargeSelectionneeEnCours() const
{
    Connecteur* connecteur = connecteurSelectionne(false);
    if (connecteur == nullptr)
        return false;
    const Session* session = connecteur->get_session();
    return session->estOuverte() && session->chargeNotifieeLancee() &&
           !session->chargeNotifieeTerminee();
}

void MEG::retenirResumeCharge()
{
    // The selected connector's session has launched its charge: the lane's figures are that
    // charge's, running or ended (its duration stopped with it).
    Connecteur* connecteur = connecteurSelectionne(false);
    if (connecteur == nullptr || !connecteur->get_session()->estOuverte() ||
        !connecteur->get_session()->chargeNotifieeLancee())
        return;
    // The lane is looked up by the selected connector's number; when it is not found the previous
    // summary is kept as it was.
    if (VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee))) {
        resumeCharge_duree = voie->get_tempsEcoule();
        resumeCharge_conso = QString::fromStdString(voie->get_infosCharge()->get_energieTexte());
    }
}

// Picks where a stop request goes: a remotely opened session is sent to the app-redirection panel,
// which ends on standby without stopping anything here; in bank-card mode the card UID is read
// when payment is active and a deposit is asked otherwise; any other mode asks for a badge.
int MEG::routeIdentificationArret(Connecteur& connecteur) const
{
    if (connecteur.get_session()->estOuverteADistance())
        return AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__A;
    PaiementConfig& paiement = connecteur.get_paiementConfig();
    if (paiement.get_mode() == PaiementConfig::MODE_CARTE_BANCAIRE)
        return paiement.get_actif() ? AFF_PANNEAU__NFC__UID__ACQUISITION__A
                                    : AFF_PANNEAU__NFC__CAUTION__DEPOT__A;
    return AFF_PANNEAU__BADGE__ACQUISITION__A;
}

// Runs one step of the charge screens for the current state and is called again on each pass;
// states this switch does not name are handed to etapePaiement. An __A state shows its panel and
// passes montrer the following state and a period, and its __B state waits for the timer before
// going on.
void MEG::etapeCharge()
{
    switch (etat) {
    // Plug-in wait.
    case TEST_VE_BRANCHE_PRETEST_SELON_MODELE_CHARGEUR:
        // A selected lane of 0 means a display group was chosen and the connector is not known
        // yet.
        changerEtat(session_VoieSelectionnee != 0
                        ? AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_CONNU__A
                        : AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_INCONNU__A);
        break;
    case AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_CONNU__A:
        // Already plugged: the wait panel is skipped and the session is created at once.
        if (connecteurSelectionne_estBranche()) {
            session_BoutonRETOUR_appuye = false;
            changerEtat(AFF_PANNEAU__SESSION_CREATION__PATIENTER__A);
            break;
        }
        [[fallthrough]];
    case AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_INCONNU__A:
        // The countdown starts full, in ms: a 60 s plug-in wait shows 60000.
        countdown_aAfficher = duree_attenteBranchement * 1000;
        // etat + 1 relies on each __B state directly following its __A state, for both the known
        // and the unknown connector.
        montrer(&MEG::sigAFF_PANNEAU__VE__ATTENTE_BRANCHEMENT, PANNEAU_VE_ATTENTE_BRANCHEMENT,
                etat + 1, AFFICHAGE);
        break;
    case AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_CONNU__B:
        if (!minuteurExpire())
            break;
        effacerGeneriques12();
        session_BoutonRETOUR_appuye = false;
        // The plug-in wait is timed from here, after the panel's display period, and the countdown
        // is read from this timer.
        relancerMinuteur(duree_attenteBranchement * 1000);
        if (Connecteur* connecteur = connecteurSelectionne(true))
            connecteur->set_bloque(true);
        changerEtat(TEST_VE_BRANCHE_CONNECTEUR_CONNU);
        break;
    case TEST_VE_BRANCHE_CONNECTEUR_CONNU:
        testerBranchementConnu();
        break;
    case AFF_PANNEAU__VE__ATTENTE_BRANCHEMENT_CONNECTEUR_INCONNU__B:
        if (!minuteurExpire())
            break;
        effacerGeneriques12();
        session_BoutonRETOUR_appuye = false;
        relancerMinuteur(duree_attenteBranchement * 1000);
        if (ConnectorDisplayGroup* groupe = groupeAffichageSelectionne(true)) {
            // Any connector of the group may take the plug, so all are activated;
            // testerBranchementGroupe then finds the one used.
            groupe->activerConnecteurs();
            changerEtat(TEST_VE_BRANCHE_CONNECTEUR_INCONNU);
        } else {
            log(NIVEAU_ERREUR,
                "Waiting for EV plugged in a display group : error, display group not found");
            changerEtat(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
        }
        break;
    case TEST_VE_BRANCHE_CONNECTEUR_INCONNU:
        testerBranchementGroupe();
        break;
    case AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A:
        montrer(&MEG::sigAFF_PANNEAU__VE__BRANCHEMENT_ANNULE, PANNEAU_VE_BRANCHEMENT_ANNULE,
                AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B, ANNULATION);
        break;

    // Session opening.
    case AFF_PANNEAU__SESSION_CREATION__PATIENTER__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_CREATION__PATIENTER,
                PANNEAU_SESSION_CREATION_PATIENTER, AFF_PANNEAU__SESSION_CREATION__PATIENTER__B,
                AFFICHAGE);
        break;
    case AFF_PANNEAU__SESSION_CREATION__PATIENTER__B:
        if (!minuteurExpire())
            break;
        // From here the lane permission result is awaited for at most CREATION_SESSION.
        relancerMinuteur(CREATION_SESSION);
        // Undoes what the plug-in wait set up: the group's connectors are deactivated, or the
        // single connector is unblocked.
        if (session_displayGroupSelected != 0) {
            if (ConnectorDisplayGroup* groupe = groupeAffichageSelectionne(true))
                groupe->desactiverConnecteurs();
        } else if (Connecteur* connecteur = connecteurSelectionne(true)) {
            connecteur->set_bloque(false);
        }
        changerEtat(TEST_SESSION_CREATION);
        break;
    case TEST_SESSION_CREATION:
        testerSessionCreation();
        break;
    case AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO,
                PANNEAU_SESSION_ERREUR_PRISE_INDISPO,
                AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__B, ANNULATION);
        break;
    case AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__B:
        // The unavailable panel always leads on to the rejection panel, which closes this user's
        // session and asks for the unplug.
        if (minuteurExpire())
            changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        break;
    case AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A:
        afficher(&MEG::sigAFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE,
                 PANNEAU_SESSION_ERREUR_CHARGE_REJETEE);
        // Only the session this user opened: a session already open is another user's.
        if (Connecteur* connecteur = connecteurSelectionne(true);
            connecteur != nullptr && connecteur->get_session()->get_userID() == session_ID)
            connecteur->get_session()->demanderFermeture();
        // After REJET the unplug screen follows, whether or not a session was closed.
        relancerMinuteur(REJET);
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__B);
        break;
    case AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__B:
        if (minuteurExpire())
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A);
        break;
    case EXEC__SESSION__OUVERTURE:
        ouvrirSession();
        break;
    case TEST__SESSION__OUVERTE:
        testerSessionOuverte();
        break;
    case TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE:
        testerPeutLancerCharge();
        break;

    // Start and delayed start.
    case AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE,
                PANNEAU_SESSION_ATTENTE_CONFIRMATION_DIFFEREE,
                AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__B:
    // The three __B states share this step; only the period differs: 30 s for the confirmation, 10
    // s for the delayed-start information, 30 s for the charge information.
    case AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__B:
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__B:
        // Each wait state is followed by its test state.
        if (finAffichage(etat + 1,
                         etat == AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__B
                             ? CONFIRMATION_DIFFEREE
                         : etat == AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__B
                             ? INFOS_DIFFEREE
                             : INFOS_CHARGE))
            effacerGeneriques12();
        break;
    case TEST_SORTIE__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE:
        // Button 1 confirms and wins when both are pressed; button 2 or the end of the 30 s
        // cancels the delayed start.
        if (session_BoutonGENERIQUE_appuyes[1]) {
            effacerGeneriques12();
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__A);
        } else if (session_BoutonGENERIQUE_appuyes[2] || minuteurExpire()) {
            effacerGeneriques12();
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__A);
        }
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__A:
        afficher(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT,
                 PANNEAU_SESSION_LANCEMENT_IMMINENT);
        if (Connecteur* connecteur = connecteurSelectionne(true)) {
            // Payment is activated and the session confirmed with the user and the parking
            // seconds; the launch itself is left to the main loop.
            connecteur->get_paiementConfig().activer();
            connecteur->get_session()->confirmer(session_ID, duree_TempsSelectionne());
            relancerMinuteur(LANCEMENT);
            changerEtat(AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__B);
        } else {
            // Without a connector nothing can be confirmed, so the charge is rejected.
            changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        }
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS,
                PANNEAU_SESSION_DIFFEREE_INFOS, AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE__INFOS__B,
                AFFICHAGE);
        break;
    case TEST_SORTIE__SESSION_OUVERTE__DIFFEREE__ATTENTE_CMD_ANNULATION:
        testerAnnulationDifferee();
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__A: {
        afficher(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE,
                 PANNEAU_SESSION_DIFFEREE_ANNULEE);
        // The session is closed whoever opened it, then ANNULATION later the screens return to
        // standby.
        if (Connecteur* connecteur = connecteurSelectionne(false))
            connecteur->get_session()->demanderFermeture();
        relancerMinuteur(ANNULATION);
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__B);
        break;
    }

    // Charge information and stop.
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS,
                PANNEAU_CHARGE_EN_COURS_INFOS,
                AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__B, AFFICHAGE);
        break;
    case TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS:
        testerChargeEnCours();
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS,
                PANNEAU_CHARGE_TERMINEE_INFOS,
                AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__B, AFFICHAGE);
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__B:
        if (finAffichage(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS, INFOS_CHARGE))
            effacerGeneriques12();
        break;
    case TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS:
        testerChargeTerminee();
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__A:
        montrer(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE,
                PANNEAU_CHARGE_ARRET, AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B,
                AFFICHAGE);
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE__B: {
        if (!minuteurExpire())
            break;
        const unsigned numero = static_cast<unsigned>(session_VoieSelectionnee);
        // The user ID is given to the lane whether or not the stop command follows.
        set_id_aRecopierSurVoieEnCharge(numero, session_ID);
        VoieDeCharge* voie = trouverVoie(numero);
        // The command is sent only while the lane still takes this stop; otherwise the test state
        // just waits for the charge to be reported over.
        if (voie != nullptr && voie->arretEncoreValable(chargeAArreter)) {
            // A stop the central system asked for keeps its reason: the StopTransaction says
            // Remote, not Local. A charge already in its end phase keeps its own.
            voie->donnerRaisonArret(remoteStop_shunt_validation_ ? RAISON_REMOTE : RAISON_LOCAL);
            log(NIVEAU_INFO, "commande stop sur voie " + std::to_string(numero));
            voie->executerCommande(COMMANDE_ARRET, false);
        }
        // ARRET_CHARGE bounds the wait for the charge to end; testerArretCharge goes back to
        // standby after it.
        relancerMinuteur(ARRET_CHARGE);
        changerEtat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE);
        break;
    }
    case TEST_SORTIE__SESSION_OUVERTE__CHARGE_LANCEE__ARRET_CHARGE:
        testerArretCharge();
        break;
    case TEST_NFC_PAIEMENT_NECESSAIRE:
        // Goes straight to the unplug screen.
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A);
        break;

    // Unplug.
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A:
        // The panel is drawn only while a cable is plugged, but panneauAffiche is set either way
        // so the unplug panel counts as shown.
        if (connecteurSelectionne_estBranche())
            afficher(&MEG::sigAFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE,
                     PANNEAU_DEBRANCHER_VE);
        panneauAffiche = PANNEAU_DEBRANCHER_VE;
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__B);
        relancerMinuteur(AFFICHAGE);
        break;
    case AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__B:
        if (!minuteurExpire())
            break;
        if (VoieDeCharge* voie = trouverVoie(static_cast<unsigned>(session_VoieSelectionnee)))
            voie->deverrouillerPrise();
        if (Connecteur* connecteur = connecteurSelectionne(true))
            connecteur->set_bloque(true);
        session_BoutonRETOUR_appuye = false;
        relancerMinuteur(DEBRANCHEMENT);
        changerEtat(TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE);
        break;
    case TEST_SORTIE__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE:
        testerDebranchement();
        break;
    case AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__A:
        montrer(&MEG::sigAFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP,
                PANNEAU_REMOTE_ARRET_REDIRECTION_APP,
                AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__B, REDIRECTION_APP);
        break;
    case AFF_PANNEAU__NFC__PAIEMENT__END__A:
        montrer(&MEG::sigAFF_PANNEAU__NFC__PAIEMENT__END, PANNEAU_NFC_PAIEMENT_END,
                AFF_PANNEAU__NFC__PAIEMENT__END__B, FIN_PAIEMENT);
        break;
    // The panels that end on standby once shown their time.
    case AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__B:
    case AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__B:
    case AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__B:
    case AFF_PANNEAU__REMOTE__ARRET_DE_CHARGE_REDIRECTION_APP__B:
    case AFF_PANNEAU__NFC__PAIEMENT__END__B:
        if (minuteurExpire())
            changerEtat(REINITIALISATION);
        break;
    default:
        // Any other state is one of the payment screens.
        etapePaiement();
        break;
    }
}

// Each proposer call replaces the previous one, so the checks run from lowest to highest priority:
// the timer, then button 2, then plugged with trap closed, then button 1, then RETOUR. For
// example, RETOUR pressed as the timer runs out gives the cancel panel, not standby. Button 1
// moves on to session creation even with nothing plugged. With no proposal the same state is set
// again and buttons are kept.
void MEG::testerBranchementConnu()
{
    int candidat = etat;
    bool propose = false;
    auto proposer = [&](int n) {
        candidat = n;
        propose = true;
    };
    // Refreshes the countdown on every pass, before any exit.
    decompterAttenteBranchement();
    if (session_BoutonRETOUR_appuye)
        proposer(REINITIALISATION);
    if (session_BoutonGENERIQUE_appuyes[1])
        proposer(AFF_PANNEAU__SESSION_CREATION__PATIENTER__A);
    if (connecteurSelectionne_estBranche() && connecteurSelectionne_trappeFermee())
        proposer(AFF_PANNEAU__SESSION_CREATION__PATIENTER__A);
    if (session_BoutonGENERIQUE_appuyes[2])
        proposer(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
    // The countdown has reached 0: the cancel panel tells the driver why the screens go back.
    if (minuteurExpire())
        proposer(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
    if (propose) {
        session_BoutonRETOUR_appuye = false;
        effacerGeneriques12();
    }
    changerEtat(candidat);
}

// Same priority rule as testerBranchementConnu: button 2 or the timer beats a plug-in, which beats
// RETOUR.
void MEG::testerBranchementGroupe()
{
    int candidat = etat;
    bool propose = false;
    auto proposer = [&](int n) {
        candidat = n;
        propose = true;
    };
    decompterAttenteBranchement();
    if (session_BoutonRETOUR_appuye)
        proposer(REINITIALISATION);
    ConnectorDisplayGroup* groupe = groupeAffichageSelectionne(true);
    // Only one used connector makes the choice: its number becomes the selected lane, and the
    // session is created once its trap is closed. With none or several in use, the lane goes back
    // to 0 on each pass.
    if (groupe != nullptr && groupe->nombreMD3Utilises() == 1) {
        session_VoieSelectionnee = static_cast<int>(groupe->get_dernierConnecteurCompte());
        if (connecteurSelectionne_trappeFermee())
            proposer(AFF_PANNEAU__SESSION_CREATION__PATIENTER__A);
    } else {
        session_VoieSelectionnee = 0;
    }
    if (session_BoutonGENERIQUE_appuyes[2] || minuteurExpire())
        proposer(AFF_PANNEAU__VE__BRANCHEMENT_ANNULE__A);
    if (propose) {
        session_BoutonRETOUR_appuye = false;
        effacerGeneriques12();
    }
    changerEtat(candidat);
}

// Remaining time is the deadline minus now when the timer is armed, else zero, clamped at zero and
// rounded up to whole seconds, stored in ms: 12.3 s left shows 13000, a passed deadline shows 0.
void MEG::decompterAttenteBranchement()
{
    const auto reste = minuteurArme ? echeance - plateforme::horloge().monotonic()
                                    : Horloge::duration::zero();
    const auto secondes = std::chrono::ceil<std::chrono::seconds>(
        std::max(reste, Horloge::duration::zero()));
    countdown_aAfficher = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(secondes).count());
}

// The timer is checked first, so standby wins over any late result. A MEG_RESULTAT_AUCUN result
// keeps waiting, an accepted one opens the session, and any other result shows the unavailable
// panel.
void MEG::testerSessionCreation()
{
    if (minuteurExpire()) {
        session_BoutonRETOUR_appuye = false;
        session_BoutonGENERIQUE_appuye = false;
        changerEtat(REINITIALISATION);
        return;
    }
    if (connecteurSelectionne(true) == nullptr) {
        log(NIVEAU_ERREUR, "Connecteur inconnu");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    if (session_VoieSelectionnee_permise == MEG_RESULTAT_AUCUN)
        return;
    if (session_VoieSelectionnee_permise == MEG_RESULTAT_ACCEPTE) {
        changerEtat(EXEC__SESSION__OUVERTURE);
        return;
    }
    log(NIVEAU_ERREUR, "Prise non disponible à la sélection");
    changerEtat(AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__A);
}

// A refused opening shows the rejection panel; an accepted one then waits OUVERTURE_SESSION for
// the session to report itself open.
void MEG::ouvrirSession()
{
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        log(NIVEAU_ERREUR, "Connecteur inconnu");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    if (!connecteur->get_session()->ouvrir(session_ID, duree_TempsSelectionne(),
                                           remoteStart_ouvre_session_, false,
                                           tempsChoisiParConducteur)) {
        log(NIVEAU_ERREUR, "Ouverture de session refusée");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    relancerMinuteur(OUVERTURE_SESSION);
    changerEtat(TEST__SESSION__OUVERTE);
}

// The timer is checked before the session, so expiry rejects even a session that opens on that
// pass; until it opens nothing changes.
void MEG::testerSessionOuverte()
{
    if (minuteurExpire()) {
        log(NIVEAU_ERREUR, "Pas de session ouverte.");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        log(NIVEAU_ERREUR, "Connecteur inconnu");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
    } else if (connecteur->get_session()->estOuverte()) {
        // The set-point wait gets its own full period, counted from the opening.
        relancerMinuteur(PREMIERE_CONSIGNE);
        changerEtat(TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE);
    }
}

// Waits for the first set-point of the open session. A set-point (aConsigne) launches at once;
// without one, a delayed charge needs delayed charges enabled in the charge point information, a
// missing record counting as disabled, and the connector's drapeauType; otherwise the unavailable
// panel leads on to the rejection.
void MEG::testerPeutLancerCharge()
{
    if (minuteurExpire()) {
        log(NIVEAU_ERREUR, "Pas de session ouverte...");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        log(NIVEAU_ERREUR, "Connecteur inconnu");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
        return;
    }
    const Session* session = connecteur->get_session();
    if (!session->estOuverte() || !session->consigneRecue())
        return;
    if (session->aConsigne()) {
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__LANCEMENT_IMMINENT__A);
        return;
    }
    const ChargePointInfos* infos = get_infosBorne();
    if (infos == nullptr || !infos->get_delayed_charges_enable()) {
        log(NIVEAU_ERREUR, "charges différées non permises, prise refusée");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__CHARGE_REJETEE__A);
    } else if (connecteur->get_drapeauType()) {
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__ATTENTE_CMD_CONFIRMATION_DIFFEREE__A);
    } else {
        log(NIVEAU_ERREUR, "Prise non disponible à la sélection, véhicule supposé impossible à "
                           "réveiller si différée");
        changerEtat(AFF_PANNEAU__SESSION__ERREUR__PRISE_INDISPO__A);
    }
}

// The first check that holds wins: the timer and button 2 return to standby with the session left
// open, button 1 cancels and closes the delayed session, and a charge launched meanwhile switches
// to its running or ended information. Buttons are cleared only when the state changes.
void MEG::testerAnnulationDifferee()
{
    int suite = etat;
    if (minuteurExpire()) {
        suite = REINITIALISATION;
    } else if (session_BoutonGENERIQUE_appuyes[1]) {
        suite = AFF_PANNEAU__SESSION_OUVERTE__DIFFEREE_ANNULEE__A;
    } else if (session_BoutonGENERIQUE_appuyes[2]) {
        suite = REINITIALISATION;
    } else if (Connecteur* connecteur = connecteurSelectionne(false)) {
        const Session* session = connecteur->get_session();
        if (session->estOuverte() && session->chargeNotifieeLancee())
            suite = session->chargeNotifieeTerminee()
                        ? AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A
                        : AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__EN_COURS__INFOS__A;
    }
    if (suite != etat)
        effacerGeneriques12();
    changerEtat(suite);
}

// The summary is refreshed before any exit. Later proposals win: the timer beats an ended or
// closed session, which beats button 2, which beats the stop request of button 1. A stop pressed
// as the session closes therefore shows the ended information.
void MEG::testerChargeEnCours()
{
    retenirResumeCharge();
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        changerEtat(REINITIALISATION);
        return;
    }
    int candidat = etat;
    bool propose = false;
    auto proposer = [&](int n) {
        candidat = n;
        propose = true;
    };
    if (session_BoutonGENERIQUE_appuyes[1])
        proposer(routeIdentificationArret(*connecteur));
    if (session_BoutonGENERIQUE_appuyes[2])
        proposer(REINITIALISATION);
    const Session* session = connecteur->get_session();
    if (session->estFermee() || !session->chargeNotifieeLancee() ||
        session->chargeNotifieeTerminee())
        proposer(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_LANCEE__TERMINEE__INFOS__A);
    if (minuteurExpire())
        proposer(REINITIALISATION);
    if (propose)
        effacerGeneriques12();
    changerEtat(candidat);
}

void MEG::testerChargeTerminee()
{
    // Buttons are read and cleared first, but the session decides last: a closed session goes to
    // the unplug screen even after button 2 or the timer, and a stop request only routes to
    // identification while the session is open.
    retenirResumeCharge();
    int candidat = etat;
    bool arretDemande = false;
    // When both are set, the timer wins and the stop request of button 1 is dropped.
    if (minuteurExpire()) {
        session_BoutonGENERIQUE_appuyes[1] = false;
        candidat = REINITIALISATION;
    } else if (session_BoutonGENERIQUE_appuyes[1]) {
        session_BoutonGENERIQUE_appuyes[1] = false;
        arretDemande = true;
    } else if (session_BoutonGENERIQUE_appuyes[2]) {
        // The driver's way back: the charge is over, nothing is asked of it.
        session_BoutonGENERIQUE_appuyes[2] = false;
        candidat = REINITIALISATION;
    }
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur == nullptr) {
        changerEtat(REINITIALISATION);
        return;
    }
    if (connecteur->get_session()->estFermee()) {
        changerEtat(AFF_PANNEAU__SESSION_OUVERTE__CHARGE_TERMINEE__DEBRANCHER_VE__A);
        return;
    }
    if (arretDemande)
        candidat = routeIdentificationArret(*connecteur);
    changerEtat(candidat);
}

void MEG::testerArretCharge()
{
    retenirResumeCharge();
    // Once the charge no longer runs, the stop took effect and the unplug screen follows through
    // TEST_NFC_PAIEMENT_NECESSAIRE.
    if (!chargeSelectionneeEnCours()) {
        changerEtat(TEST_NFC_PAIEMENT_NECESSAIRE);
        return;
    }
    // A stop the charge does not follow must not hold the screens: the charge goes on, shown
    // busy on its connector, and the station is free for the other users.
    if (minuteurExpire()) {
        log(NIVEAU_ERREUR, "Arrêt de charge sans effet sur la voie " +
                               std::to_string(session_VoieSelectionnee) +
                               " après 60 s: retour à la veille, la charge continue");
        changerEtat(REINITIALISATION);
    }
}

// The plugged state is read before the connector is blocked again on each pass. With the vehicle
// cable attached on a connector with a trap group, unplugging alone does not end the wait, only
// RETOUR or the timer do. Payment end is shown only when unplugged with NFC active: RETOUR pressed
// while still plugged goes to standby even with NFC active.
void MEG::testerDebranchement()
{
    const bool branche = connecteurSelectionne_estBranche();
    bool cableEtTrappe = false;
    Connecteur* connecteur = connecteurSelectionne(true);
    if (connecteur != nullptr) {
        connecteur->set_bloque(true);
        cableEtTrappe = connecteur->get_cables().get_cableVehicule().estAttache() &&
                        connecteur->aGroupeTrappe();
    }
    const bool propose =
        session_BoutonRETOUR_appuye || minuteurExpire() || (!branche && !cableEtTrappe);
    if (!propose)
        return;
    session_BoutonRETOUR_appuye = false;
    const bool carteActive =
        connecteur != nullptr && connecteur->get_paiementConfig().estNFCActif();
    changerEtat(!branche && carteActive ? AFF_PANNEAU__NFC__PAIEMENT__END__A : REINITIALISATION);
}
