/*
 * Implements the OCPP requests that can be saved and read back: StatusNotification,
 * StartTransaction, StopTransaction, MeterValues, DataTransfer, and the diagnostics and firmware
 * status notifications. Each kind keeps its fields as plain values, with statuses, error codes and
 * reasons held as positions in the name tables below. It writes those fields under a "req" element
 * in sauvegarder_champs and rebuilds itself from that element in relire. envoyer fills the
 * generated request, hands a send lambda and a receive lambda to client().echanger, and passes the
 * result to conclure. The rappel_ok callbacks handed to the base log the outcome; the Start and
 * Stop callbacks also pass transaction ids and idTagInfo on to GestionOCPP, the lanes, the save
 * and the white list.
 */
#include "ocpp/requetes_persistantes_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "ihm/config_ihm.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

using tinyxml2::XMLElement;

namespace {

// Gives the name at position code. For example, STATUTS_BORNE with code 2 gives "Charging", and
// code 9 or more gives none, because the table has 9 entries.
template <size_t N>
std::optional<std::string> nom_dans(const std::array<const char*, N>& noms, unsigned code)
{
    return code < N ? std::optional<std::string>(noms[code]) : std::nullopt;
}

// The reverse of nom_dans: a linear search with an exact, case-sensitive match that returns the
// first position found. For example, "Faulted" gives 7, and "faulted" or an unknown name gives
// none.
template <size_t N>
std::optional<unsigned> code_dans(const std::array<const char*, N>& noms, const std::string& nom)
{
    const auto it = std::find_if(noms.begin(), noms.end(), [&](const char* n) { return nom == n; });
    return it != noms.end() ? std::optional<unsigned>(static_cast<unsigned>(it - noms.begin()))
                            : std::nullopt;
}

// The position in each table is the code that envoyer casts straight to the generated enum. The
// order must therefore follow that enum, or the logged name would differ from what is sent.
const std::array<const char*, 9> STATUTS_BORNE = {
    "Available", "Preparing", "Charging", "SuspendedEV", "SuspendedEVSE",
    "Finishing", "Reserved",  "Faulted",  "Unavailable"};
const std::array<const char*, 16> CODES_ERREUR = {
    "ConnectorLockFailure", "EVCommunicationError", "GroundFailure",      "HighTemperature",
    "InternalError",        "LocalListConflict",    "NoError",            "OtherError",
    "OverCurrentFailure",   "OverVoltage",          "PowerMeterFailure",  "PowerSwitchFailure",
    "ReaderFailure",        "ResetFailure",         "UnderVoltage",       "WeakSignal"};
// Stop reasons; relire falls back to RAISON_OTHER when a saved reason cannot be read.
const std::array<const char*, 11> RAISONS = {
    "EmergencyStop", "EVDisconnected", "HardReset", "Local",         "Other",        "PowerLoss",
    "Reboot",        "Remote",         "SoftReset", "UnlockCommand", "DeAuthorized"};
const std::array<const char*, 4> STATUTS_DIAGNOSTIC = {"Idle", "Uploaded", "UploadFailed",
                                                       "Uploading"};
const std::array<const char*, 7> STATUTS_FIRMWARE = {
    "Downloaded", "DownloadFailed", "Downloading", "Idle", "InstallationFailed", "Installed",
    "Installing"};

// Log text for a code outside its table.
std::string nom_ou_inconnu(const std::optional<std::string>& nom)
{
    return nom.value_or("inconnu");
}

// The raw seconds, then the same instant as local time, so the log shows both the stored value and
// a readable time.
std::string texte_temps(long t)
{
    return std::to_string(t) + " -> " + texte_heure_locale(static_cast<time_t>(t));
}

// Saved fields.
void ajouter(XMLElement& parent, const char* nom, const std::string& texte)
{
    // Each call adds a new child, even when one with that name already exists.
    parent.InsertNewChildElement(nom)->SetText(texte.c_str());
}

// Numbers are saved as decimal text, so a negative value keeps its sign and lire_nombre reads it
// back.
void ajouter(XMLElement& parent, const char* nom, long long nombre)
{
    ajouter(parent, nom, std::to_string(nombre));
}

// A number of "req": leading blanks skipped, read up to the first character that is not part of
// it, 0 when the text does not begin with a number; none when the element is missing or empty.
std::optional<long long> lire_nombre(const XMLElement& req, const char* nom)
{
    const XMLElement* e = req.FirstChildElement(nom);
    if (e == nullptr || e->GetText() == nullptr || *e->GetText() == '\0')
        return std::nullopt;
    // strtoll clamps values out of range to the long long limits; callers then narrow the result
    // to int or long.
    return std::strtoll(e->GetText(), nullptr, 10);
}

// A missing element and an empty one both give "", so callers cannot tell them apart.
std::string lire_texte(const XMLElement& req, const char* nom)
{
    const XMLElement* e = req.FirstChildElement(nom);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : std::string();
}

// Copies a received idTagInfo into a record that outlives the gSOAP answer. The status is kept as
// its enum position, and the expiry date and parent id are set only when the answer carried them.
std::optional<IdTagInfo> lire_idTagInfo(const ns2__IdTagInfo* lu)
{
    if (lu == nullptr)
        return std::nullopt;
    IdTagInfo info;
    info.status = static_cast<int>(lu->status);
    if (lu->expiryDate != nullptr)
        info.expiryDate = *lu->expiryDate;
    if (lu->parentIdTag != nullptr)
        info.parentIdTag = std::string(lu->parentIdTag);
    return info;
}

// Logs the generated enum's name for 0 to 4 and the bare number for any other value, so 7 is
// logged as "7".
std::string nom_statut_autorisation(int status)
{
    static const std::array<const char*, 5> noms = {
        "ns2__AuthorizationStatus__Accepted", "ns2__AuthorizationStatus__Blocked",
        "ns2__AuthorizationStatus__Expired", "ns2__AuthorizationStatus__Invalid",
        "ns2__AuthorizationStatus__ConcurrentTx"};
    return status >= 0 && status < 5 ? noms[static_cast<size_t>(status)] : std::to_string(status);
}

// The white list after a StartTransaction or StopTransaction answer: a refusal removes the
// idTag, an acceptance caches it unless it is a one-time code, a special identifier, or the
// cache is disabled.
void tenir_liste_blanche(const MessageOCPP& message, const std::string& type,
                         const std::string& idTagRequete, const std::optional<IdTagInfo>& info)
{
    // An empty idTag is logged as an error, but the list is still updated with it.
    std::string idTag = idTagRequete;
    if (idTag.empty())
        message.tracer(NIVEAU_ERREUR, "[" + type + "] -> ID manquant en requete");
    // Every line starts with the request type and the idTag as identifiantJournal renders it;
    // texte supplies the closing parenthesis.
    auto ligne = [&](const std::string& texte, int niveau = NIVEAU_INFO) {
        message.tracer(niveau, "[" + type + "] (" + identifiantJournal(idTag) + texte);
    };
    // With no idTagInfo there is no status to act on, so the white list is left as it is.
    if (!info) {
        ligne(") idTagInfo manquant", NIVEAU_ERREUR);
        return;
    }
    ligne(") reçu: status = " + nom_statut_autorisation(info->status));
    if (info->expiryDate)
        ligne(") reçu: expiryDate: " + texte_heure_locale(*info->expiryDate));
    else
        ligne(") Champs null: expiryDate ", NIVEAU_ERREUR);
    if (info->parentIdTag)
        ligne(") reçu: parentIdTag: " + parentJournal(*info->parentIdTag));
    else
        ligne(") Champs null: parentIdTag ", NIVEAU_ERREUR);

    // Each link can be missing: no GestionOCPP gives no list and no configuration, and no model or
    // unknown identity gives point number -1.
    GestionOCPP* gestion = message.get_gestion_ocpp();
    ListeUtilisateurs* liste = gestion != nullptr ? gestion->get_liste_utilisateurs() : nullptr;
    SysModel* modele = get_model();
    const PDC* pdc =
        modele != nullptr ? modele->get_PDCParIdentite(message.get_chargeBoxIdentity()) : nullptr;
    const int numero = pdc != nullptr ? static_cast<int>(pdc->get_id()) : -1;
    // Without a configuration the cache counts as disabled, so an acceptance is not cached.
    const ChargePointInfos* infos = gestion != nullptr ? gestion->get_configuration() : nullptr;
    // Only AUTORISATION_ACCEPTED counts as an acceptance. A missing parent id is passed as "", and
    // the list's own messages go through the same log prefix.
    liste_utilisateurs_tenir_blanche(liste, numero, idTag, info->status == AUTORISATION_ACCEPTED,
                                     info->parentIdTag.value_or(std::string()), info->expiryDate,
                                     infos != nullptr && infos->get_AuthorizationCacheEnabled(),
                                     [&](const std::string& texte) { ligne(texte); });
}

}  // namespace

// The operator's DataTransfer vendorId: the one set in the display configuration, or ConfigIHM's
// default when there is no configuration.
std::string vendorId_operateur()
{
    const ConfigIHM* config = get_configIHM();
    return config != nullptr ? config->get_vendorIdRapportsCarte()
                             : ConfigIHM::VENDOR_ID_RAPPORTS_CARTE;
}

// Public converters between codes and OCPP names, all reading the tables above.
std::optional<std::string> nom_statut_borne(unsigned code) { return nom_dans(STATUTS_BORNE, code); }
std::optional<std::string> nom_code_erreur(unsigned code) { return nom_dans(CODES_ERREUR, code); }
std::optional<std::string> nom_raison_arret(unsigned code) { return nom_dans(RAISONS, code); }
std::optional<std::string> nom_statut_diagnostic(unsigned code)
{
    return nom_dans(STATUTS_DIAGNOSTIC, code);
}
std::optional<std::string> nom_statut_firmware(unsigned code)
{
    return nom_dans(STATUTS_FIRMWARE, code);
}
std::optional<unsigned> code_statut_borne(const std::string& nom)
{
    return code_dans(STATUTS_BORNE, nom);
}
std::optional<unsigned> code_erreur_borne(const std::string& nom)
{
    return code_dans(CODES_ERREUR, nom);
}

// Common

void MessagePersistantOCPP::conclure(int erreur, bool parti)
{
    // deja_parti is sticky: once an attempt has left, it stays true for every later attempt. For
    // example, a failed attempt that left and then a failed one that did not both end in echec,
    // while echec_immediat needs every attempt so far to have failed before leaving. SOAP_OK
    // always gives termine.
    deja_parti = deja_parti || parti;
    derniere_erreur = erreur;
    etat = erreur == SOAP_OK ? termine : deja_parti ? echec : echec_immediat;
}

// The creation line, at NIVEAU_AJOUT, prefixed with the request type.
void MessagePersistantOCPP::tracer_creation(const std::string& texte) const
{
    tracer(NIVEAU_AJOUT, "[" + get_type() + "] - NEW -" + texte);
}

// StatusNotification

MessageOCPP_StatusNotification::MessageOCPP_StatusNotification(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, int connectorId_, unsigned status_, unsigned errorCode_,
    const std::string& info_, long timestamp_, const std::string& vendorId_,
    const std::string& vendorErrorCode_, bool tracer)
    : MessagePersistantOCPP(2, chargeBoxIdentity, url, 0, 0,
                            &MessageOCPP_StatusNotification::rappel_ok, nullptr, demandeur,
                            gestion, "StatusNotification"),
      connectorId(connectorId_), status(status_), errorCode(errorCode_), info(info_),
      timestamp(timestamp_), vendorId(vendorId_),
      vendorErrorCode(vendorErrorCode_ == "null" || vendorErrorCode_ == "NULL" ? std::string()
                                                                                : vendorErrorCode_)
{
    // The request counts as complete only when both codes have a name. A status of 9, for example,
    // leaves it incomplete.
    requete_complete = nom_statut_borne(status) && nom_code_erreur(errorCode);
    if (tracer)
        tracer_creation(" " + texte_requete());
}

// Optional parts appear only when set: a timestamp of 0 and empty texts mean not given. The "null"
// and "NULL" vendor codes were already emptied by the constructor.
std::string MessageOCPP_StatusNotification::texte_requete() const
{
    std::string texte = "conID(" + std::to_string(connectorId) + ") status(" +
                        nom_ou_inconnu(nom_statut_borne(status)) + ") errorCode(" +
                        nom_ou_inconnu(nom_code_erreur(errorCode)) + ")";
    if (!info.empty())
        texte += " infos(" + info + ")";
    if (timestamp != 0)
        texte += " timestamp(" + texte_temps(timestamp) + ")";
    if (!vendorId.empty())
        texte += " vendorID(" + vendorId + ")";
    if (!vendorErrorCode.empty())
        texte += " vendorCode(" + vendorErrorCode + ")";
    return texte;
}

// Saves the codes, not their names, with the same optional rules as texte_requete, so relire
// rebuilds the same request.
void MessageOCPP_StatusNotification::sauvegarder_champs(XMLElement& element) const
{
    XMLElement& req = *element.InsertNewChildElement("req");
    ajouter(req, "connectorId", connectorId);
    ajouter(req, "status", status);
    ajouter(req, "errorCode", errorCode);
    if (!info.empty())
        ajouter(req, "info", info);
    if (timestamp != 0)
        ajouter(req, "timestamp", timestamp);
    if (!vendorId.empty())
        ajouter(req, "vendorId", vendorId);
    if (!vendorErrorCode.empty())
        ajouter(req, "vendorErrorCode", vendorErrorCode);
}

// Returns null when connectorId, status or errorCode is missing. The rebuilt request has no
// requester and no GestionOCPP, and it logs no creation line.
std::unique_ptr<MessageOCPP> MessageOCPP_StatusNotification::relire(const std::string& identite,
                                                                     const std::string& url,
                                                                     const XMLElement& req)
{
    const auto connecteur = lire_nombre(req, "connectorId");
    const auto statut = lire_nombre(req, "status");
    const auto code = lire_nombre(req, "errorCode");
    if (!connecteur || !statut || !code)
        return nullptr;
    return std::make_unique<MessageOCPP_StatusNotification>(
        identite, url, nullptr, nullptr, static_cast<int>(*connecteur),
        static_cast<unsigned>(*statut), static_cast<unsigned>(*code), lire_texte(req, "info"),
        static_cast<long>(lire_nombre(req, "timestamp").value_or(0)), lire_texte(req, "vendorId"),
        lire_texte(req, "vendorErrorCode"), false);
}

// champ turns each empty text into an absent field. t is a local variable whose address stays in
// requete until echanger returns.
void MessageOCPP_StatusNotification::envoyer()
{
    ns2__StatusNotificationRequest requete;
    requete.connectorId = connectorId;
    requete.status = static_cast<ns2__ChargePointStatus>(status);
    requete.errorCode = static_cast<ns2__ChargePointErrorCode>(errorCode);
    requete.info = champ(info);
    time_t t = static_cast<time_t>(timestamp);
    requete.timestamp = timestamp != 0 ? &t : nullptr;
    requete.vendorId = champ(vendorId);
    requete.vendorErrorCode = champ(vendorErrorCode);
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_StatusNotification(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            // The answer has no field this request uses; it is read only so the exchange
            // completes.
            ns2__StatusNotificationResponse lue;
            return p.recv_StatusNotification(lue);
        },
        false);
    conclure(r.erreur, r.parti);
}

// Success is only logged.
void MessageOCPP_StatusNotification::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    message->tracer_ok();
}

// StartTransaction

MessageOCPP_StartTransaction::MessageOCPP_StartTransaction(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, int connectorId_, const std::string& idTag_, long timestamp_,
    int meterStart_, int reservationId_, bool tracer)
    : MessagePersistantOCPP(2, chargeBoxIdentity, url, 0, 0,
                            &MessageOCPP_StartTransaction::rappel_ok, nullptr, demandeur, gestion,
                            "StartTransaction"),
      connectorId(connectorId_), idTag(idTag_), timestamp(timestamp_), meterStart(meterStart_),
      reservationId(reservationId_)
{
    // The request is complete only with an idTag and a nonzero timestamp; the meter start may be
    // 0.
    requete_complete = !idTag.empty() && timestamp != 0;
    if (!tracer)
        return;
    std::string texte = " conID(" + std::to_string(connectorId) + ")";
    if (!idTag.empty())
        texte += " idTag(" + identifiantJournal(idTag) + ")";
    if (timestamp != 0)
        texte += " timestamp(" + texte_temps(timestamp) + ")";
    texte += " meterStart(" + std::to_string(meterStart) + ")";
    if (reservationId != 0)
        texte += " reservationId(" + std::to_string(reservationId) + ")";
    tracer_creation(texte);
}

// The timestamp is saved even when it is 0; a reservationId of 0 is not saved and relire reads it
// back as 0.
void MessageOCPP_StartTransaction::sauvegarder_champs(XMLElement& element) const
{
    XMLElement& req = *element.InsertNewChildElement("req");
    ajouter(req, "connectorId", connectorId);
    if (!idTag.empty())
        ajouter(req, "idTag", idTag);
    ajouter(req, "timestamp", timestamp);
    ajouter(req, "meterStart", meterStart);
    if (reservationId != 0)
        ajouter(req, "reservationId", reservationId);
}

// Returns null when connectorId, timestamp or meterStart is missing, or when the idTag is empty.
std::unique_ptr<MessageOCPP> MessageOCPP_StartTransaction::relire(const std::string& identite,
                                                                   const std::string& url,
                                                                   const XMLElement& req)
{
    const auto connecteur = lire_nombre(req, "connectorId");
    const std::string idTag = lire_texte(req, "idTag");
    const auto temps = lire_nombre(req, "timestamp");
    const auto debut = lire_nombre(req, "meterStart");
    if (!connecteur || idTag.empty() || !temps || !debut)
        return nullptr;
    return std::make_unique<MessageOCPP_StartTransaction>(
        identite, url, nullptr, nullptr, static_cast<int>(*connecteur), idTag,
        static_cast<long>(*temps), static_cast<int>(*debut),
        static_cast<int>(lire_nombre(req, "reservationId").value_or(0)), false);
}

// Called at each read of the answer, so it keeps only the last attempt's values.
void MessageOCPP_StartTransaction::set_reponse(std::optional<int> transactionId,
                                               std::optional<IdTagInfo> info)
{
    transactionIdRecu = transactionId;
    idTagInfo = std::move(info);
}

void MessageOCPP_StartTransaction::envoyer()
{
    ns2__StartTransactionRequest requete;
    requete.connectorId = connectorId;
    requete.idTag = champ(idTag);
    requete.timestamp = static_cast<time_t>(timestamp);
    requete.meterStart = meterStart;
    int reservation = reservationId;
    // A reservationId of 0 is sent as an absent field.
    requete.reservationId = reservationId != 0 ? &reservation : nullptr;
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    // Strict read: a missing transactionId or status is never taken for a value.
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_StartTransaction(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__StartTransactionResponse lue;
            const int erreur = p.recv_StartTransaction(lue);
            // SOAP_OCCURS, gSOAP's code for a required element that is missing, records both
            // values as absent and still counts as a successful exchange. Any other error leaves
            // the answer from an earlier attempt in place.
            if (erreur == SOAP_OK)
                set_reponse(lue.transactionId, lire_idTagInfo(lue.idTagInfo));
            else if (erreur == SOAP_OCCURS)
                set_reponse(std::nullopt, std::nullopt);
            return erreur == SOAP_OCCURS ? SOAP_OK : erreur;
        },
        true);
    conclure(r.erreur, r.parti);
}

void MessageOCPP_StartTransaction::rappel_ok(FileMessagesOCPP* file, MessageOCPP* message)
{
    // The cast holds because this callback is given only to StartTransaction requests.
    auto* start = static_cast<MessageOCPP_StartTransaction*>(message);
    start->tracer_ok();
    // The received id goes to GestionOCPP for this connector, then to each lane with the request's
    // uuid, then to the save when the queue has one.
    if (const std::optional<int> id = start->transactionIdRecu) {
        start->tracer(NIVEAU_INFO, "[StartTransaction] -> transactionId: " + std::to_string(*id));
        if (GestionOCPP* gestion = start->get_gestion_ocpp())
            gestion->set_transactionId_connecteur(start->get_chargeBoxIdentity(),
                                                  start->connectorId, *id);
        // The lanes exist before the link starts and never change afterwards.
        for (VoieDeCharge* voie : listeVoies)
            voie->get_infosTransaction()->poserTransactionIdDuStart(start->get_uuid(), *id);
        if (file != nullptr && file->get_sauvegarde() != nullptr)
            file->get_sauvegarde()->renseigner_transactionId(*start, *id);
    } else {
        // With no transactionId, nothing is recorded anywhere, but the white list is still updated
        // below.
        start->tracer(NIVEAU_ERREUR, "[StartTransaction] -> transactionId manquant");
    }
    tenir_liste_blanche(*start, "StartTransaction", start->idTag, start->idTagInfo);
}

// StopTransaction

MessageOCPP_StopTransaction::MessageOCPP_StopTransaction(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, int transactionId_, long timestamp_, int meterStop_,
    const std::string& idTag_, int connecteur_, unsigned reason_, bool tracer)
    : MessagePersistantOCPP(2, chargeBoxIdentity, url, 0, 0,
                            &MessageOCPP_StopTransaction::rappel_ok, nullptr, demandeur, gestion,
                            "StopTransaction"),
      transactionId(transactionId_), timestamp(timestamp_), meterStop(meterStop_), idTag(idTag_),
      connecteur(connecteur_), reason(reason_)
{
    // The request is complete only with a nonzero timestamp and a reason that has a name (0 to
    // 10). A transactionId of 0 is allowed because envoyer can resolve it.
    requete_complete = timestamp != 0 && nom_raison_arret(reason);
    if (!tracer)
        return;
    std::string texte = " transactionId(" + std::to_string(transactionId) + ")";
    if (timestamp != 0)
        texte += " timestamp(" + texte_temps(timestamp) + ")";
    texte += " meterstop(" + std::to_string(meterStop) + ")";
    if (!idTag.empty())
        texte += " idTag(" + identifiantJournal(idTag) + ")";
    texte += " reason(" + std::to_string(reason) + ")";
    tracer_creation(texte);
}

// A connector of 0 is not saved and reads back as 0. The reason is saved as its code.
void MessageOCPP_StopTransaction::sauvegarder_champs(XMLElement& element) const
{
    XMLElement& req = *element.InsertNewChildElement("req");
    ajouter(req, "transactionId", transactionId);
    ajouter(req, "timestamp", timestamp);
    ajouter(req, "meterStop", meterStop);
    if (!idTag.empty())
        ajouter(req, "idTag", idTag);
    if (connecteur != 0)
        ajouter(req, "connectorId", connecteur);
    ajouter(req, "reason", reason);
}

// Returns null when transactionId, timestamp or meterStop is missing. A reason that cannot be read
// keeps RAISON_OTHER, and a missing idTag reads as "".
std::unique_ptr<MessageOCPP> MessageOCPP_StopTransaction::relire(const std::string& identite,
                                                                  const std::string& url,
                                                                  const XMLElement& req)
{
    const auto id = lire_nombre(req, "transactionId");
    const auto temps = lire_nombre(req, "timestamp");
    const auto fin = lire_nombre(req, "meterStop");
    if (!id || !temps || !fin)
        return nullptr;
    unsigned raison = RAISON_OTHER;
    ParseurXML::lireEntier(lire_texte(req, "reason").c_str(), raison);
    return std::make_unique<MessageOCPP_StopTransaction>(
        identite, url, nullptr, nullptr, static_cast<int>(*id), static_cast<long>(*temps),
        static_cast<int>(*fin), lire_texte(req, "idTag"),
        static_cast<int>(lire_nombre(req, "connectorId").value_or(0)), raison, false);
}

void MessageOCPP_StopTransaction::envoyer()
{
    // A Stop made before its Start was answered carries 0. At send time it takes the id
    // GestionOCPP holds for the connector, and it keeps that id for later attempts and for the
    // log.
    if (transactionId == 0 && get_gestion_ocpp() != nullptr)
        transactionId =
            get_gestion_ocpp()->get_transactionId_connecteur(get_chargeBoxIdentity(), connecteur);
    ns2__StopTransactionRequest requete;
    requete.transactionId = transactionId;
    requete.idTag = champ(idTag);
    requete.timestamp = static_cast<time_t>(timestamp);
    requete.meterStop = meterStop;
    auto raison = static_cast<ns2__Reason>(reason);
    // The reason is always sent, unlike the other optional fields.
    requete.reason = &raison;
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_StopTransaction(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__StopTransactionResponse lue;
            const int erreur = p.recv_StopTransaction(lue);
            // Any error other than SOAP_OK clears the answer, and SOAP_OCCURS then counts as
            // success. A Stop answer missing a required element therefore ends with no idTagInfo.
            set_reponse(erreur == SOAP_OK ? lire_idTagInfo(lue.idTagInfo) : std::nullopt);
            return erreur == SOAP_OCCURS ? SOAP_OK : erreur;
        },
        true);
    conclure(r.erreur, r.parti);
}

void MessageOCPP_StopTransaction::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    auto* stop = static_cast<MessageOCPP_StopTransaction*>(message);
    stop->tracer_ok();
    stop->tracer(NIVEAU_INFO, "[StopTransaction] -> transactionId: " +
                                  std::to_string(static_cast<unsigned>(stop->transactionId)));
    // Clears the connector's transactionId to 0 once the central system has the stop.
    if (GestionOCPP* gestion = stop->get_gestion_ocpp())
        gestion->set_transactionId_connecteur(stop->get_chargeBoxIdentity(), stop->connecteur, 0);
    tenir_liste_blanche(*stop, "StopTransaction", stop->idTag, stop->idTagInfo);
}

// MeterValues

MessageOCPP_MeterValues::MessageOCPP_MeterValues(const std::string& chargeBoxIdentity,
                                                 const std::string& url, void* demandeur,
                                                 GestionOCPP* gestion, int connectorId_,
                                                 int transactionId_, const std::string& valeur_,
                                                 long timestamp_, bool tracer)
    : MessagePersistantOCPP(2, chargeBoxIdentity, url, 0, 0, &MessageOCPP_MeterValues::rappel_ok,
                            nullptr, demandeur, gestion, "MeterValues"),
      connectorId(connectorId_), transactionId(transactionId_), valeur(valeur_),
      timestamp(timestamp_ != 0 ? timestamp_ : static_cast<long>(secondes_station()))
{
    // The request is complete only with a value. The timestamp is never 0 here: the initializer
    // above replaces 0 with the station's current time.
    requete_complete = !valeur.empty();
    if (tracer)
        tracer_creation(" " + texte_requete());
}

// The single meter value, with the time in both raw and local forms.
std::string MessageOCPP_MeterValues::texte_requete() const
{
    return "meterValue[  timestamp(" + texte_temps(timestamp) + ") conID(" +
           std::to_string(connectorId) + ") Tid(" + std::to_string(transactionId) + ") valeur(" +
           valeur + ") ]";
}

// Mirrors the request's nesting of one meterValue holding one sampledValue, with the size counters
// fixed at 1.
void MessageOCPP_MeterValues::sauvegarder_champs(XMLElement& element) const
{
    XMLElement& req = *element.InsertNewChildElement("req");
    ajouter(req, "connectorId", connectorId);
    ajouter(req, "transactionId", transactionId);
    XMLElement& mesure = *req.InsertNewChildElement("meterValue");
    ajouter(mesure, "timestamp", timestamp);
    ajouter(*mesure.InsertNewChildElement("sampledValue"), "value", valeur);
    ajouter(mesure, "__sizesampledValue", 1);
    ajouter(req, "__sizemeterValue", 1);
}

// Returns null only when connectorId is missing. Without a meterValue, the timestamp is 0, which
// the constructor turns into the current station time, and the value is empty, which leaves the
// request incomplete.
std::unique_ptr<MessageOCPP> MessageOCPP_MeterValues::relire(const std::string& identite,
                                                              const std::string& url,
                                                              const XMLElement& req)
{
    const auto connecteur = lire_nombre(req, "connectorId");
    if (!connecteur)
        return nullptr;
    long temps = 0;
    std::string valeur;
    if (const XMLElement* mesure = req.FirstChildElement("meterValue")) {
        temps = static_cast<long>(lire_nombre(*mesure, "timestamp").value_or(0));
        if (const XMLElement* echantillon = mesure->FirstChildElement("sampledValue"))
            valeur = lire_texte(*echantillon, "value");
    }
    return std::make_unique<MessageOCPP_MeterValues>(
        identite, url, nullptr, nullptr, static_cast<int>(*connecteur),
        static_cast<int>(lire_nombre(req, "transactionId").value_or(0)), valeur, temps, false);
}

void MessageOCPP_MeterValues::envoyer()
{
    // Resolved as in StopTransaction: a 0 becomes the connector's current id and is kept for later
    // attempts.
    if (transactionId == 0 && get_gestion_ocpp() != nullptr)
        transactionId =
            get_gestion_ocpp()->get_transactionId_connecteur(get_chargeBoxIdentity(), connectorId);
    // The one-element arrays and their records are local, so they stay valid only until echanger
    // returns.
    ns2__SampledValue echantillon;
    echantillon.value = const_cast<char*>(valeur.c_str());
    ns2__SampledValue* echantillons[] = {&echantillon};
    ns2__MeterValue mesure;
    mesure.timestamp = static_cast<time_t>(timestamp);
    mesure.__sizesampledValue = 1;
    mesure.sampledValue = echantillons;
    ns2__MeterValue* mesures[] = {&mesure};
    ns2__MeterValuesRequest requete;
    requete.connectorId = connectorId;
    int id = transactionId;
    // The transactionId is always sent, even when it is still 0 after the lookup.
    requete.transactionId = &id;
    requete.__sizemeterValue = 1;
    requete.meterValue = mesures;
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_MeterValues(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__MeterValuesResponse lue;
            return p.recv_MeterValues(lue);
        },
        false);
    conclure(r.erreur, r.parti);
}

void MessageOCPP_MeterValues::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    message->tracer_ok();
}

// DataTransfer

MessageOCPP_DataTransfer::MessageOCPP_DataTransfer(const std::string& chargeBoxIdentity,
                                                   const std::string& url, void* demandeur,
                                                   GestionOCPP* gestion,
                                                   const std::string& vendorId_,
                                                   const std::string& messageId_,
                                                   const std::string& data_, bool tracer)
    : MessagePersistantOCPP(3, chargeBoxIdentity, url, 2, 0, &MessageOCPP_DataTransfer::rappel_ok,
                            &MessageOCPP_DataTransfer::rappel_echec, demandeur, gestion,
                            "DataTransfer"),
      vendorId(vendorId_), messageId(messageId_), data(data_)
{
    // Only the vendorId is required; an empty messageId or data is sent as absent.
    requete_complete = !vendorId.empty();
    if (tracer)
        tracer_creation(" " + texte_requete());
}

// Joins the set fields with single spaces and adds no leading space. With donnees false, the data
// is left out.
std::string MessageOCPP_DataTransfer::texte_champs(bool donnees) const
{
    std::string texte;
    if (!vendorId.empty())
        texte += "vendorId(" + vendorId + ")";
    if (!messageId.empty())
        texte += std::string(texte.empty() ? "" : " ") + "messageId(" + messageId + ")";
    if (donnees && !data.empty())
        texte += std::string(texte.empty() ? "" : " ") + "data(" + data + ")";
    return texte;
}

std::string MessageOCPP_DataTransfer::texte_requete() const
{
    // The operator's reports (the card-payment report) carry payment details: their data never
    // reaches the log.
    return texte_champs(vendorId != vendorId_operateur());
}

void MessageOCPP_DataTransfer::sauvegarder_champs(XMLElement& element) const
{
    XMLElement& req = *element.InsertNewChildElement("req");
    if (!vendorId.empty())
        ajouter(req, "vendorId", vendorId);
    if (!messageId.empty())
        ajouter(req, "messageId", messageId);
    if (!data.empty())
        ajouter(req, "data", data);
}

// Never null: a record without vendorId rebuilds an incomplete request.
std::unique_ptr<MessageOCPP> MessageOCPP_DataTransfer::relire(const std::string& identite,
                                                               const std::string& url,
                                                               const XMLElement& req)
{
    return std::make_unique<MessageOCPP_DataTransfer>(
        identite, url, nullptr, nullptr, lire_texte(req, "vendorId"), lire_texte(req, "messageId"),
        lire_texte(req, "data"), false);
}

void MessageOCPP_DataTransfer::envoyer()
{
    ns2__DataTransferRequest requete;
    requete.vendorId = champ(vendorId);
    requete.messageId = champ(messageId);
    requete.data = champ(data);
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_DataTransfer(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__DataTransferResponse lue;
            const int erreur = p.recv_DataTransfer(lue);
            // Reset at every read of the answer: the received data on SOAP_OK when present,
            // otherwise none.
            dataRecue = erreur == SOAP_OK && lue.data != nullptr
                            ? std::optional<std::string>(lue.data)
                            : std::nullopt;
            return erreur;
        },
        false);
    conclure(r.erreur, r.parti);
}

void MessageOCPP_DataTransfer::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    auto* transfert = static_cast<MessageOCPP_DataTransfer*>(message);
    transfert->tracer_ok();
    // A missing data field is logged as an error but does not change the outcome.
    if (transfert->dataRecue)
        transfert->tracer(NIVEAU_INFO, "[DataTransfer] -> data: " + *transfert->dataRecue);
    else
        transfert->tracer(NIVEAU_ERREUR, "[DataTransfer] -> data manquant");
}

// Failure takes no action here.
void MessageOCPP_DataTransfer::rappel_echec(FileMessagesOCPP*, MessageOCPP*) {}

// Diagnostics and firmware status notifications

MessageOCPP_NotificationStatut::MessageOCPP_NotificationStatut(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, unsigned status_, const char* operation, RappelOCPP echec_,
    std::optional<std::string> (*nom_)(unsigned))
    : MessagePersistantOCPP(2, chargeBoxIdentity, url, 2, 0,
                            &MessageOCPP_NotificationStatut::rappel_ok, echec_, demandeur, gestion,
                            operation),
      status(status_), nom(nom_)
{
    // Shared by the diagnostics and firmware notifications. nom selects the table, and the request
    // is complete when the status has a name in it. operation is passed to the base as the type.
    requete_complete = nom(status).has_value();
}

std::string MessageOCPP_NotificationStatut::texte_requete() const
{
    // Gives, for example, "with Uploaded" for diagnostics code 1.
    return "with " + nom(status).value_or("unknown");
}

void MessageOCPP_NotificationStatut::sauvegarder_champs(XMLElement& element) const
{
    ajouter(*element.InsertNewChildElement("req"), "status", status);
}

// 99 lies outside both tables, so it marks a status that was not read. A saved status of 99 also
// reads back as none.
std::optional<unsigned> MessageOCPP_NotificationStatut::relire_status(const XMLElement& req)
{
    unsigned status = 99;
    ParseurXML::lireChampUInt("status", &req, status);
    return status != 99 ? std::optional<unsigned>(status) : std::nullopt;
}

void MessageOCPP_NotificationStatut::rappel_ok(FileMessagesOCPP*, MessageOCPP* message)
{
    message->tracer_ok();
}

MessageOCPP_DiagnosticsStatusNotification::MessageOCPP_DiagnosticsStatusNotification(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, unsigned status_, bool tracer)
    : MessageOCPP_NotificationStatut(chargeBoxIdentity, url, demandeur, gestion, status_,
                                     "DiagnosticsStatusNotification",
                                     &MessageOCPP_DiagnosticsStatusNotification::rappel_echec,
                                     &nom_statut_diagnostic)
{
    // An unnamed status logs "inconnu" here, while the firmware notification logs "unknown".
    if (tracer)
        tracer_creation(" -> " + nom(status).value_or("inconnu"));
}

// Returns null when the saved status cannot be read.
std::unique_ptr<MessageOCPP> MessageOCPP_DiagnosticsStatusNotification::relire(
    const std::string& identite, const std::string& url, const XMLElement& req)
{
    const std::optional<unsigned> status = relire_status(req);
    return status ? std::make_unique<MessageOCPP_DiagnosticsStatusNotification>(
                        identite, url, nullptr, nullptr, *status, false)
                  : nullptr;
}

void MessageOCPP_DiagnosticsStatusNotification::envoyer()
{
    ns2__DiagnosticsStatusNotificationRequest requete;
    requete.status = static_cast<ns2__DiagnosticsStatus>(status);
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_DiagnosticsStatusNotification(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__DiagnosticsStatusNotificationResponse lue;
            return p.recv_DiagnosticsStatusNotification(lue);
        },
        false);
    conclure(r.erreur, r.parti);
}

// Logs the failure in two lines and changes nothing else.
void MessageOCPP_DiagnosticsStatusNotification::rappel_echec(FileMessagesOCPP*,
                                                             MessageOCPP* message)
{
    message->tracer(NIVEAU_INFO, "___________ERREUR DIAGNOSTICSSTATUSNOTIFICATION______________");
    message->tracer(NIVEAU_INFO, "[DiagnosticsStatusNotification] - X  -");
}

MessageOCPP_FirmwareStatusNotification::MessageOCPP_FirmwareStatusNotification(
    const std::string& chargeBoxIdentity, const std::string& url, void* demandeur,
    GestionOCPP* gestion, unsigned status_, bool tracer)
    : MessageOCPP_NotificationStatut(chargeBoxIdentity, url, demandeur, gestion, status_,
                                     "FirmwareStatusNotification",
                                     &MessageOCPP_FirmwareStatusNotification::rappel_echec,
                                     &nom_statut_firmware)
{
    // The creation line names the status, or "unknown" when it is outside the firmware table.
    if (tracer)
        tracer_creation(" -> " + nom(status).value_or("unknown"));
}

// Returns null when the saved status cannot be read.
std::unique_ptr<MessageOCPP> MessageOCPP_FirmwareStatusNotification::relire(
    const std::string& identite, const std::string& url, const XMLElement& req)
{
    const std::optional<unsigned> status = relire_status(req);
    return status ? std::make_unique<MessageOCPP_FirmwareStatusNotification>(
                        identite, url, nullptr, nullptr, *status, false)
                  : nullptr;
}

void MessageOCPP_FirmwareStatusNotification::envoyer()
{
    ns2__FirmwareStatusNotificationRequest requete;
    requete.status = static_cast<ns2__FirmwareStatus>(status);
    const std::string& adresse = get_url();
    const std::string& action = get_action();
    const ClientSoapOCPP::Resultat r = client().echanger(
        entete(*this),
        [&](CentralSystemServiceSoapProxy& p) {
            return p.send_FirmwareStatusNotification(adresse.c_str(), action.c_str(), &requete);
        },
        [&](CentralSystemServiceSoapProxy& p) {
            ns2__FirmwareStatusNotificationResponse lue;
            return p.recv_FirmwareStatusNotification(lue);
        },
        false);
    conclure(r.erreur, r.parti);
}

void MessageOCPP_FirmwareStatusNotification::rappel_echec(FileMessagesOCPP*, MessageOCPP* message)
{
    // The first line goes through journaliser under the message's name; the second goes through
    // the message's own tracer.
    journaliser(message->get_nom(), NIVEAU_INFO,
                "___________ERREUR FIRMWARESTATUSNOTIFICATION______________");
    message->tracer(NIVEAU_INFO, "[FirmwareStatusNotification] - X  -");
}
