/*
 * Runs the station's OCPP link: it builds the user list and the outgoing queue, and it starts a
 * pump thread and a supervision thread when a central system address is configured. Each envoyer_
 * method builds one request kind from the charge point identity (the station's when empty) and the
 * central system URL, then hands it to the queue, which wakes the pump. Wake-ups go through flags
 * under mutexReveil, with one condition variable per thread. The destructor stops things in a set
 * order: transfers, stop flag and wake, listener, client, then the joins. transactionIds maps an
 * identity and a connector to the id the central system answered, guarded by mutex.
 */
#include "ocpp/gestion_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Reprise/charge_sauvegardee.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "ihm/config_ihm.h"
#include "ocpp/adresses_locales.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "ocpp/requetes_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "remote_management/gestion_transferts.h"
#include "system/station_path.h"
#include "system/nom_fil.h"

#include <algorithm>
#include <iostream>

namespace {

long maintenant()
{
    // Seconds on the station clock; used as the timestamp whenever a caller passes 0.
    return static_cast<long>(secondes_station());
}

}  // namespace

GestionOCPP::GestionOCPP(GestionContexte* contexte_, ChargePointInfos* infosBorne_,
                         std::chrono::milliseconds delaiHorloge)
    : contexte(contexte_),
      infosBorne(infosBorne_),
      utilisateurs(
          std::make_unique<ListeUtilisateurs>(plateforme::stationPath("/home/root/users.xml"))),
      file(std::make_unique<FileMessagesOCPP>(
          this, plateforme::stationPath("/home/root/ocpp_save.xml"))),
      reglageHorloge(delaiHorloge)
{
    // Published for global access; the destructor clears it only if it still points to this
    // manager.
    set_gestionOCPP(this);
}

GestionOCPP::~GestionOCPP()
{
    // The transfers' handlers queue their statuses through this manager: they end first.
    file->get_transferts()->arreter();
    // The stop flag is raised before the wake, so it is already set when the threads are released.
    arret = true;
    reveiller();
    // The served requests end before what they use goes.
    ecoute.reset();
    // A hung exchange would hold the pump until its time-out.
    if (client)
        client->couper();
    // Joined only after every reason to block is gone; a manager whose demarrer returned early has
    // no thread and skips this.
    if (threadPompe.joinable())
        threadPompe.join();
    if (threadSupervision.joinable())
        threadSupervision.join();
    // Cleared only while still registered as this manager, so a newer manager keeps its
    // registration.
    if (get_gestionOCPP() == this)
        set_gestionOCPP(nullptr);
}

void GestionOCPP::demarrer()
{
    // Without a central system to talk to there is no link: the station runs offline.
    if (urlCentrale().empty()) {
        log(NIVEAU_ATTENTION, "[Messagerie] aucune adresse de système central: pas de liaison OCPP");
        return;
    }
    const ConfigIHM* config = get_configIHM();
    // Compression and security default to off when there is no configuration.
    client = std::make_unique<ClientSoapOCPP>(config != nullptr && config->get_compression(),
                                              config != nullptr && config->get_securite());
    // Set before the threads start, so get_pompeSuspendue reads the pump's own flag from then on.
    pompeActive = true;
    threadPompe = std::thread(&GestionOCPP::boucle_pompe, this);
    threadSupervision = std::thread(&GestionOCPP::boucle_supervision, this);
    plateforme::nommerFil(threadPompe.native_handle(), "ocpp-envois");
    plateforme::nommerFil(threadSupervision.native_handle(), "ocpp-lien");
    // Each OCPP-enabled charge point gets a BootNotification at start; the others send nothing,
    // and the queue drops their requests.
    if (SysModel* modele = get_model()) {
        for (PDC* pdc : modele->get_PDCs()) {
            const PDC_Infos_OCPP* infos = pdc->get_infosOCPP();
            if (infos->get_ocpp_actif())
                envoyer_BootNotification(this, infos->get_identity());
        }
    }
}

void GestionOCPP::ouvrir_ecoute()
{
    // Needs a started link (a client) and opens the listener only once; later calls do nothing.
    if (client == nullptr || ecoute != nullptr)
        return;
    const ConfigIHM* config = get_configIHM();
    // Without configuration the port is 0, the address empty and the connection limit the default.
    ecoute = std::make_unique<EcouteOCPP>(
        this, config != nullptr ? static_cast<int>(config->get_port_ecoute()) : 0,
        config != nullptr ? config->get_adresse_ecoute() : std::string(),
        config != nullptr ? config->get_connexions_ecoute() : EcouteOCPP::CONNEXIONS_MAX_DEFAUT);
    ecoute->demarrer();
}

void GestionOCPP::reveiller()
{
    reveiller_pompe();
    reveiller_supervision();
}

void GestionOCPP::reveiller_pompe()
{
    {
        // The flag is set under the lock before notifying, so a thread that has not begun to wait
        // still sees it and no wake-up is lost.
        std::lock_guard<std::mutex> verrou(mutexReveil);
        pompeReveillee = true;
    }
    reveilPompe.notify_all();
}

void GestionOCPP::reveiller_supervision()
{
    {
        std::lock_guard<std::mutex> verrou(mutexReveil);
        supervisionReveillee = true;
    }
    reveilSupervision.notify_all();
}

std::string GestionOCPP::get_url_locale() const
{
    // Interfaces are tried in this order, and the first with an IPv4 address wins; with none of
    // them addressed the URL is empty.
    for (const char* interface : {"wwan0", "eth0", "lo"}) {
        const std::vector<std::string> adresses = adresses_ipv4(interface);
        if (adresses.empty())
            continue;
        const ConfigIHM* config = get_configIHM();
        // Only the interface's first address goes into the URL; the port is 0 without
        // configuration.
        const std::string url = "http://" + adresses.front() + ":" +
                                std::to_string(config != nullptr ? config->get_port_ecoute() : 0);
        std::string autres;
        for (size_t i = 1; i < adresses.size(); ++i)
            autres += " " + adresses[i];
        std::lock_guard<std::mutex> verrou(mutexUrl);
        // The extra addresses are logged only when the URL or the extra addresses change, so
        // repeated calls log once. urlTracee is shared between callers, hence mutexUrl.
        if (!autres.empty() && urlTracee != url + autres) {
            log(NIVEAU_INFO, "[Messagerie] adresse locale " + url + " (" + interface +
                                 "), autres adresses non retenues:" + autres);
            urlTracee = url + autres;
        }
        return url;
    }
    return {};
}

bool GestionOCPP::texte_vers_booleen(const std::string& texte, bool& resultat)
{
    // Only these exact spellings are recognised. Any other text, empty included, returns false and
    // leaves resultat untouched.
    static const char* const vrais[] = {"1", "true", "TRUE", "True", "y", "Y", "yes", "YES", "Yes"};
    static const char* const faux[] = {"0", "false", "FALSE", "False", "n", "N", "no", "NO", "No"};
    for (const char* mot : vrais)
        if (texte == mot) {
            resultat = true;
            return true;
        }
    for (const char* mot : faux)
        if (texte == mot) {
            resultat = false;
            return true;
        }
    return false;
}

void GestionOCPP::envoyer_BootNotification(void* demandeur, const std::string& chargeBoxIdentity)
{
    // The flags are reset before the request is queued, so the pump never sees the new
    // BootNotification alongside the old acceptance state.
    file->reinitialiser_boot(chargeBoxIdentity);
    InfosBoot infos;
    SysModel* modele = get_model();
    // An identity absent from the model leaves the charge point fields at their defaults; the
    // queue then decides whether the request is kept.
    if (PDC* pdc = modele != nullptr ? modele->get_PDCParIdentite(chargeBoxIdentity) : nullptr) {
        const PDC_Infos_OCPP* ocpp = pdc->get_infosOCPP();
        infos.chargePointVendor = ocpp->get_chargePointVendor();
        infos.chargePointModel = ocpp->get_chargePointModel();
        infos.chargePointSerialNumber = ocpp->get_chargePointSerialNumber();
        infos.chargeBoxSerialNumber = ocpp->get_chargeBoxSerialNumber();
        infos.meterType = ocpp->get_meterType();
        infos.meterSerialNumber = ocpp->get_meterSerialNumber();
    }
    if (infosBorne != nullptr)
        infos.firmwareVersion = infosBorne->get_firmwareVersion();
    file->ajouter_message(std::make_unique<MessageOCPP_BootNotification>(
        chargeBoxIdentity, urlCentrale(), demandeur, this, infos));
}

void GestionOCPP::envoyer_Heartbeat(void* demandeur, bool hors_ligne,
                                    const std::string& chargeBoxIdentity)
{
    SysModel* modele = get_model();
    PDC* pdc = modele != nullptr && !chargeBoxIdentity.empty()
                   ? modele->get_PDCParIdentite(chargeBoxIdentity)
                   : nullptr;
    // Skipped, not queued, in three cases: an unknown or empty identity, a charge point not yet
    // accepted, or a send under way.
    if (pdc == nullptr || !pdc->get_infosOCPP()->get_drapeauOCPP() || file->get_envoi_en_cours())
        return;
    file->ajouter_message(std::make_unique<MessageOCPP_Heartbeat>(
        chargeBoxIdentity, urlCentrale(), demandeur, this, hors_ligne));
}

int GestionOCPP::envoyer_Authorize(std::shared_ptr<void> demandeur, RappelOCPP ok,
                                   RappelOCPP echec, const std::string& idTag, bool local,
                                   const std::string& chargeBoxIdentity)
{
    // An empty identity speaks as the station.
    const std::string identite = identiteOuStation(chargeBoxIdentity);
    auto message = std::make_unique<MessageOCPP_Authorize>(
        identite, urlCentrale(), std::move(demandeur), this, idTag, true, ok, echec);
    SysModel* modele = get_model();
    PDC* pdc = modele != nullptr ? modele->get_PDCParIdentite(identite) : nullptr;
    // The request is sent to the central system only when the charge point is accepted and local
    // mode is off. Otherwise the failure callback decides right here, with the alternative-method
    // flag set.
    const bool accepte = pdc != nullptr && pdc->get_infosOCPP()->get_drapeauOCPP();
    if (accepte && !local) {
        file->ajouter_message(std::move(message));
        return 0;
    }
    const std::string raison =
        local ? "méthode en local configurée" : "attente du BootNotification -> methode alternative";
    log(NIVEAU_INFO, prefixe_PDC(identite) + "[Authorize] idTag(" + identifiantJournal(idTag) + ") - " + raison);
    message->set_methode_alternative(true);
    // The callback reads the message while it runs; the message, and its hold on the requester,
    // end with this call.
    if (echec != nullptr)
        echec(file.get(), message.get());
    // Returns 0 on both paths; the decision arrives only through the callbacks.
    return 0;
}

std::string GestionOCPP::urlCentrale() const
{
    // Empty without station infos, which makes demarrer keep the link off.
    return infosBorne != nullptr ? infosBorne->get_url_OCPP() : std::string();
}

void GestionOCPP::log(int niveau, const std::string& texte) const
{
    journaliser(tag, niveau, texte);
}

void GestionOCPP::arreterService()
{
    tracer_etat_service(0);
}

void GestionOCPP::tracer_etat_service(int etat)
{
    std::lock_guard<std::mutex> verrou(mutex);
    // A repeated state neither logs nor wakes: calling arreterService twice logs once.
    if (etat == etatService)
        return;
    // Only 0 and 1 are named; any other value is logged as undefined.
    const char* texte = etat == 0 ? "is now stopped" : etat == 1 ? "is now started"
                                                                  : "is in an undefined state";
    log(NIVEAU_INFO, std::string("OCPP messaging service ") + texte);
    etatService = etat;
    reveiller();
}

bool GestionOCPP::get_pompeSuspendue() const
{
    // Until the pump runs, any service state other than 1 counts as suspended.
    return pompeActive ? pompeSuspendue.load() : get_etat_service() != 1;
}

std::string GestionOCPP::identitePDC(unsigned voie) const
{
    std::string identite;
    // The station model that the context manager published (the manager is built after it).
    if (SysModel* modele = get_model()) {
        // The charge point is the voie rounded down to its ten: voie 23 looks up charge point 20,
        // and the units digit is the connector.
        if (PDC* pdc = modele->get_PDC(voie / 10 * 10))
            identite = pdc->get_infosOCPP()->get_identity();
    }
    return identiteOuStation(identite);
}

std::string GestionOCPP::identiteOuStation(const std::string& identite) const
{
    if (identite.empty() && infosBorne != nullptr)
        return infosBorne->get_identity();
    return identite;
}

std::string GestionOCPP::enfiler(std::unique_ptr<MessageOCPP> message)
{
    // The uuid is read before the move because the queue may free the message; it is returned even
    // when the queue drops the request.
    std::string uuid = message->get_uuid();
    file->ajouter_message(std::move(message));
    return uuid;
}

std::string GestionOCPP::envoyer_StartTransaction(
    void* demandeur, unsigned connectorId, const std::string& idTag,
    const std::string& chargePointIdentity, int32_t meterStart, long timestamp,
    const std::function<void(const std::string&)>& avantEnvoi)
{
    auto message = std::make_unique<MessageOCPP_StartTransaction>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this,
        static_cast<int>(connectorId), idTag, timestamp != 0 ? timestamp : maintenant(),
        meterStart, 0, true);
    // avantEnvoi receives the uuid before queuing, so the caller can record it before the pump
    // could send the request and get an answer.
    if (avantEnvoi)
        avantEnvoi(message->get_uuid());
    return enfiler(std::move(message));
}

FileMessagesOCPP::Ajout GestionOCPP::envoyer_StopTransaction(
    long timestamp, void* demandeur, const std::string& idTag, int32_t transactionId,
    int32_t meterStop, unsigned connectorId, int raison, const std::string& chargePointIdentity,
    const std::function<bool()>& quittance)
{
    // Unlike the other kinds, the whole outcome is returned, so the caller can tell a disk refusal
    // from a drop.
    return file->ajouter(std::make_unique<MessageOCPP_StopTransaction>(
                             identiteOuStation(chargePointIdentity), urlCentrale(), demandeur,
                             this, transactionId, timestamp != 0 ? timestamp : maintenant(),
                             meterStop, idTag, static_cast<int>(connectorId),
                             static_cast<unsigned>(raison), true),
                         quittance);
}

void GestionOCPP::envoyer_MeterValues(void* demandeur, unsigned connectorId,
                                      int32_t transactionId, const std::string& valeur,
                                      const std::string& chargePointIdentity, long timestamp)
{
    enfiler(std::make_unique<MessageOCPP_MeterValues>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this,
        static_cast<int>(connectorId), transactionId, valeur, timestamp, true));
}

void GestionOCPP::envoyer_StatusNotification(void* demandeur, unsigned connectorId,
                                             const std::string& statut,
                                             const std::string& codeErreur,
                                             const std::string& info,
                                             const std::string& chargePointIdentity,
                                             const std::string& vendeur)
{
    // An empty vendor falls back to the station's vendor.
    const std::string vendorId =
        vendeur.empty() && infosBorne != nullptr ? infosBorne->get_chargePointVendor() : vendeur;
    // An unknown name takes a position outside the list: the request is then incomplete.
    enfiler(std::make_unique<MessageOCPP_StatusNotification>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this,
        static_cast<int>(connectorId), code_statut_borne(statut).value_or(~0u),
        code_erreur_borne(codeErreur).value_or(~0u), info, maintenant(), vendorId, std::string(),
        true));
}

void GestionOCPP::envoyer_DataTransfer(void* demandeur, const std::string& vendorId,
                                       const std::string& messageId, const std::string& donnees,
                                       const std::string& chargePointIdentity,
                                       int nombreTentativesMax)
{
    auto message = std::make_unique<MessageOCPP_DataTransfer>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this, vendorId,
        messageId, donnees, true);
    // A negative count is clamped to 0 before the unsigned cast: -1 becomes 0, not the largest
    // uint32_t.
    message->set_nombreTentativesMax(static_cast<uint32_t>(std::max(nombreTentativesMax, 0)));
    enfiler(std::move(message));
}

void GestionOCPP::envoyer_DiagnosticsStatusNotification(void* demandeur, unsigned status,
                                                        const std::string& chargePointIdentity)
{
    enfiler(std::make_unique<MessageOCPP_DiagnosticsStatusNotification>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this, status, true));
}

void GestionOCPP::envoyer_FirmwareStatusNotification(void* demandeur, unsigned status,
                                                     const std::string& chargePointIdentity)
{
    enfiler(std::make_unique<MessageOCPP_FirmwareStatusNotification>(
        identiteOuStation(chargePointIdentity), urlCentrale(), demandeur, this, status, true));
}

bool GestionOCPP::envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge,
                                                      const std::function<bool()>& quittance)
{
    const std::string texte =
        "identifiant: " + charge.get_id() + " et Tid: " + std::to_string(charge.get_tid());
    log(NIVEAU_INFO, "StopTransaction pour " + texte);
    const std::string identite = identitePDC(charge.get_voie());
    const auto transaction = static_cast<int32_t>(charge.get_tid());
    const long temps = charge.get_timestamp();
    // A charge that had ended before the cut ends with its own reason; a running one by the cut.
    const unsigned raison = static_cast<unsigned>(
        charge.get_raisonArret() >= 0 ? charge.get_raisonArret() : RAISON_POWER_LOSS);
    // voie 23 gives connector 3, matching the charge point 20 that identitePDC found from the same
    // voie.
    const int connecteur = static_cast<int>(charge.get_voie() % 10);
    // The id answered since start-up for this connector, or 0 when none was.
    const int32_t repondu = get_transactionId_connecteur(identite, connecteur);
    bool startSauve = false;
    bool reponduAilleurs = false;
    // Walked in the store's order. startSauve ends true only when a StartTransaction of this
    // connector has no StopTransaction of the connector after it.
    for (const std::unique_ptr<MessageOCPP>& m : file->requetes_sauvegardees()) {
        if (m->get_chargeBoxIdentity() != identite)
            continue;
        // A saved StopTransaction takes the id of the last StartTransaction of its connector
        // before it: that StartTransaction is this charge's only while no StopTransaction of the
        // connector follows it yet (an earlier charge's, restored after an earlier cut).
        if (const auto* start = dynamic_cast<const MessageOCPP_StartTransaction*>(m.get()))
            startSauve = startSauve || start->get_connectorId() == connecteur;
        const auto* stop = dynamic_cast<const MessageOCPP_StopTransaction*>(m.get());
        if (stop != nullptr && stop->get_connecteur() == connecteur)
            startSauve = false;
        // A saved StopTransaction already carries the answered id, so that id belongs to an
        // earlier charge and cannot serve this one.
        reponduAilleurs = reponduAilleurs || (stop != nullptr && repondu != 0 &&
                                              stop->get_connecteur() == connecteur &&
                                              stop->get_transactionId() == repondu);
        // The same charge's: its id may have come from its StartTransaction answer since.
        if (stop != nullptr && stop->get_connecteur() == connecteur &&
            stop->get_reason() == raison &&
            stop->get_timestamp() == temps &&
            stop->get_meterStop() == charge.get_meterStopArrondi() &&
            stop->get_idTag() == charge.get_id() &&
            (transaction == 0 || stop->get_transactionId() == 0 ||
             stop->get_transactionId() == transaction)) {
            // A match on connector, reason, time, meter, idTag and a compatible id (either one 0,
            // or both equal) means this charge is already saved. The acknowledgement then goes to
            // the store instead of a duplicate request.
            log(NIVEAU_INFO, "StopTransaction déjà sauvegardé pour " + texte);
            file->get_sauvegarde()->confier(quittance);
            return true;
        }
    }
    // Without an id, the StopTransaction takes the one its StartTransaction's answer gives: the
    // saved one's, or the one answered since this start-up (unless a saved StopTransaction of
    // an earlier charge carries it). Neither: no id can ever come (the StartTransaction never
    // reached the store, or left it unanswered), and a StopTransaction without one closes
    // nothing at the central system.
    if (transaction == 0 && !startSauve && (repondu == 0 || reponduAilleurs)) {
        // Worked case: transaction 0, no saved start and repondu 0 leave nothing to close at the
        // central system, so the charge is only logged and acknowledged.
        log(NIVEAU_ATTENTION, "StopTransaction sans objet pour " + texte +
                                  ": aucun StartTransaction sauvegardé ni répondu");
        file->get_sauvegarde()->confier(quittance);
        return true;
    }
    // The manager stands as both requester and manager of the restored request.
    auto message = std::make_unique<MessageOCPP_StopTransaction>(
        identite, urlCentrale(), this, this, transaction, temps, charge.get_meterStopArrondi(),
        charge.get_id(), connecteur, raison, true);
    // A disk refusal still counts as success: the request is held in memory and written later.
    return file->ajouter(std::move(message), quittance) != FileMessagesOCPP::Ajout::ecarte;
}

int32_t GestionOCPP::get_transactionId_connecteur(const std::string& chargeBoxIdentity,
                                                  int connecteur) const
{
    // Connectors outside the table read 0 and writes to them are ignored, so 0 also means unknown.
    if (connecteur < 0 || connecteur >= CONNECTEURS_TABLE)
        return 0;
    std::lock_guard<std::mutex> verrou(mutex);
    const auto it = transactionIds.find({chargeBoxIdentity, connecteur});
    return it != transactionIds.end() ? it->second : 0;
}

void GestionOCPP::set_transactionId_connecteur(const std::string& chargeBoxIdentity,
                                               int connecteur, int32_t transactionId)
{
    if (connecteur < 0 || connecteur >= CONNECTEURS_TABLE)
        return;
    std::lock_guard<std::mutex> verrou(mutex);
    // A later id for the same identity and connector replaces the earlier one.
    transactionIds[{chargeBoxIdentity, connecteur}] = transactionId;
}
