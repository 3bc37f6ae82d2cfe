/*
 * Runs a connector's session with the energy-management service: each Session owns a state
 * machine, updated by actualiser, and a set-point server whose client talks to the service.
 * demarrer opens a service session once the server listens, and the reference is kept both in the
 * server record and in a per-connector file. StopEMSSession closes it, retrying with a growing
 * wait while the service cannot be reached. arreterSessionsAnterieures queues earlier references,
 * stopped whenever no session is open. Each connector kind picks the charge mode, phase and
 * current limits it announces.
 */
#include "Sessions/session.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Sessions/session_etats.h"
#include "common/log.h"
#include "quenvarutils/quenvarutils.h"
#include "system/atomic_file.h"
#include "system/clock.h"
#include "system/station_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace {

// Each unreachable stop adds 10 s to the wait, up to 10 min: 10 s, 20 s, 30 s, and 600 s from the
// sixtieth on. reinitialiser puts the wait back to 0.
constexpr int kPasRelanceArretMs = 10000;
constexpr int kRelanceArretMaxMs = 600000;
// Every kind announces this shortest charge, and this stay when no user picked one.
constexpr int kTempsChargeMin = 60;
constexpr int kTempsStationnementAnnonce = 3600;

// Monotonic milliseconds, so a change of the wall clock never moves a retry deadline.
std::chrono::steady_clock::rep maintenantMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               plateforme::horloge().monotonic().time_since_epoch())
        .count();
}

// A grid limit of the station information, 0 when it is not loaded.
int limite(int32_t (ChargePointInfos::*lecture)() const)
{
    const ChargePointInfos* infos = get_infosBorne();
    return infos ? (infos->*lecture)() : 0;
}

}  // namespace

// The machine starts waiting for an opening. The service's address is read before the server
// starts, as it is the only peer the server admits. demarrer returns after the first attempt to
// listen, so a port already taken is reported here with its system error; a later success is
// announced by actualiser.
Session::Session(int idConnecteur_, const AdresseEVSE& adresse)
    : idConnecteur(idConnecteur_), machine(std::make_unique<MachineEtats<Session>>(this))
{
    machine->set_etat_courant(FSM_Session__MAIN__ATTENTE_OUVERTURE::instance());
    QuenvarUtils_GetIPAddressFromConnectivity("ems", adresseEMS);
    journaliser(NIVEAU_INFO, "EMS ip address is " + adresseEMS);
    QuenvarUtils_GetIPAddressFromConnectivity("eth", adresseLocale);
    serveur = std::make_unique<ServeurEVSE>(adresse);
    if (!serveur->demarrer(adresseEMS))
        journaliser(NIVEAU_ERREUR, "Cannot launch EVSE server thread !");
    else if (!annoncerServeurEnEcoute())
        journaliser(NIVEAU_ERREUR,
                    "EVSE server cannot listen on port " + std::to_string(serveur->get_port()) +
                        " (" + std::generic_category().message(serveur->get_erreurEcoute()) +
                        "): no set-point can reach this session, the server tries again every 5 s");
}

// Logs once per Session: the exchange lets a single caller log even when two see the flag false
// together. Returns whether the server has been announced, which then stays true.
bool Session::annoncerServeurEnEcoute()
{
    if (!serveurAnnonce && serveur->estEnEcoute() && !serveurAnnonce.exchange(true))
        journaliser(NIVEAU_INFO, "EVSE server started !");
    return serveurAnnonce;
}

Session::~Session()
{
    // arreter waits for the server thread, so no request is being served once this body ends.
    serveur->arreter();
}

void Session::journaliser(int niveau, const std::string& texte) const
{
    ::journaliser(tag, niveau, texte);
}

std::string Session::get_userID() const
{
    std::lock_guard<std::mutex> garde(verrouTextes);
    return userID;
}

bool Session::estUtilisateur(const std::string& id) const
{
    std::lock_guard<std::mutex> garde(verrouTextes);
    return userID == id;
}

std::string Session::prefixeReference() const
{
    return "Session reference (" + serveur->get_session_ref() + ") ";
}

std::string Session::decrire() const
{
    return prefixeReference() + "userID(" + identifiantJournal(get_userID()) + ") temps stationnement(" +
           std::to_string(tempsStationnement) + " sec)";
}

std::string Session::decrireGenre(const std::string& genre) const
{
    return prefixeReference() + "type(" + champLogDroite(genre, 12) + ") userID(" + identifiantJournal(get_userID()) +
           ") temps stationnement(" + std::to_string(tempsStationnement) + " sec)";
}

// verrouEMS is recursive because demarrer reaches ouvrirSessionEMS, and arreterAnterieures reaches
// StopEMSSession, each taking it again on the same thread. An open session is refused with false
// and left as it is.
bool Session::ouvrir(const std::string& id, int temps, bool distant, bool reprise_, bool choisi)
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    if (ouverte) {
        journaliser(NIVEAU_ATTENTION, "session déjà ouverte, " + decrire());
        return false;
    }
    return demarrer(id, temps, distant, reprise_, choisi);
}

bool Session::demarrer(const std::string& id, int temps, bool distant, bool reprise_, bool choisi)
{
    // A session from before a restart that the service may still hold is tried again first,
    // whatever the retry wait.
    if (anterieuresEnAttente) {
        // Dropping the armed retry lets relanceEnAttente stop holding the earlier stops back.
        relanceArmee = false;
        arreterAnterieures();
    }
    // Clears the previous session's state, the server's reference and set-points, and puts the
    // machine back to waiting before the service is asked.
    reinitialiser();
    // Known before the service is asked: it is told the stay.
    tempsChoisi = choisi ? temps : 0;
    journaliser(NIVEAU_INFO, "Starting a session...");
    // The service would send this session's set-points to a port it does not listen on (or
    // that another station's session holds): no session is opened that cannot get them.
    const bool ecoute = serveurEnEcoute();
    if (!ecoute)
        journaliser(NIVEAU_ERREUR, "EVSE server not listening on port " +
                                       std::to_string(serveur->get_port()) +
                                       ": no set-point could reach the session");
    // The user, stay, remote and restart flags are stored only once the service has accepted; a
    // refused start leaves the reset state with ouverte false.
    if (!ecoute || !StartEMSSession()) {
        journaliser(NIVEAU_ERREUR, "StartSession failed !");
        tempsChoisi = 0;
        return false;
    }
    {
        std::lock_guard<std::mutex> garde(verrouTextes);
        userID = id;
    }
    tempsStationnement = temps;
    ouverteADistance = distant;
    reprise = reprise_;
    ouverte = true;
    journaliser(NIVEAU_AJOUT, decrire());
    return true;
}

// The user and the stay must both match what demarrer stored; any mismatch also clears an earlier
// confirmation.
void Session::confirmer(const std::string& id, int temps)
{
    if (estUtilisateur(id) && temps == tempsStationnement) {
        confirmee = true;
    } else {
        confirmee = false;
        journaliser(NIVEAU_ATTENTION, "confirmation erronée");
    }
}

void Session::notifierLancement()
{
    // The flag is set by exchange and cleared only by reinitialiser, so each notification is
    // logged once per session.
    if (!chargeNotifieeEnLancement_.exchange(true))
        journaliser(NIVEAU_INFO, prefixeReference() + "charge notifiée [en cours de lancement]");
}

void Session::notifierChargeLancee()
{
    if (!chargeNotifieeLancee_.exchange(true))
        journaliser(NIVEAU_INFO, prefixeReference() + "charge notifiée [lancée]");
}

void Session::notifierChargeTerminee()
{
    if (!chargeNotifieeTerminee_.exchange(true))
        journaliser(NIVEAU_INFO, prefixeReference() + "charge notifiée [terminée]");
}

void Session::actualiser()
{
    annoncerServeurEnEcoute();
    if (anterieuresEnAttente)
        arreterAnterieures();
    if (ouverte) {
        // A set-point request of the service is an answer even when it grants 0.
        const bool demandee = serveur->prendreConsigneDemandee();
        // The current set-point is copied on each pass. set_consigne marks it received only on a
        // change; the flag taken above also covers a request that repeated the same value, such as
        // a second 0.
        set_consigne(static_cast<uint16_t>(serveur->get_max_current_setpoint()));
        if (demandee)
            consigneRecue_ = true;
        // The close is asked again on each pass: StopEMSSession returns at once during a retry
        // wait, and its reinitialiser clears fermetureDemandee once the service has answered.
        if (fermetureDemandee)
            StopEMSSession(std::string());
    }
    // The machine runs last, so it sees this pass's set-point and session state.
    std::lock_guard<std::recursive_mutex> garde(verrouMachine);
    machine->mettre_a_jour();
}

void Session::set_consigne(uint16_t valeur)
{
    // exchange returns the old value: an unchanged set-point neither logs nor marks.
    if (consigne.exchange(valeur) == valeur)
        return;
    journaliser(NIVEAU_INFO, prefixeReference() + "consigne: " + std::to_string(valeur));
    consigneRecue_ = true;
}

// The machine is reset under verrouMachine, which actualiser holds while updating it.
// reinitialiserMesures is the kind's own reset. relanceArmee and echeanceRelance are left as they
// are, so a running retry wait goes on while the next wait starts again at 10 s.
void Session::reinitialiser()
{
    {
        std::lock_guard<std::mutex> garde(verrouTextes);
        userID.clear();
    }
    ouverte = false;
    fermetureDemandee = false;
    confirmee = false;
    consigneRecue_ = false;
    chargeNotifieeEnLancement_ = false;
    chargeNotifieeLancee_ = false;
    chargeNotifieeTerminee_ = false;
    tempsStationnement = 0;
    consigne = 0;
    etapeNotifiee = ETAPE_AUCUNE;
    ouverteADistance = false;
    reprise = false;
    {
        std::lock_guard<std::recursive_mutex> garde(verrouMachine);
        machine->changer_etat(FSM_Session__MAIN__ATTENTE_OUVERTURE::instance());
    }
    reinitialiserMesures();
    serveur->reinitialiser();
    delaiRelanceArret = 0;
}

session_etape_notifiee Session::changerEtapeNotifiee(session_etape_notifiee etape)
{
    return etapeNotifiee.exchange(etape);
}

// Example: armed at 1 000 ms with a 10 s delay, the deadline is 11 000; the wait holds at 5 000
// and no longer at 11 000.
bool Session::relanceEnAttente() const
{
    return relanceArmee && maintenantMs() < echeanceRelance;
}

// An empty reference means the open session's own. An accepted stop, or one the service refuses
// (taken as already ended there), forgets the saved record and resets the session. An unreachable
// service arms a retry and keeps everything, so the same stop can be asked again after the wait.
void Session::StopEMSSession(const std::string& reference)
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    // During a retry wait the call does nothing, whichever reference it is for.
    if (relanceEnAttente())
        return;
    // Past the deadline the armed retry is used up here; an unreachable service arms it again.
    relanceArmee = false;
    const std::string ref = reference.empty() ? serveur->get_session_ref() : reference;
    journaliser(NIVEAU_INFO, "Stopping a session...");
    EMSClient& client = serveur->get_client();
    if (client.StopSession(adresseEMS, ref) == 1) {
        journaliser(NIVEAU_RETRAIT, "StopEMSSession succeeded !");
        journaliser(NIVEAU_RETRAIT, decrire());
        oublierSessionEMS(ref);
        reinitialiser();
    } else if (client.GetActionReport().status == IpcJsonBase::kStatusUnreachable) {
        armerRelanceArret();
    } else {
        journaliser(NIVEAU_RETRAIT, "StopEMSSession: session was no more active on EMS side !");
        journaliser(NIVEAU_RETRAIT, decrire());
        oublierSessionEMS(ref);
        reinitialiser();
    }
}

void Session::armerRelanceArret()
{
    // Example: the first unreachable stop makes 0 + 10 000 = 10 000 ms, a deadline 10 s from now,
    // logged as 10 seconds; the next failure makes 20 s.
    delaiRelanceArret = std::min(delaiRelanceArret + kPasRelanceArretMs, kRelanceArretMaxMs);
    echeanceRelance = maintenantMs() + delaiRelanceArret;
    relanceArmee = true;
    journaliser(NIVEAU_ERREUR, "StopEMSSession Failed ! Retrying StopEMSSession in " +
                                   std::to_string(delaiRelanceArret / 1000) + " seconds");
}

std::string Session::get_cheminSessionEMS() const
{
    // Connector 2 gives "/home/root/ems_session_2.txt"; callers map it under the station root with
    // stationPath.
    return "/home/root/ems_session_" + std::to_string(idConnecteur) + ".txt";
}

void Session::oublierSessionEMS(const std::string& reference)
{
    const std::string chemin = plateforme::stationPath(get_cheminSessionEMS());
    std::string enregistree;
    // The record is emptied only when it holds exactly this reference, so stopping an earlier
    // session never clears a newer one's record. An empty reference or an unreadable file leaves
    // it.
    if (reference.empty() || !plateforme::readFile(chemin, enregistree) || enregistree != reference)
        return;
    // Needs no new inode: a disk that refuses new files still lets the record be closed.
    if (!plateforme::emptyFileDurably(chemin))
        journaliser(NIVEAU_ERREUR, "Session EMS -> le fichier " + chemin +
                                       " ne peut pas etre vidé - ECHEC: " + std::strerror(errno));
}

// Queues the charge's reference and the recorded one, skipping empty ones and duplicates: both
// "abc" queue one stop. An unreadable file reads as empty. The stops are then tried at once.
void Session::arreterSessionsAnterieures(const std::string& referenceCharge)
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    std::string enregistree;
    plateforme::readFile(plateforme::stationPath(get_cheminSessionEMS()), enregistree);
    for (const std::string& ref : {referenceCharge, enregistree}) {
        if (!ref.empty() &&
            std::find(anterieures.begin(), anterieures.end(), ref) == anterieures.end())
            anterieures.push_back(ref);
    }
    anterieuresEnAttente = !anterieures.empty();
    arreterAnterieures();
}

void Session::arreterAnterieures()
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    // A session opened since holds the connector's place on the service, which opens one only
    // once it has dropped the one it held there: the earlier ones are gone from it.
    if (ouverte) {
        anterieures.clear();
        anterieuresEnAttente = false;
        return;
    }
    // Stops run front first. The loop also checks the wait, since StopEMSSession would return
    // untried during it. An unreachable service leaves the reference at the front for a later
    // actualiser or demarrer; any other outcome, a refusal too, removes it.
    while (!anterieures.empty() && !relanceEnAttente()) {
        StopEMSSession(anterieures.front());
        if (relanceArmee)
            break;  // the service cannot be reached: again once the wait is over
        anterieures.erase(anterieures.begin());
    }
    anterieuresEnAttente = !anterieures.empty();
}

// True only when the service answers and reports itself enabled; any failure reads as disabled and
// is logged with its status.
bool Session::GetEMSActiveState()
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    EMSStatus etat;
    EMSClient& client = serveur->get_client();
    if (client.GetEMSStatus(etat, adresseLocale) == 1)
        return etat.enabled;
    journaliser(NIVEAU_ERREUR, "GetEMSActiveState Failed ! (error: " +
                                   std::to_string(client.GetActionReport().status) + ")");
    return false;
}

bool Session::ouvrirSessionEMS(int chargeMode, int phaseId, int courantMax, int courantMin)
{
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    // Built from the stored configuration, so the endpoint sent is the server's own. The service
    // is told the shortest charge of 60 and the stay chosen at opening, or 3600 when none was.
    EVSESessionConf conf = serveur->get_configuration();
    conf.charge_mode = chargeMode;
    conf.phase_id = phaseId;
    conf.max_current = courantMax;
    conf.min_current = courantMin;
    conf.min_charging_time = kTempsChargeMin;
    conf.user_parking_time = tempsChoisi != 0 ? tempsChoisi.load() : kTempsStationnementAnnonce;
    std::string ref;
    EMSClient& client = serveur->get_client();
    if (client.StartSession(adresseEMS, ref, conf) == 1) {
        // The reference reaches the record only on acceptance; from then on, requests carrying it
        // are served.
        serveur->set_session_ref(ref);
        serveur->set_configuration(conf);
        // Kept until the service has the session's end, so that a restart can stop it. A cut
        // before the record is written leaves the session unknown here.
        const std::string chemin = plateforme::stationPath(get_cheminSessionEMS());
        // A failed write is logged and does not fail the opening.
        if (!plateforme::writeFileAtomically(chemin, ref))
            journaliser(NIVEAU_ERREUR, "Session EMS -> le fichier " + chemin +
                                           " ne peut pas etre ouvert - ECHEC: " +
                                           std::strerror(errno));
        return true;
    }
    std::cout << ("Start session Failed !\nReturn status = " +
                  std::to_string(client.GetActionReport().status) + "\n")
              << std::flush;
    return false;
}

void Session::envoyerMesures(int tension, int courant)
{
    // The values go into the server record before sending, so a status request reports them even
    // when the update fails. The update carries the accepted configuration's phase id and the
    // current reference.
    std::lock_guard<std::recursive_mutex> garde(verrouEMS);
    EVData mesure;
    mesure.ev_voltage = tension;
    mesure.ev_current = courant;
    mesure.phase_id = serveur->get_phase_id();
    serveur->set_ev_current(courant);
    serveur->set_ev_voltage(tension);
    EMSClient& client = serveur->get_client();
    if (client.UpdateSession(adresseEMS, serveur->get_session_ref(), mesure) != 1)
        std::cout << ("Update session Failed !\nReturn status = " +
                      std::to_string(client.GetActionReport().status) + "\n")
                  << std::flush;
}

Session_AC_MD3::Session_AC_MD3(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_AC(static_cast<int>(idConnecteur), adresse)
{
}

bool Session_AC_MD3::StartEMSSession()
{
    // Charge mode 2 and phase id 3, with the station's mode-3 limits, 0 when the station
    // information is not loaded.
    return ouvrirSessionEMS(2, 3, limite(&ChargePointInfos::get_MODE3_max_current),
                            limite(&ChargePointInfos::get_MODE3_min_current));
}

void Session_AC_MD3::UpdateEMSSession()
{
    // A mode-3 socket always reports the nominal 230 V.
    envoyerMesures(230, courantMesure);
}

void Session_AC_MD3::set_courantMesure(uint16_t courant)
{
    // Only a changed current sends an update.
    if (courantMesure.exchange(courant) != courant)
        UpdateEMSSession();
}

Session_AC_EF::Session_AC_EF(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_AC(static_cast<int>(idConnecteur), adresse)
{
}

bool Session_AC_EF::StartEMSSession()
{
    // Charge mode 3 with the phase id of get_phaseReseau and the EF limits.
    return ouvrirSessionEMS(3, get_phaseReseau(), limite(&ChargePointInfos::get_EF_max_current),
                            limite(&ChargePointInfos::get_EF_min_current));
}

void Session_DC_Mesures::reinitialiserMesures()
{
    // Zeroed directly, with no update sent.
    courantMesure = 0;
    tensionMesure = 0;
}

void Session_DC_Mesures::UpdateEMSSession()
{
    envoyerMesures(tensionMesure, courantMesure);
}

void Session_DC_Mesures::set_courantMesure(uint16_t courant)
{
    // Each changed value sends its own update, so a change of both sends two, the first with the
    // new current and the old voltage.
    if (courantMesure.exchange(courant) != courant)
        UpdateEMSSession();
}

void Session_DC_Mesures::set_tensionMesure(uint16_t tension)
{
    if (tensionMesure.exchange(tension) != tension)
        UpdateEMSSession();
}

Session_DC_Chademo::Session_DC_Chademo(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_DC_Mesures(static_cast<int>(idConnecteur), adresse)
{
}

bool Session_DC_Chademo::StartEMSSession()
{
    // Charge mode 0 and phase id 3, with the ChaDeMo limits.
    return ouvrirSessionEMS(0, 3, limite(&ChargePointInfos::get_ChaDeMo_max_current),
                            limite(&ChargePointInfos::get_ChaDeMo_min_current));
}

Session_DC_Combo::Session_DC_Combo(unsigned idConnecteur, AdresseEVSE adresse)
    : Session_DC_Mesures(static_cast<int>(idConnecteur), adresse)
{
}

bool Session_DC_Combo::StartEMSSession()
{
    // Charge mode 1 and phase id 3, with the CCS limits.
    return ouvrirSessionEMS(1, 3, limite(&ChargePointInfos::get_CCS_max_current),
                            limite(&ChargePointInfos::get_CCS_min_current));
}
