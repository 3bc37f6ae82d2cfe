/*
 * Carries out the SMS commands, each in its own executer(), with helpers shared by several
 * commands: running a machine command, restarting the modem, stopping lane charges and checking
 * that a value is printable. Configuration commands check their values first, then save them
 * through the station information record. OCPP commands pass their arguments to the OCPP manager's
 * handlers and turn the integer each handler returns into a log text. Reboot commands only raise
 * the reset request. Every line goes through journal(), which masks URL passwords and shows
 * control characters as "?".
 */
#include "remote_management/actions_sms.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/infoscharge.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/station_path.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace {

// The tag of every line written here, commandeMachine's error lines included.
const char* const TAG = "SMS";

// Runs a machine command; a command that could not run or ended badly is logged, never fatal.
// With `capturer` its output is kept and its exit status is an answer, not a failure (pidof
// ends with 1 when no process has the name).
plateforme::CommandResult commandeMachine(const std::string& motCle,
                                          const std::vector<std::string>& argv,
                                          bool capturer = false)
{
    plateforme::CommandOptions options;
    options.captureOutput = capturer;
    options.timeout = plateforme::kMachineCommandTimeout;
    plateforme::CommandResult resultat = plateforme::runMachineCommand(argv, options);
    // Only a run that exited counts as finished: a timeout or a command that could not start is
    // logged even when its output is captured.
    const bool termine = resultat.issue == plateforme::CommandResult::Issue::Exited;
    // With capture, a non-zero exit code is part of the answer and is not logged.
    if (!termine || (!capturer && resultat.exitCode != 0)) {
        journaliser(TAG, NIVEAU_ERREUR,
                    "[ACTION][" + motCle + "] " + plateforme::describe(argv, resultat));
    }
    return resultat;
}

// "ifdown wwan0", then "kill -9" on every process named modem (pidof).
void reinitialiserModem(const std::string& motCle)
{
    commandeMachine(motCle, {"ifdown", "wwan0"});
    // Captured, so the process ids come back in the output; when no modem process exists, pidof's
    // exit code 1 is not logged as an error.
    const plateforme::CommandResult pids = commandeMachine(motCle, {"pidof", "modem"}, true);
    std::istringstream lecture(pids.output);
    std::string pid;
    // Each whitespace-separated token is one candidate: an output of "123 456" leads to "kill -9
    // 123" and then "kill -9 456".
    while (lecture >> pid) {
        // Only a numeric token of at most 10 characters reaches kill, so no other word from the
        // output becomes kill's argument.
        if (!pid.empty() && pid.size() <= 10 && estNumerique(pid))
            commandeMachine(motCle, {"kill", "-9", pid});
    }
}

// The lanes that hold a charge (from its launch, confirmed or not, a DC launch that waits for the
// power unit included, until its end phase) and whose id is the connector (every one for 999) get
// the stop reason Remote and the stop command, left for the lane's command step and for that
// charge only; true when at least one did. The stop, counted by the lane, already cancels a launch
// that waits. A charge already in its end phase keeps its own reason.
bool arreterCharges(uint32_t connecteur)
{
    bool arretee = false;
    for (VoieDeCharge* voie : listeVoies) {
        // 999 selects every lane; any other value selects only the lane whose id equals it.
        if (connecteur != 999 && voie->get_id() != connecteur)
            continue;
        // The call comes before the ||, so it runs on every selected lane even after one has
        // returned true: with 999 and three lanes where the second returns true, all three are
        // still asked to stop.
        arretee = voie->demanderArretDiffere(RAISON_REMOTE) || arretee;
    }
    return arretee;
}

// True for the empty string. Only bytes below 0x20 and 0x7f are refused, so bytes from 0x80 up
// (UTF-8 letters) pass.
bool estImprimable(const std::string& texte)
{
    for (const unsigned char c : texte)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

ActionSMS::~ActionSMS() = default;

// The base command does nothing and reports that it was not done.
bool ActionSMS::executer()
{
    return false;
}

std::string ActionSMS::prefixe(const std::string& motCle)
{
    return "[ACTION][" + motCle + "] ";
}

void ActionSMS::journal(const std::string& motCle, const std::string& details, int niveau)
{
    // The details come from an SMS: a control character is shown as "?", and a URL's password
    // as "***" wherever it stands.
    journaliser(TAG, niveau, prefixe(motCle) + texteAffichable(masquer_mot_de_passe_url(details)));
}

bool ASMS_Test::executer()
{
    journal("TEST", " - OK -");
    return true;
}

// ---- SETAPNLOGINPASS ---------------------------------------------------------------------------

ASMS_Config_APN_LOGIN_PASSWORD::ASMS_Config_APN_LOGIN_PASSWORD(std::string apn_,
                                                               std::string login_,
                                                               std::string password_)
    : apn(std::move(apn_)), login(std::move(login_)), password(std::move(password_))
{
}

bool ASMS_Config_APN_LOGIN_PASSWORD::executer()
{
    const std::string motCle = "SETAPNLOGINPASS";
    // With no value there is nothing to pass to the script, so nothing runs, not even the modem
    // restart.
    if (apn.empty() && login.empty() && password.empty()) {
        journal(motCle, " - pas d'arguments renseignés, arret");
        return false;
    }
    // References to the three members, so the check loop copies no string.
    const struct {
        const char* nom;
        const std::string& valeur;
    } valeurs[] = {{"APN", apn}, {"LOGIN", login}, {"PASS", password}};
    for (const auto& v : valeurs) {
        // The length is counted in bytes, so a multi-byte character uses more than one of the 63
        // allowed.
        if (v.valeur.size() > LONGUEUR_MAX || !estImprimable(v.valeur)) {
            journal(motCle, std::string(" - ") + v.nom +
                                " refusé (au plus " + std::to_string(LONGUEUR_MAX) +
                                " caractères imprimables), arret",
                    NIVEAU_ERREUR);
            return false;
        }
        // The script would take such a value for one of its options.
        if (!v.valeur.empty() && v.valeur.front() == '-') {
            journal(motCle, std::string(" - ") + v.nom + " refusé (commence par \"-\"), arret",
                    NIVEAU_ERREUR);
            return false;
        }
    }
    // A line with the prefix alone, before the lines that list the given values.
    journal(motCle, "");
    // "-w" always comes first; each given value then adds its option pair in the order APN, login,
    // password.
    std::vector<std::string> argv{plateforme::stationPath("/home/root/connectivity.sh"), "-w"};
    if (!apn.empty()) {
        journal(motCle, " APN: " + apn);
        argv.insert(argv.end(), {"--apn", apn});
    }
    if (!login.empty()) {
        // The login is logged only as "***", the same as the password.
        journal(motCle, " LOGIN: ***");
        argv.insert(argv.end(), {"--login", login});
    }
    if (!password.empty()) {
        journal(motCle, " PASS: ***");
        argv.insert(argv.end(), {"--password", password});
    }
    plateforme::CommandOptions options;
    options.workingDirectory = plateforme::stationPath("/home/root");
    options.timeout = std::chrono::seconds(60);
    const plateforme::CommandResult resultat = plateforme::runCommand(argv, options);
    // A failed script is logged, but the modem restart below still runs. The result is the
    // script's alone.
    if (!resultat.succeeded())
        journal(motCle, "connectivity.sh : " + plateforme::describe(resultat), NIVEAU_ERREUR);
    reinitialiserModem(motCle);
    return resultat.succeeded();
}

// ---- configuration ----------------------------------------------------------------------------

ASMS_Config_OCPP_ID::ASMS_Config_OCPP_ID(ChargePointInfos* infos_, std::string identite_)
    : ActionSMS_Config(infos_), identite(std::move(identite_))
{
}

bool ASMS_Config_OCPP_ID::executer()
{
    journal("SETOCPPID", "nouvel ID: " + identite);
    // The identity names the station to the central system and in its files: letters, digits
    // and "-_.:" only, never a path or markup.
    const bool valide = identite.size() <= ASMS_Config_APN_LOGIN_PASSWORD::LONGUEUR_MAX &&
                        identite != "." && identite != ".." &&
                        std::all_of(identite.begin(), identite.end(), [](char c) {
                            // The cast keeps isalnum defined for chars with a negative value.
                            return std::isalnum(static_cast<unsigned char>(c)) ||
                                   std::string_view("-_.:").find(c) != std::string_view::npos;
                        });
    if (!valide) {
        journal("SETOCPPID", "-> refusé (lettres, chiffres et \"-_.:\" seulement)", NIVEAU_ERREUR);
        return false;
    }
    // A missing record and a failed save both end as "not saved" and false.
    if (infos == nullptr || !infos->set_identity(identite, true)) {
        journal("SETOCPPID", "-> non sauvegardé", NIVEAU_ERREUR);
        return false;
    }
    return true;
}

ASMS_Config_OCPP_Url::ASMS_Config_OCPP_Url(ChargePointInfos* infos_, std::string url_)
    : ActionSMS_Config(infos_), url(std::move(url_))
{
}

bool ASMS_Config_OCPP_Url::executer()
{
    // journal() masks any password in the URL before this line is written.
    journal("SETOCPPURL", "nouvelle URL: " + url);
    if (infos == nullptr || !infos->set_url_OCPP(url, true)) {
        journal("SETOCPPURL", "-> non sauvegardé", NIVEAU_ERREUR);
        return false;
    }
    return true;
}

ASMS_Config_System_DateTime::ASMS_Config_System_DateTime(ChargePointInfos* infos_, int32_t date_)
    : ActionSMS_Config(infos_), date(date_)
{
}

bool ASMS_Config_System_DateTime::executer()
{
    const std::string motCle = "SETDT";
    // The time is shown in the station's local zone with its offset, though it is given in seconds
    // since 1970.
    journal(motCle, "Réglage date/heure système:" +
                        formaterDateLocale(static_cast<long>(date), "%d/%m/%Y %H:%M:%S(%z)"));
    const bool regle =
        plateforme::reglerHorloge(std::chrono::system_clock::from_time_t(static_cast<time_t>(date)));
    // A failed clock setting is logged, but the hardware clock commands still run.
    if (!regle)
        journal(motCle, "-> horloge système non réglée", NIVEAU_ERREUR);
    // Both hwclock commands run whatever the outcome above, and their failures are only logged.
    // The result reflects the system clock alone.
    commandeMachine(motCle, {"hwclock", "-l"});
    commandeMachine(motCle, {"hwclock", "-w"});
    return regle;
}

// ---- reboots, reservations ---------------------------------------------------------------------

bool ActionSMS_Divers::demanderReset(const std::string& motCle, int type)
{
    // The line with the prefix alone, then the type, then the raised flag. The request cannot
    // fail, so the result is always true.
    journal(motCle, "");
    set_typeReset(type);
    set_resetDemande(true);
    return true;
}

bool ASMS_Reboot_Soft::executer()
{
    return demanderReset("SOFTRESET", 1);
}

bool ASMS_Reboot_Hard::executer()
{
    return demanderReset("HARDRESET", 2);
}

bool ASMS_Reservation_AnnulerToutes::executer()
{
    journal("CANCELALLRESERVATIONS", "");
    Model* modele = get_model();
    // The only failure: no model to cancel the reservations on.
    if (modele == nullptr)
        return false;
    modele->annulerToutesReservations();
    return true;
}

// ---- OCPP family ------------------------------------------------------------------------------

ASMS_Charge_Stop::ASMS_Charge_Stop(GestionOCPP* ocpp_, uint32_t connecteur_)
    : ActionSMS_OCPP(ocpp_), connecteur(connecteur_)
{
}

bool ASMS_Charge_Stop::executer()
{
    journal("STOPCHARGE", "connectorId(" + std::to_string(connecteur) + ")");
    return arreterCharges(connecteur);
}

bool ASMS_Transaction_ArreterToutes::executer()
{
    journal("STOPALLTRANSACTIONS", "");
    // 999 is the value arreterCharges reads as every lane.
    return arreterCharges(999);
}

bool ASMS_DemandeDeConnexion::executer()
{
    journal("DIS/RECONNECTION", "");
    reinitialiserModem("DIS/RECONNECTION");
    // True even when ifdown, pidof or kill failed: those failures are only logged.
    return true;
}

bool ASMS_ClearCache::executer()
{
    const std::string motCle = "CLEARCACHE";
    journal(motCle, "");
    Model* modele = get_model();
    // Without the model or the OCPP manager nothing is cleared and the result is false.
    if (modele == nullptr || ocpp == nullptr)
        return false;
    // Every charge point by its own identity: none is looked up by an empty one.
    bool effacees = true;
    // A failure does not stop the loop, so every charge point gets its attempt. The result is true
    // only when all succeeded, and it is true when the model has none.
    for (PDC* pdc : modele->get_PDCs()) {
        const std::string identite = pdc->get_infosOCPP()->get_identity();
        if (!ocpp->traiter_ClearCache(identite)) {
            journal(motCle, "PDC " + identite + " -> liste non effacée", NIVEAU_ERREUR);
            effacees = false;
        }
    }
    return effacees;
}

ASMS_ReserveNow::ASMS_ReserveNow(GestionOCPP* ocpp_, int32_t duree_, std::string idTag_,
                                 int32_t reservation_, int32_t connecteur_)
    : ActionSMS_OCPP(ocpp_),
      duree(duree_),
      idTag(std::move(idTag_)),
      reservation(reservation_),
      connecteur(connecteur_)
{
}

bool ASMS_ReserveNow::executer()
{
    const std::string motCle = "RESERVENOW";
    journal(motCle, "id(" + std::to_string(reservation) + ") connectorId(" +
                        std::to_string(connecteur) + ") idTag(" + idTag + ") duree(" +
                        std::to_string(duree) + ")");
    // 3 is the index of "-> Rejected", so a negative connector or a missing OCPP manager logs
    // Rejected and returns false.
    int resultat = 3;
    if (connecteur < 0) {
        journal(motCle, "connectorId incorrect", NIVEAU_ERREUR);
    } else if (ocpp != nullptr) {
        // The expiry is the wall-clock time plus the duration: at 1,000,000 s with a duration of
        // 3600, it is 1,003,600.
        const long expiration =
            static_cast<long>(std::chrono::system_clock::to_time_t(plateforme::horloge().wall())) +
            duree;
        // The cast to unsigned is only reached once the connector is known not to be negative.
        resultat = ocpp->traiter_ReserveNow(TAG, prefixe(motCle), static_cast<unsigned>(connecteur),
                                            expiration, idTag, "", reservation);
    }
    static const char* const textes[] = {"-> Accepted", "-> Faulted", "-> Occupied", "-> Rejected",
                                         "-> Unavailable"};
    // Results 0 to 4 pick their text; any other value is logged as Rejected. Only 0 (Accepted)
    // returns true.
    journal(motCle, resultat >= 0 && resultat <= 4 ? textes[resultat] : "-> Rejected");
    return resultat == 0;
}

ASMS_Transaction_Start::ASMS_Transaction_Start(GestionOCPP* ocpp_, uint32_t connecteur_,
                                               std::string idTag_)
    : ActionSMS_OCPP(ocpp_), connecteur(connecteur_), idTag(std::move(idTag_))
{
}

bool ASMS_Transaction_Start::executer()
{
    const std::string motCle = "STARTTRANSACTION";
    journal(motCle, "id(" + idTag + ") connectorId(" + std::to_string(connecteur) + ")");
    // Without an OCPP manager the start counts as refused.
    const bool accepte =
        ocpp != nullptr && ocpp->traiter_RemoteStartTransaction(TAG, prefixe(motCle), connecteur, idTag);
    if (!accepte)
        journal(motCle, "-> Rejected", NIVEAU_ERREUR);
    return accepte;
}

ASMS_ChangeAvailability::ASMS_ChangeAvailability(GestionOCPP* ocpp_, uint32_t connecteur_,
                                                 uint32_t disponibilite_)
    : ActionSMS_OCPP(ocpp_), connecteur(connecteur_), disponibilite(disponibilite_)
{
}

bool ASMS_ChangeAvailability::executer()
{
    const std::string motCle = "CHANGEAVAILABILITY";
    // Any non-zero availability means Operative, passed to the handler as 0; Inoperative is passed
    // as 1.
    const bool operative = disponibilite != 0;
    journal(motCle, "connectorId(" + std::to_string(connecteur) + ") type(" +
                        (operative ? "Operative" : "Inoperative") + ")");
    // A missing OCPP manager gives 1, the value logged as Rejected.
    const int resultat = ocpp != nullptr ? ocpp->traiter_ChangeAvailability(
                                               TAG, prefixe(motCle), connecteur, operative ? 0 : 1)
                                         : 1;
    // 1 is Rejected, 0 Accepted, any other value Scheduled. Only Rejected returns false.
    if (resultat == 1)
        journal(motCle, "-> Rejected", NIVEAU_ERREUR);
    else
        journal(motCle, resultat == 0 ? "-> Accepted" : "-> Scheduled");
    return resultat != 1;
}

ASMS_Transaction_Stop::ASMS_Transaction_Stop(GestionOCPP* ocpp_, uint32_t transaction_)
    : ActionSMS_OCPP(ocpp_), transaction(transaction_)
{
}

bool ASMS_Transaction_Stop::executer()
{
    const std::string motCle = "STOPTRANSACTION";
    journal(motCle, "transactionId(" + std::to_string(transaction) + ")");
    if (ocpp == nullptr)
        return false;
    // The transaction is looked for on every lane: the charge point is the one of the lane that
    // carries it (0, which names none, when no lane does: the stop is then logged as not found).
    const auto id = static_cast<int32_t>(transaction);
    unsigned pdc = 0;
    for (VoieDeCharge* voie : listeVoies)
        if (id != 0 && voie->get_infosTransaction()->get_transactionId() == id)
            pdc = voie->get_id() / 10 * 10;
    return ocpp->traiter_RemoteStopTransaction(TAG, prefixe(motCle), id, pdc);
}
