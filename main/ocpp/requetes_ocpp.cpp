/*
 * Builds the Heartbeat, Authorize and BootNotification requests and runs each one through
 * client().echanger. echanger takes one lambda that sends and one that reads; the read lambda
 * stores only what a successful read gives. envoyer then sets etat to termine or echec from the
 * SOAP error, and the rappel_* callbacks act on that stored answer. They ask reglage_horloge for
 * clock sets, update the charge point's PDC_Infos_OCPP (heartbeat interval, boot flags) and pick
 * the next BootNotification wait through attente_boot.
 */
#include "ocpp/requetes_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "system/clock.h"
#include "system/command_runner.h"
#include "system/station_path.h"

#include <algorithm>
#include <climits>

// Turns an empty string into nullptr, so the element is left out of the request. A non-empty
// string gives a pointer into texte, which stays valid only while texte lives unchanged.
char* champ(const std::string& texte)
{
    return texte.empty() ? nullptr : const_cast<char*>(texte.c_str());
}

// Fills the SOAP header from the message: messageId from its uuid, from with its manager's local
// URL, and to, action and chargeBoxIdentity as they are.
EnteteSoap entete(const MessageOCPP& message)
{
    EnteteSoap e;
    e.messageId = message.get_uuid();
    e.from = message.get_gestion_ocpp()->get_url_locale();
    e.to = message.get_url();
    e.action = message.get_action();
    e.chargeBoxIdentity = message.get_chargeBoxIdentity();
    return e;
}

namespace {

// Returns null when there is no model or no charge point with that identity. Every caller checks
// for this before use.
PDC_Infos_OCPP* infosPDC(const std::string& identite)
{
    SysModel* modele = get_model();
    PDC* pdc = modele != nullptr ? modele->get_PDCParIdentite(identite) : nullptr;
    return pdc != nullptr ? pdc->get_infosOCPP() : nullptr;
}

// The answers whose required elements may be missing: each is marked absent before the read,
// so that an element the central system left out is told from a value.
constexpr time_t TEMPS_ABSENT = LLONG_MIN;

class ReponseHeartbeatLue : public ns2__HeartbeatResponse {
public:
    // The base defaults are set first, then the marker. If currentTime still holds LLONG_MIN after
    // the read, the element was absent.
    void soap_default(struct soap* soap) override
    {
        ns2__HeartbeatResponse::soap_default(soap);
        currentTime = TEMPS_ABSENT;
    }
};

class ReponseBootLue : public ns2__BootNotificationResponse {
public:
    void soap_default(struct soap* soap) override
    {
        ns2__BootNotificationResponse::soap_default(soap);
        // -1 is not one of the schema's statuses. It is checked after the read, so a missing
        // status is not read as the enum's first value.
        status = static_cast<ns2__RegistrationStatus>(-1);
        currentTime = TEMPS_ABSENT;
    }
};

// Maps the absence marker to nullopt and passes any other time through.
std::optional<time_t> temps(time_t t)
{
    return t == TEMPS_ABSENT ? std::nullopt : std::optional<time_t>(t);
}

// A value of the charge point's description: "" and "a" count as not given.
std::string donne(const std::string& valeur, const std::string& defaut = {})
{
    // For example, "a" with the default "KORVALEN" gives "KORVALEN". The serial numbers have no
    // default, so they give "", which champ then leaves out of the request.
    return valeur.empty() || valeur == "a" ? defaut : valeur;
}

}  // namespace

// The window is asymmetric. With centrale = 1000, station 1060 returns true, station 940 returns
// false and station 939 returns true.
bool horloge_a_regler(time_t station, time_t centrale)
{
    return station >= centrale + 60 || station < centrale - 60;
}

// An interval given in the answer always wins. A transport failure waits 30 s. Otherwise the wait
// climbs one step from the current one: 10 to 60 to 300 and so on up to 28800, which stays at
// 28800. Any current value not in the ladder starts again at 10.
uint32_t attente_boot(uint32_t intervalActuel, uint32_t intervalReponse, bool repondu)
{
    if (intervalReponse != 0)
        return intervalReponse;
    if (!repondu)
        return 30;
    static const uint32_t echelle[][2] = {{10, 60},     {60, 300},    {300, 600},
                                          {600, 900},   {900, 1800},  {1800, 2700},
                                          {2700, 3600}, {3600, 28800}, {28800, 28800}};
    for (const auto& marche : echelle)
        if (marche[0] == intervalActuel)
            return marche[1];
    return 10;
}

// Heartbeat

MessageOCPP_Heartbeat::MessageOCPP_Heartbeat(const std::string& chargeBoxIdentity,
                                             const std::string& url, void* demandeur,
                                             GestionOCPP* gestion, bool hors_ligne_)
    : MessageOCPP(2, chargeBoxIdentity, url, 1, 0, &MessageOCPP_Heartbeat::rappel_ok,
                  &MessageOCPP_Heartbeat::rappel_echec, demandeur, gestion, "Heartbeat"),
      hors_ligne(hors_ligne_)
{
}

void MessageOCPP_Heartbeat::envoyer()
{
    // The error is cleared before each attempt, so a retry never reports the previous one's code.
    derniere_erreur = 0;
    ns2__HeartbeatRequest requete;
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat resultat = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& proxy) {
            return proxy.send_Heartbeat(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& proxy) {
            // This reader turns a missing currentTime into nullopt instead of a zero time.
            // currentTime is assigned only on SOAP_OK.
            ReponseHeartbeatLue reponse;
            const int erreur = proxy.recv_Heartbeat(reponse);
            if (erreur == SOAP_OK)
                currentTime = temps(reponse.currentTime);
            return erreur;
        },
        false);
    derniere_erreur = resultat.erreur;
    // SOAP_OK gives termine; any other error gives echec.
    etat = resultat.erreur == SOAP_OK ? termine : echec;
}

void MessageOCPP_Heartbeat::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    auto* heartbeat = static_cast<MessageOCPP_Heartbeat*>(message);
    // A Heartbeat answer without a time is logged as an error and leaves the clock alone.
    if (!heartbeat->currentTime) {
        heartbeat->tracer(NIVEAU_ERREUR, "[Heartbeat] - OK  - ->|   currentTime field missing");
        return;
    }
    const time_t t = *heartbeat->currentTime;
    const time_t maintenant = secondes_station();
    std::string suffixe;
    // A set is asked for only outside the ±60 s window. demander returns at once, and the set runs
    // on the clock worker.
    if (horloge_a_regler(maintenant, t)) {
        heartbeat->get_gestion_ocpp()->get_reglage_horloge().demander(t);
        suffixe = "(avec synchronisation - old: [" + texte_heure_locale(maintenant) + "])";
    }
    heartbeat->tracer(NIVEAU_INFO, "[Heartbeat] - OK  - " + texte_heure_locale(t) + suffixe);
}

void MessageOCPP_Heartbeat::rappel_echec(FileMessagesOCPP*, MessageOCPP* message)
{
    // This callback is registered by this class's own constructor, so the cast is always to the
    // right type.
    auto* heartbeat = static_cast<MessageOCPP_Heartbeat*>(message);
    // Offline already reported by the supervision: nothing more to say.
    if (!heartbeat->hors_ligne)
        heartbeat->tracer(NIVEAU_INFO, "[Heartbeat] - X  -");
}

// Authorize

namespace {

// Compares only the numeric values of the two enums.
constexpr bool meme_position(StatutAutorisation statut, ns2__AuthorizationStatus schema)
{
    return static_cast<int>(statut) == static_cast<int>(schema);
}

// The build fails if either enum is reordered. That keeps the plain int cast of the read status
// meaningful as a StatutAutorisation.
static_assert(meme_position(AUTORISATION_ACCEPTED, ns2__AuthorizationStatus__Accepted) &&
                  meme_position(AUTORISATION_BLOCKED, ns2__AuthorizationStatus__Blocked) &&
                  meme_position(AUTORISATION_EXPIRED, ns2__AuthorizationStatus__Expired) &&
                  meme_position(AUTORISATION_INVALID, ns2__AuthorizationStatus__Invalid) &&
                  meme_position(AUTORISATION_CONCURRENT_TX, ns2__AuthorizationStatus__ConcurrentTx),
              "StatutAutorisation follows the schema's AuthorizationStatus");

}  // namespace

MessageOCPP_Authorize::MessageOCPP_Authorize(const std::string& chargeBoxIdentity,
                                             const std::string& url,
                                             std::shared_ptr<void> demandeur,
                                             GestionOCPP* gestion, const std::string& idTag_,
                                             bool tracerCreation, RappelOCPP ok, RappelOCPP echec_)
    : MessageOCPP(1, chargeBoxIdentity, url, 1, 0, ok, echec_, demandeur.get(), gestion,
                  "Authorize"),
      demandeurPartage(std::move(demandeur)), idTag(idTag_)
{
    requete_complete = !idTag.empty();
    if (tracerCreation)
        tracer(NIVEAU_AJOUT,
               "[Authorize] - NEW -" + (idTag.empty() ? std::string() : " idTag(" + identifiantJournal(idTag) + ")"));
}

// The idTag as the log shows it: a typed code opens a charge until it expires.
std::string MessageOCPP_Authorize::texte_requete() const
{
    return "(" + identifiantJournal(idTag) + ")";
}

void MessageOCPP_Authorize::envoyer()
{
    derniere_erreur = 0;
    // The previous answer is cleared first, so a failed or status-less exchange never shows an
    // earlier status.
    reponse.reset();
    ns2__AuthorizeRequest requete;
    requete.idTag = champ(idTag);
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    // Strict read: a missing idTagInfo or status is never taken for the schema's first status
    // (Accepted). Such an answer is an answer all the same, without a status: its reader refuses.
    const ClientSoapOCPP::Resultat resultat = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& proxy) {
            return proxy.send_Authorize(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& proxy) {
            ns2__AuthorizeResponse lue;
            const int erreur = proxy.recv_Authorize(lue);
            // When idTagInfo is missing, reponse stays empty; expiryDate and parentIdTag are
            // copied only when present.
            if (erreur == SOAP_OK && lue.idTagInfo != nullptr) {
                IdTagInfo info;
                info.status = static_cast<int>(lue.idTagInfo->status);
                if (lue.idTagInfo->expiryDate != nullptr)
                    info.expiryDate = *lue.idTagInfo->expiryDate;
                if (lue.idTagInfo->parentIdTag != nullptr)
                    info.parentIdTag = std::string(lue.idTagInfo->parentIdTag);
                reponse = info;
            }
            // SOAP_OCCURS is counted as success, so the exchange ends termine with an empty
            // reponse.
            return erreur == SOAP_OCCURS ? SOAP_OK : erreur;
        },
        true);
    derniere_erreur = resultat.erreur;
    etat = resultat.erreur == SOAP_OK ? termine : echec;
}

// BootNotification

MessageOCPP_BootNotification::MessageOCPP_BootNotification(const std::string& chargeBoxIdentity,
                                                           const std::string& url,
                                                           void* demandeur, GestionOCPP* gestion,
                                                           const InfosBoot& infos)
    : MessageOCPP(0, chargeBoxIdentity, url, 0, 0, &MessageOCPP_BootNotification::rappel_ok,
                  &MessageOCPP_BootNotification::rappel_echec, demandeur, gestion,
                  "BootNotification")
{
    // Vendor and model always get a value, falling back to the defaults when the description
    // leaves them out.
    requete.chargePointVendor = donne(infos.chargePointVendor, "KORVALEN");
    requete.chargePointModel = donne(infos.chargePointModel, "UNDEFINED");
    requete.chargePointSerialNumber = donne(infos.chargePointSerialNumber);
    requete.chargeBoxSerialNumber = donne(infos.chargeBoxSerialNumber);
    requete.firmwareVersion = donne(infos.firmwareVersion);
    requete.meterType = donne(infos.meterType);
    requete.meterSerialNumber = donne(infos.meterSerialNumber);
    tracer(NIVEAU_AJOUT, "[BootNotification] - NEW - (" + chargeBoxIdentity + ")");
}

std::optional<std::string> MessageOCPP_BootNotification::interrogerSIM(const std::string& argument,
                                                                       const char* nom,
                                                                       std::chrono::milliseconds delai)
{
    plateforme::CommandOptions options;
    options.timeout = delai;
    options.captureOutput = true;
    options.mergeStderr = true;
    const plateforme::CommandResult resultat =
        plateforme::runCommand({plateforme::stationPath("/home/root/simquery"), argument}, options);
    const std::string debut = std::string("[BootNotification] ") + nom;
    using Issue = plateforme::CommandResult::Issue;
    if (resultat.issue == Issue::TimedOut || resultat.issue == Issue::FailedToStart) {
        tracer(NIVEAU_ATTENTION, debut + "acquisition impossible, outil manquant ou non fonctionnel");
        return std::nullopt;
    }
    std::string sortie = resultat.output;
    // Newlines, tabs and carriage returns are stripped, so a one-value output ends as a single
    // token. An output containing "ERR:" anywhere is refused.
    sortie.erase(std::remove_if(sortie.begin(), sortie.end(),
                                [](char c) { return c == '\n' || c == '\t' || c == '\r'; }),
                 sortie.end());
    if (sortie.empty()) {
        tracer(NIVEAU_ATTENTION, debut + "acquisition impossible, retour de l'outil vide");
        return std::nullopt;
    }
    if (sortie.find("ERR:") != std::string::npos) {
        tracer(NIVEAU_ATTENTION, debut + "acquisition impossible, l'outil a retourné " + sortie);
        return std::nullopt;
    }
    return sortie;
}

void MessageOCPP_BootNotification::acquerir_iccid_imsi(std::chrono::milliseconds delai)
{
    // The ICCID is asked for first, then the IMSI, each with its own time limit. A value not
    // acquired is stored in the charge point infos as "".
    iccid = interrogerSIM("--iccid", "ICCID: ", delai);
    if (iccid) {
        // An ICCID may come padded with F letters.
        iccid->erase(std::remove(iccid->begin(), iccid->end(), 'F'), iccid->end());
        tracer(NIVEAU_INFO, "[BootNotification] ICCID acquis: " + *iccid);
    }
    imsi = interrogerSIM("--imsi", "IMSI:  ", delai);
    if (imsi)
        tracer(NIVEAU_INFO, "[BootNotification] IMSI  acquis: " + *imsi);
    if (ChargePointInfos* infos = get_infosBorne()) {
        infos->set_iccid(iccid.value_or(std::string()), false);
        infos->set_imsi(imsi.value_or(std::string()), false);
    }
}

void MessageOCPP_BootNotification::envoyer()
{
    derniere_erreur = 0;
    // These flags describe only this attempt, and rappel_echec reads them to name the cause and
    // choose the wait.
    rejete = en_attente = incomplet = false;
    // The SIM is queried again on every attempt, before the request is built.
    acquerir_iccid_imsi();
    ns2__BootNotificationRequest envoi;
    envoi.chargePointVendor = champ(requete.chargePointVendor);
    envoi.chargePointModel = champ(requete.chargePointModel);
    envoi.chargePointSerialNumber = champ(requete.chargePointSerialNumber);
    envoi.chargeBoxSerialNumber = champ(requete.chargeBoxSerialNumber);
    envoi.firmwareVersion = champ(requete.firmwareVersion);
    envoi.meterType = champ(requete.meterType);
    envoi.meterSerialNumber = champ(requete.meterSerialNumber);
    // Present even when empty (a tool output made only of F letters).
    envoi.iccid = iccid ? const_cast<char*>(iccid->c_str()) : nullptr;
    envoi.imsi = imsi ? const_cast<char*>(imsi->c_str()) : nullptr;
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat resultat = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& proxy) {
            return proxy.send_BootNotification(adresse.c_str(), action.c_str(), &envoi);
        },
        [&](CentralSystemServiceSoapProxy& proxy) {
            // Only an answer read replaces the last one: after a failure, however far the
            // exchange went, the interval answered earlier stays the wait.
            ReponseBootLue lue;
            const int erreur = proxy.recv_BootNotification(lue);
            if (erreur == SOAP_OK) {
                // The whole answer is replaced. status stays nullopt while the marker remains.
                reponse = ReponseBoot{};
                if (lue.status != static_cast<ns2__RegistrationStatus>(-1))
                    reponse.status = static_cast<int>(lue.status);
                reponse.currentTime = temps(lue.currentTime);
                // An interval of zero or below becomes 0, for example -5 gives 0. attente_boot
                // treats 0 as "no interval given".
                reponse.interval = lue.interval > 0 ? static_cast<uint32_t>(lue.interval) : 0;
            }
            return erreur;
        },
        false);
    derniere_erreur = resultat.erreur;
    // Answered but not accepted: the next attempt is a new BootNotification, which a central
    // system that answers a MessageID it knows from its record would otherwise answer as before
    // for ever.
    if (resultat.erreur == SOAP_OK &&
        (!reponse.status || *reponse.status != ns2__RegistrationStatus__Accepted))
        renouveler_uuid();
    // A transport error sets no flag, which leads to the 30 s wait. No status sets incomplet,
    // Pending sets en_attente, and Accepted ends termine. Any other status sets rejete.
    if (resultat.erreur != SOAP_OK) {
        etat = echec;
    } else if (!reponse.status) {
        incomplet = true;
        etat = echec;
    } else if (*reponse.status == ns2__RegistrationStatus__Accepted) {
        etat = termine;
    } else if (*reponse.status == ns2__RegistrationStatus__Pending) {
        en_attente = true;
        etat = echec;
    } else {
        rejete = true;
        etat = echec;
    }
}

void MessageOCPP_BootNotification::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    auto* boot = static_cast<MessageOCPP_BootNotification*>(message);
    boot->tracer_ok();
    PDC_Infos_OCPP* infos = infosPDC(boot->get_chargeBoxIdentity());
    if (!boot->reponse.currentTime) {
        boot->tracer(NIVEAU_ERREUR, "[BootNotification] ->|   currentTime manquant");
    } else {
        const time_t t = *boot->reponse.currentTime;
        // Unlike Heartbeat, an accepted BootNotification asks for a set whatever the drift, as
        // long as currentTime came back.
        boot->get_gestion_ocpp()->get_reglage_horloge().demander(t);
        boot->tracer(NIVEAU_INFO, "[BootNotification] ->|   currentTime: " + std::to_string(t));
        boot->tracer(NIVEAU_INFO, "[BootNotification] ->|  " + texte_heure_locale(t));
    }
    if (infos == nullptr)
        return;
    // An answer without interval counts as interval 0: accepted, the previous interval kept.
    const uint32_t interval = boot->reponse.interval;
    // When the value is refused, a warning is logged. The trace below then shows the interval
    // actually kept.
    if (!infos->set_heartbeat_interval(static_cast<int>(interval)))
        journaliser(boot->get_nom(), NIVEAU_ATTENTION,
                    "[BootNotification] ->|   heartbeatInterval: valeur erronée (" +
                        std::to_string(interval) + ")");
    boot->tracer(NIVEAU_INFO, "[BootNotification] ->|   heartbeatInterval: " +
                                  std::to_string(infos->get_heartbeat_interval()));
    // Boot accepted is set and pending cleared only after a successful read with an Accepted
    // status.
    infos->set_boot_accepte(true);
    infos->set_boot_en_attente(false);
}

void MessageOCPP_BootNotification::rappel_echec(FileMessagesOCPP*, MessageOCPP* message)
{
    auto* boot = static_cast<MessageOCPP_BootNotification*>(message);
    boot->tracer(NIVEAU_INFO, "___________ERREUR BOOTNOTIFICATION______________");
    PDC_Infos_OCPP* infos = infosPDC(boot->get_chargeBoxIdentity());
    // Every failure clears the accepted flag, including a Pending answer after an earlier
    // acceptance.
    if (infos != nullptr)
        infos->set_boot_accepte(false);
    std::string cause;
    bool repondu = true;
    if (boot->rejete) {
        cause = "[BootNotification] - X  - -> REJETE PAR SERVEUR";
    } else if (boot->en_attente) {
        cause = "[BootNotification] - X  - -> SERVEUR EN ATTENTE D'INFORMATIONS";
        if (infos != nullptr)
            infos->set_boot_en_attente(true);
    } else if (boot->incomplet) {
        cause = "[BootNotification] - X  - -> REPONSE INCOMPLETE";
    } else {
        cause = "[BootNotification] - X  - -> ERREUR DANS TRANSPORT ( " +
                std::to_string(boot->get_derniere_erreur()) + " )";
        repondu = false;
    }
    // For example, a Rejected answer with interval 0 while the current interval is 10 waits 60 s.
    // The next such failure waits 300 s.
    const uint32_t attente = attente_boot(boot->get_interval(), boot->reponse.interval, repondu);
    boot->tracer(NIVEAU_INFO, cause + " / NOUVELLE ATTENTE DE " + std::to_string(attente) + " s");
    // Storing the wait as the message's interval makes the next failure climb the ladder from it.
    boot->set_interval(attente);
}
