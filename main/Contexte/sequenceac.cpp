/*
 * Runs one AC charge on its lane's board from its own thread. The constructor prepares the lane
 * and writes the start command; process arms a one-second wait loop that watches for the vehicle
 * charging; confirmer_charge switches to a periodic check and starts the meter worker. A stop
 * reaching findesequence leads through finDeSequence to repeated stop commands, then a 200 ms poll
 * until the cable is out, then cloturer, which closes the charge and emits sequencefinie and
 * finished. arretDemande and finEnCours keep the end from running twice.
 */
#include "Contexte/sequenceac.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/configuration_produit.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connecteur_ef.h"
#include "Modeles/Elements/PointDeCharges/connecteur_md3.h"
#include "Modeles/Elements/PointDeCharges/outils_modele.h"
#include "Sessions/session.h"
#include "remote_management/limite_connecteur.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {

constexpr int COULEUR_LED_BLEU = 3;
constexpr int COMMANDE_REPOS = 0;
constexpr int COMMANDE_STOP = 1;
constexpr int COMMANDE_DEMARRAGE_MD3 = 3;
constexpr int COMMANDE_DEMARRAGE_EF = 4;
constexpr auto DUREE_DEBRANCHEMENT_SIMULE = std::chrono::seconds(46);

// Any connector that is not an EF one is treated as MD3.
int typeDe(const Connecteur* connecteur)
{
    return dynamic_cast<const ConnecteurEF*>(connecteur) != nullptr ? SequenceAC::TYPE_EF
                                                                      : SequenceAC::TYPE_MD3;
}

}  // namespace

// The two single-shot timers form the launch phase: the wait tick rearms itself each second and
// hands over to the confirmation timer once the vehicle seems to charge. The meter stop byte is
// lowered to 0 before any meter worker can start. On variant 0 the transaction start is requested
// here; otherwise it waits until the charge is confirmed.
SequenceAC::SequenceAC(VoieDeCharge* voie_)
    : timer(this),
      minuterieAttente(this),
      minuterieConfirmation(this),
      voie(voie_),
      numeroCharge(voie_->get_numeroCharge()),
      connecteur(voie_->get_connecteur()),
      type(typeDe(connecteur)),
      texteType(type == TYPE_MD3 ? "MD3" : "EF "),
      dernierTopDefaut(maintenantSecondes())
{
    minuterieAttente.setSingleShot(true);
    minuterieConfirmation.setSingleShot(true);
    connect(&minuterieAttente, &QTimer::timeout, this, &SequenceAC::repetable_attentechargelancee);
    connect(&minuterieConfirmation, &QTimer::timeout, this, &SequenceAC::confirmer_charge);

    voie->get_infosTransaction()->raz();
    voie->set_compteurConfirmation(0);
    appliquerConsigneEMS();
    set_chargeEnCours(voie->get_id(), 0);
    commanderDemarrage();
    CablesConnecteur& cables = connecteur->get_cables();
    // A connector that cannot sense its cable gets a simulated plugged cable, which cloturer
    // undoes through debrancher_cable_simule.
    if (!cables.get_cableVehicule().peutDetecterBranchement())
        cables.get_cableSimule().set_branche(true);
    voie->get_infosCharge()->debuterCharge();
    voie->razEtatCommande();
    if (ConfigurationProduit::instance().estVariante0()) {
        voie->get_infosTransaction()->demanderDemarrage();
        voie->sauvegarderCharge();
    }
}

void SequenceAC::tracer(const std::string& texte, int niveau) const
{
    journaliser(tag, niveau, "voie " + std::to_string(voie->get_id()) + " - " + texte);
}

Session* SequenceAC::session() const
{
    return connecteur->get_session();
}

bool SequenceAC::sessionOuverte() const
{
    const Session* s = session();
    return s != nullptr && s->estOuverte();
}

bool SequenceAC::estStatutEnCharge(int statut)
{
    return statut == STATUT_PREPARATION || statut == STATUT_EN_CHARGE ||
           statut == STATUT_PAUSE_EV || statut == STATUT_PAUSE_EVSE || statut == STATUT_OCCUPE;
}

bool SequenceAC::vehiculeConnecte() const
{
    if (type == TYPE_EF)
        return true;
    const auto* md3 = dynamic_cast<const ConnecteurMD3*>(connecteur);
    return md3 != nullptr && md3->estVehiculeConnecte();
}

// Without an open session, the zero-limit flag is cleared and the current is left as it is.
void SequenceAC::appliquerConsigneEMS()
{
    if (!sessionOuverte()) {
        connecteur->set_limiteNulle(false);
        return;
    }
    uint32_t consigne = static_cast<uint32_t>(
        std::clamp(session()->get_serveurEVSE()->get_max_current_setpoint(), 0, 0xFFFF));
    // The charging profiles in force cap it, per phase of the connector, in the whole amperes
    // the board takes. A set-point of 0 ends the charge; a profile that allows less than one
    // ampere holds it, the board at 0 A, until a limit allows current again.
    const std::optional<unsigned> watts = connecteur->get_limitesEnergie().get_limiteProfils();
    const uint32_t plafond =
        watts ? amperesParPhase(*watts, connecteur->get_nombrePhases()) : consigne;
    // Example: a 32 A set-point with profiles allowing 16 A per phase writes 16 A. With profiles
    // allowing less than one ampere the cap is 0, so the hold flag is set and 0 A is written
    // directly, bypassing set_courantMax, which would treat 0 as a stop. A set-point of 0 goes to
    // set_courantMax and marks consigneNulle.
    const bool tenue = consigne != 0 && plafond == 0;
    connecteur->set_limiteNulle(tenue);
    if (tenue)
        ecrireCourantMax(0);
    else
        set_courantMax(static_cast<uint16_t>(std::min(consigne, plafond)));
}

// Once consigneNulle is set, 0 is reported without reading the board, so later calls with 0 return
// early.
uint16_t SequenceAC::get_courantMax() const
{
    if (consigneNulle)
        return 0;
    return static_cast<uint16_t>(
        voie->get_carte()->B().lire(static_cast<int>(voie->get_datagroup()), 0));
}

// 0 is never written here: it only sets consigneNulle and logs the stop. Any other value reaches
// the register through ecrireCourantMax.
void SequenceAC::set_courantMax(uint16_t amperes)
{
    if (amperes == get_courantMax())
        return;
    if (amperes == 0) {
        consigneNulle = true;
        tracer("courant max -> 0 reçu, traduit en arret de charge");
        return;
    }
    ecrireCourantMax(amperes);
}

// The register is read first, so an unchanged value causes neither a write nor a log line.
void SequenceAC::ecrireCourantMax(uint16_t amperes)
{
    Esclave& carte = *voie->get_carte();
    const int groupe = static_cast<int>(voie->get_datagroup());
    if (carte.B().lire(groupe, 0) == amperes)
        return;
    carte.B().ecrire(groupe, 0, amperes);
    tracer("courant max -> " + std::to_string(amperes) + " A");
}

// Register 1 of the lane's data group carries the command, and the lane is flagged each time a
// command is written.
void SequenceAC::ecrireCommande(int valeur)
{
    voie->get_carte()->B().ecrire(static_cast<int>(voie->get_datagroup()), 1, valeur);
    voie->set_commandeACDemandee(true);
}

bool SequenceAC::trappeOuverte() const
{
    return ConfigurationProduit::instance().estVariante0() && connecteur->trappeOuverte();
}

void SequenceAC::commanderDemarrage()
{
    // No charge is authorised while the side hatch in front of the socket is open.
    if (trappeOuverte())
        return;
    // Marked before the command, so that no reader finds the command and not the mark.
    voie->set_puissanceDemandee(true);
    ecrireCommande(type == TYPE_MD3 ? COMMANDE_DEMARRAGE_MD3 : COMMANDE_DEMARRAGE_EF);
}

void SequenceAC::commanderArret()
{
    ecrireCommande(COMMANDE_STOP);
}

void SequenceAC::commanderRepos()
{
    ecrireCommande(COMMANDE_REPOS);
}

void SequenceAC::arreterVoie()
{
    voie->positionnerEtatCommandeSiAucune(RAISON_OTHER);
    voie->executerCommande(COMMANDE_ARRET, false);
}

void SequenceAC::process()
{
    tracer("---------- DEBUT DE SEQUENCE " + texteType + " -------", NIVEAU_SEQUENCE);
    voie->set_sequenceEnCours(true);
    voie->set_finSequenceEnCours(false);
    voie->set_chargeLancee(false);
    voie->set_sequenceCloturee(false);
    if (sessionOuverte())
        session()->notifierChargeLancee();
    minuterieAttente.start(1000);
}

// Counts one per second on the lane. Reaching get_delaiMaxLancement stops the lane, so a limit of
// 60 gives up after about 60 s without the vehicle charging. Every stop here resets the counter to
// 0. Once a stop has been requested, pending ticks do nothing.
void SequenceAC::repetable_attentechargelancee()
{
    if (arretDemande)
        return;
    const int compteur = voie->get_compteurConfirmation() + 1;
    voie->set_compteurConfirmation(compteur);
    if (compteur >= connecteur->get_delaiMaxLancement()) {
        voie->set_compteurConfirmation(0);
        tracer("temps max d'attente de mise en charge atteint, arret de la séquence ");
        arreterVoie();
        return;
    }
    const bool aru = get_aruResetable();
    const bool porte = get_porteOuverte();
    // A charge resumed after a reboot is not started again on a connector taken out of service
    // meanwhile.
    const Session* s = session();
    const bool repriseHorsService = s != nullptr && s->estReprise() &&
                                    !connecteur->get_etat()->get_disponibilite().estOperative();
    if (aru || porte || repriseHorsService) {
        voie->set_compteurConfirmation(0);
        if (aru)
            tracer("ARU detected", NIVEAU_ATTENTION);
        if (porte)
            tracer("Opened door detected", NIVEAU_ATTENTION);
        if (repriseHorsService)
            tracer("Followed a reboot, but is in an inoperative state", NIVEAU_ATTENTION);
        arreterVoie();
        return;
    }
    // Both conditions are checked again when the confirmation timer fires; until then the wait
    // loop is not rearmed.
    if (vehiculeConnecte() && estStatutEnCharge(voie->get_statutConnecteur())) {
        tracer("détection passage en charge, attente de la confirmation de l'état ");
        minuterieConfirmation.start(delaiConfirmation);
    } else {
        minuterieAttente.start(1000);
    }
}

// A charge that did not hold is stopped unless get_situationARU is set, and its end is started in
// both cases.
void SequenceAC::confirmer_charge()
{
    if (arretDemande)
        return;
    if (!vehiculeConnecte() || !estStatutEnCharge(voie->get_statutConnecteur())) {
        tracer("charge confirmée comme non lancée, arret de la séquence ");
        if (!voie->get_situationARU())
            arreterVoie();
        voie->commencerFinDeCharge(numeroCharge);
        return;
    }
    connecteur->set_couleurLED(COULEUR_LED_BLEU);
    commanderRepos();
    tracer("charge confirmée comme lancée");
    // Earlier connections are cleared from the periodic timer before repetable_verifcharge is
    // attached, so it drives one slot only.
    timer.disconnect();
    connect(&timer, &QTimer::timeout, this, &SequenceAC::repetable_verifcharge);
    threadMeter.demarrer(voie, intervalleMeter);
    timer.start(1000);
    if (!ConfigurationProduit::instance().estVariante0()) {
        voie->get_infosTransaction()->demanderDemarrage();
        voie->sauvegarderCharge();
    }
    // chargeLancee is set last, after the meter worker has started and the start request and save
    // are done.
    voie->set_chargeLancee(true);
}

// arretCharge reaches every sequence, so ids of other lanes are ignored and a second stop does
// nothing. The wait timers are stopped so that no pending tick runs, and finEnCours skips the end
// when it is already under way.
void SequenceAC::findesequence(uint idVoie)
{
    if (idVoie != voie->get_id() || arretDemande)
        return;
    arretDemande = true;
    minuterieAttente.stop();
    minuterieConfirmation.stop();
    if (!finEnCours)
        finDeSequence();
}

// The meter worker's stop byte is raised only if the worker was started, that is after
// confirmation. The first stop command is followed 500 ms later by the stop check.
void SequenceAC::finDeSequence()
{
    finEnCours = true;
    voie->commencerFinDeCharge(numeroCharge);
    // The charge's duration is the one it has now, however long the vehicle then stays.
    voie->get_infosCharge()->get_chronometre()->arreter();
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------DEBUT", NIVEAU_SEQUENCE);
    timer.stop();
    timer.disconnect();
    if (threadMeter.estDemarre()) {
        set_chargeEnCours(voie->get_id(), 1);
        tracer("arret metervalues");
    }
    commanderArret();
    QTimer::singleShot(500, this, &SequenceAC::repetable_continuer_reports);
}

// While the connector still reports STATUT_EN_CHARGE, the stop command is written again every 200
// ms; only after that is the output marked off, the session told and the LED set green.
void SequenceAC::repetable_continuer_reports()
{
    appliquerConsigneEMS();
    if (voie->get_statutConnecteur() == STATUT_EN_CHARGE) {
        commanderArret();
        QTimer::singleShot(200, this, &SequenceAC::repetable_continuer_reports);
        return;
    }
    // The board told to stop no longer charges: its output is off.
    voie->set_puissanceDemandee(false);
    if (sessionOuverte())
        session()->notifierChargeTerminee();
    connecteur->set_couleurLED(COULEUR_LED_VERT);
    std::ostringstream energie;
    energie << voie->get_infosCharge()->get_energie();
    tracer("énergie consommée: " + energie.str());
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------ATTENTE DE CLOTURE");
    QTimer::singleShot(200, this, &SequenceAC::attente_ordre_cloture_session);
}

void SequenceAC::attente_ordre_cloture_session()
{
    CablesConnecteur& cables = connecteur->get_cables();
    const bool detecte = cables.get_cableVehicule().peutDetecterBranchement();
    // Closes when the cable is out, when the cable cannot be sensed, or when the lane was stopped
    // for a reset; otherwise the check runs again every 200 ms.
    if ((detecte && !cables.estBranche()) || !detecte || voie->estArreteePourReset()) {
        cloturer();
        return;
    }
    const ChargePointInfos* infos = get_infosBorne();
    const auto* md3 = dynamic_cast<const ConnecteurMD3*>(connecteur);
    // With the hatch option on an MD3 connector, a valid reading of no vehicle blocks the
    // connector, and trappeForcee lets cloturer unblock it.
    if (infos != nullptr && infos->get_ForceHatchAsOpenedWhenChargeEnds() && md3 != nullptr) {
        bool invalide = false;
        const bool connecte = md3->vehiculeConnecte(invalide);
        if (!invalide && !connecte) {
            connecteur->set_bloque(true);
            trappeForcee = true;
        }
    }
    QTimer::singleShot(200, this, &SequenceAC::attente_ordre_cloture_session);
}

// The stop reason is set only if none exists. The charge is then closed along with the meter
// worker, and the session is asked to close. sequencefinie then lets the manager drop its entry
// before the final stop command. The simulated unplug blocks for about 46 s while handling events,
// so the lane flags, hatch, end flag and zero limit are reset only after it.
void SequenceAC::cloturer()
{
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------CLOTURE CONFIRMEE");
    voie->positionnerEtatCommandeSiAucune(RAISON_LOCAL);
    voie->cloturerCharge(threadMeter);
    if (sessionOuverte())
        session()->demanderFermeture();
    emit sequencefinie(voie->get_id());
    commanderArret();
    if (!connecteur->get_cables().get_cableVehicule().peutDetecterBranchement())
        debrancher_cable_simule();
    voie->set_sequenceEnCours(false);
    voie->set_sequenceCloturee(true);
    if (trappeForcee) {
        connecteur->set_bloque(false);
        trappeForcee = false;
    }
    if (connecteur->get_drapeauFinCharge())
        connecteur->set_drapeauFinCharge(false);
    connecteur->set_limiteNulle(false);
    tracer("---------- FIN DE SEQUENCE " + texteType + " -------FIN");
    emit finished();
}

void SequenceAC::debrancher_cable_simule()
{
    tracer("---------- CABLE SIMULE DEBRANCHE " + texteType + " -------DEBUT");
    // About 46 s on the station clock, handling this thread's events meanwhile.
    plateforme::patienter(DUREE_DEBRANCHEMENT_SIMULE, std::chrono::milliseconds(100),
                          [] { QCoreApplication::processEvents(); });
    // Only an EF connector's simulated cable is marked as unplugged.
    if (type == TYPE_EF)
        connecteur->get_cables().get_cableSimule().set_branche(false);
    tracer("---------- CABLE SIMULE DEBRANCHE " + texteType + " -------FIN");
}
