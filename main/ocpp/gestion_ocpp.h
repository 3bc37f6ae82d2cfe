#pragma once
// The OCPP charge-point manager: the station's entry point for every request to the central
// system and the owner of the messaging service's state and of the SOAP link.
//
// The link (demarrer()) registers each OCPP-enabled charge point with a BootNotification, sends
// Authorize and Heartbeat requests through the outgoing queue over SOAP, and supervises each
// charge point's link with heartbeats (pump and supervision threads, each asleep until it has
// something due; reveiller() wakes both, after the station clock was moved or a flag changed).
//
// The requests that the central system must receive even across a restart (StartTransaction,
// StopTransaction, MeterValues, StatusNotification, DataTransfer, the diagnostics and firmware
// status notifications) go into the saved-request file when queued and are sent from there, per
// charge point, by priority and in order, while it is online. The StartTransaction answer fills
// the transaction-id table, keyed by charge point and connector, from which a StopTransaction or
// MeterValues built before the answer takes its id when sent.
//
// The manager owns the station's users lists (/home/root/users.xml).

#include "ocpp/file_messages_ocpp.h"
#include "ocpp/message_ocpp.h"
#include "ocpp/reglage_horloge.h"
#include "remote_management/limite_connecteur.h"
#include "system/command_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChargePointInfos;
class ChargeSauvegardee;
class ClientSoapOCPP;
class EcouteOCPP;
class FileMessagesOCPP;
class FirmwareUpdator;
class GestionContexte;
class GestionTransferts;
struct RappelsTransfert;
class ListeUtilisateurs;
class PDC;
class PDC_Infos_OCPP;

class GestionOCPP {
public:
    // Publishes itself in the global OCPP-manager pointer; the destructor withdraws it, stops
    // the link's threads and joins them. The messaging service starts in state 1 (started).
    // delaiHorloge: the bound of each program the clock sets run (see ReglageHorloge).
    GestionOCPP(GestionContexte* contexte, ChargePointInfos* infosBorne,
                std::chrono::milliseconds delaiHorloge = plateforme::kMachineCommandTimeout);
    ~GestionOCPP();
    GestionOCPP(const GestionOCPP&) = delete;
    GestionOCPP& operator=(const GestionOCPP&) = delete;

    // Starts the link to the central system: the SOAP client (gzip and TLS as the interface
    // configuration says; a TLS context that cannot be set ends the program with status 1),
    // the pump and supervision threads, then one BootNotification per OCPP-enabled charge
    // point in model order. Called once, by the composition. Without a central-system URL
    // there is no link (one line says so).
    void demarrer();
    // Starts the SOAP server through which the central system calls the station, while the link
    // runs. Called once by the composition, after the lanes the operations read exist.
    void ouvrir_ecoute();

    // Stops the messaging service (state 0).
    void arreterService();
    // Logs the new state of the messaging service when it changes, then stores it.
    void tracer_etat_service(int etat);
    // 1 while the messaging service runs.
    // Inline, so that the model reads it without linking the OCPP manager.
    int get_etat_service() const { return etatService; }
    // Set by the pump while the service is stopped; without a link, whenever it is not started.
    bool get_pompeSuspendue() const;

    std::string get_nom() const { return tag; }
    ListeUtilisateurs* get_liste_utilisateurs() const { return utilisateurs.get(); }
    GestionContexte* get_contexte() const { return contexte; }
    ChargePointInfos* get_configuration() const { return infosBorne; }
    FileMessagesOCPP* get_file_messages() const { return file.get(); }
    ClientSoapOCPP* get_client() const { return client.get(); }
    // The worker that sets the station clock from the central system's time, off the pump.
    ReglageHorloge& get_reglage_horloge() { return reglageHorloge; }
    // Wakes the pump and the supervision.
    void reveiller();
    void reveiller_pompe();
    void reveiller_supervision();

    // The station's own endpoint URL: "http://" + the first IPv4 address of the first of wwan0,
    // eth0, lo that has one + ":" + the listening port; empty when none has an address (the
    // other addresses of the interface chosen are logged when they change).
    std::string get_url_locale() const;

    // Reading of a boolean configuration value: "1", "true", "TRUE", "True", "y", "Y", "yes",
    // "YES", "Yes" give true, "0", "false", "FALSE", "False", "n", "N", "no", "NO", "No" false,
    // and answer true; any other text leaves resultat unchanged and answers false.
    static bool texte_vers_booleen(const std::string& texte, bool& resultat);

    // The station-side logic of the operations the central system calls (one unit per family:
    // remote start and stop, reservations, availability and unlock, local list). Each takes
    // the log tag and prefix of its operation first; unit numbers are the station model's.
    // They run on the thread of the SOAP connection that carries the request, or on the SMS
    // commands' thread; never on the main loop, whose model update a start as an order waits
    // for.
    bool traiter_RemoteStartTransaction(const std::string& tag, const std::string& prefixe,
                                        unsigned connecteur, const std::string& idTag);
    bool demarrer_a_distance_ecran(const std::string& tag, const std::string& prefixe,
                                   unsigned connecteur, const std::string& idTag);
    bool demarrer_a_distance_ordre(const std::string& tag, const std::string& prefixe,
                                   unsigned connecteur, const std::string& idTag);
    bool traiter_RemoteStopTransaction(const std::string& tag, const std::string& prefixe,
                                       int32_t transactionId, unsigned idPDC);
    // 0 Accepted, 1 Faulted, 2 Occupied, 3 Rejected, 4 Unavailable.
    int traiter_ReserveNow(const std::string& tag, const std::string& prefixe, unsigned unite,
                           long expiryDate, const std::string& idTag,
                           const std::string& parentIdTag, int32_t reservationId);
    // Only the reservations of that charge point and its connectors.
    bool traiter_CancelReservation(const std::string& tag, const std::string& prefixe,
                                   int32_t reservationId, unsigned idPDC);
    // 0 Accepted, 1 Rejected, 2 Scheduled.
    int traiter_ChangeAvailability(const std::string& tag, const std::string& prefixe,
                                   unsigned unite, int inoperative);
    // 0 Unlocked, 1 UnlockFailed, 2 NotSupported.
    int traiter_UnlockConnector(const std::string& tag, const std::string& prefixe, unsigned unite);
    // One entry of a local list sent by the central system.
    struct EntreeListeLocale {
        std::string idTag;
        bool info = false;          // the entry carries an idTagInfo
        int statut = 0;             // its AuthorizationStatus (0 Accepted)
        std::optional<long> expiryDate;
        std::string parentIdTag;
    };
    // 0 Accepted, 1 Failed, 4 VersionMismatch.
    int traiter_SendLocalList(const std::string& tag, const std::string& prefixe, int updateType,
                              int32_t listVersion, const std::vector<EntreeListeLocale>& entrees,
                              const std::string& hash, const std::string& chargeBoxIdentity);
    bool traiter_GetLocalListVersion(const std::string& tag, const std::string& prefixe,
                                     int32_t& version, const std::string& chargeBoxIdentity);
    // False when the list could not be emptied.
    bool traiter_ClearCache(const std::string& chargeBoxIdentity);
    // 0 Accepted, 1 Rejected, 2 UnknownMessageId, 3 UnknownVendorId.
    int traiter_DataTransfer(const std::string& tag, const std::string& prefixe,
                             const std::string& vendorId, const std::string& messageId,
                             const std::string& donnees);
    // The station's configuration keys (configuration_ocpp.cpp), for the charge point the
    // request names. An absent key is NotSupported, an absent value Rejected.
    enum class StatutConfiguration { Accepte, Rejete, RedemarrageRequis, NonSupporte };
    StatutConfiguration traiter_ChangeConfiguration(const std::string& tag,
                                                    const std::string& prefixe,
                                                    PDC_Infos_OCPP& pdc,
                                                    const std::optional<std::string>& cle,
                                                    const std::optional<std::string>& valeur);
    struct CleConfiguration {
        std::string cle;
        bool lectureSeule = false;
        std::string valeur;
    };
    // The entries reported for the keys asked for (none: every key), in order, without limit;
    // the positions of the unknown keys go to inconnues.
    std::vector<CleConfiguration> traiter_GetConfiguration(const std::string& tag,
                                                           const std::string& prefixe,
                                                           const PDC_Infos_OCPP& pdc,
                                                           const std::vector<std::string>& cles,
                                                           std::vector<size_t>& inconnues);
    // Drops the saved requests: they were addressed to another central system or under another
    // identity.
    void effacer_messages_sauvegardes();
    // Charging profiles (profils_ocpp.cpp), connector numbers absolute. SetChargingProfile:
    // true when the profile was stored (none: the request carried none; illisible: why the
    // request's profile could not be read, empty when it could). ClearChargingProfile: true when
    // a profile was removed. GetCompositeSchedule: the periods from debut over duree seconds
    // with the connector's phases, none when refused (a connector the charge point does not
    // have, a span that nothing limits).
    bool traiter_SetChargingProfile(const std::string& tag, const std::string& prefixe,
                                    std::optional<DonneesProfil> profil,
                                    const std::string& illisible = {});
    bool traiter_ClearChargingProfile(const std::string& tag, const std::string& prefixe,
                                      std::optional<int32_t> id, std::optional<uint32_t> connecteur,
                                      std::optional<int32_t> priorite, std::optional<int> but);
    std::optional<PlanningComposite> traiter_GetCompositeSchedule(
        const std::string& tag, const std::string& prefixe, const PDC& pdc, uint32_t connecteur,
        int32_t duree, Instant debut);
    // The SOAP server, while the link runs.
    EcouteOCPP* get_ecoute() const { return ecoute.get(); }

    // BootNotification of a charge point (its identity used unchanged): its acceptance and
    // reachability are cleared first, then the request is queued with its description.
    void envoyer_BootNotification(void* demandeur, const std::string& chargeBoxIdentity);
    // Heartbeat: queued only for a known charge point whose BootNotification is accepted, while
    // no request is being sent; otherwise nothing happens.
    void envoyer_Heartbeat(void* demandeur, bool hors_ligne, const std::string& chargeBoxIdentity);
    // Authorize of an idTag (an empty identity is the station's): queued when the charge point's
    // BootNotification is accepted and local is not set; otherwise decided on the station at
    // once, on the caller's thread: the failure callback gets the message marked as decided
    // locally, which is released when the callback returns. The request holds the requester as
    // long as it exists, so a callback always finds it. Returns 0.
    int envoyer_Authorize(std::shared_ptr<void> demandeur, RappelOCPP ok, RappelOCPP echec,
                          const std::string& idTag, bool local,
                          const std::string& chargeBoxIdentity);

    // StartTransaction at the time given, or now when it is 0; an empty identity is replaced by
    // the station's. Returns the new request's uuid, which its answer looks for in the lanes'
    // transactions; avantEnvoi is given it before the request is queued, so that an answer that
    // comes at once finds the requester holding it.
    std::string envoyer_StartTransaction(
        void* demandeur, unsigned connectorId, const std::string& idTag,
        const std::string& chargePointIdentity, int32_t meterStart, long timestamp = 0,
        const std::function<void(const std::string&)>& avantEnvoi = {});
    // StopTransaction at the time given, or now when it is 0; an empty identity is replaced by
    // the station's. transactionId 0: the id the StartTransaction answer gives the table.
    // quittance runs once the request is on disk (then before it can be sent) or once it has
    // left the saved requests, answered or given up, before that: the lane empties its charge
    // file there (see ParseurXML_OCPP::ajouter).
    FileMessagesOCPP::Ajout envoyer_StopTransaction(
        long timestamp, void* demandeur, const std::string& idTag, int32_t transactionId,
        int32_t meterStop, unsigned connectorId, int raison, const std::string& chargePointIdentity,
        const std::function<bool()>& quittance = {});
    // MeterValues with one sampled value (Wh, as given) at that time (0: now).
    void envoyer_MeterValues(void* demandeur, unsigned connectorId, int32_t transactionId,
                             const std::string& valeur, const std::string& chargePointIdentity,
                             long timestamp = 0);
    // StatusNotification of a connector (statut, codeErreur: the OCPP names) with the current
    // time; an empty identity is replaced by the station's, an empty vendor by the station's
    // chargePointVendor. A name outside its enumeration leaves the request incomplete.
    void envoyer_StatusNotification(void* demandeur, unsigned connectorId,
                                    const std::string& statut, const std::string& codeErreur,
                                    const std::string& info,
                                    const std::string& chargePointIdentity,
                                    const std::string& vendeur);
    // A vendor-specific DataTransfer, sent at most nombreTentativesMax times (0: no limit); an
    // empty identity is replaced by the station's.
    void envoyer_DataTransfer(void* demandeur, const std::string& vendorId,
                              const std::string& messageId, const std::string& donnees,
                              const std::string& chargePointIdentity, int nombreTentativesMax);
    // The progress of a diagnostics upload or of a firmware transfer (status: position in the
    // OCPP list).
    void envoyer_DiagnosticsStatusNotification(void* demandeur, unsigned status,
                                               const std::string& chargePointIdentity);
    void envoyer_FirmwareStatusNotification(void* demandeur, unsigned status,
                                            const std::string& chargePointIdentity);

    // Remote transfers (transferts_ocpp.cpp), planned for the charge point of that identity,
    // which their statuses name. Retries are kept within 1 to 10, intervals within 0 to 3600 s.
    // UpdateFirmware: type 1 a local archive under /home/root/, 3 FTP; the archive's name must
    // be a firmware name (transferts_ocpp.h). An FTP location without user information logs in
    // anonymously. Every location refused (any other type included) is reported as
    // DownloadFailed, and by GetDiagnostics as UploadFailed.
    void planifier_UpdateFirmware(time_t retrieveDate, const std::string& location, int type,
                                  int32_t retries, int32_t retryInterval,
                                  const std::string& identite);
    // True when an upload of the diagnostics archive was queued.
    bool planifier_GetDiagnostics(const std::string& tag, const std::string& prefixe,
                                  const std::string& location, const std::string& fileName,
                                  int32_t retries, int32_t retryInterval, time_t startTime,
                                  time_t stopTime, const std::string& identite);
    // Downloads the one-time-code picture when its key names one (the key is emptied first).
    void planifier_image_OTP();
    GestionTransferts* get_transferts() const;
    // The statuses TriggerMessage reports: from the first transfer of their kind (running,
    // failed, done), else Idle; for the firmware, when Idle, the installer's last result line.
    unsigned statut_diagnostic() const;
    unsigned statut_firmware() const;
    // The updater a verified firmware is handed to; none until the context gives it.
    void set_firmwareUpdator(FirmwareUpdator* updator) { firmwareUpdator = updator; }
    FirmwareUpdator* get_firmwareUpdator() const { return firmwareUpdator; }

    // The StopTransaction of a charge saved before the restart: the charge point of its lane,
    // its transaction id, meter stop and time, reason PowerLoss. True once nothing more is to be
    // sent for the charge: its StopTransaction is in the saved requests (queued now, or by a
    // start-up that a cut ended before the charge file was emptied: never twice), or the charge
    // has no transaction to close (no id, no StartTransaction saved or answered for its
    // connector: the cut came before its StartTransaction reached the saved file). quittance
    // (the charge file's emptying) runs as the saved requests' add says: at once when the
    // request is on disk, else once it is on disk or answered; with nothing to send, at once.
    // False when the request was dropped (its charge point has OCPP off): quittance never runs.
    bool envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge,
                                             const std::function<bool()>& quittance = {});

    // The transaction id the last StartTransaction answer gave that connector of that charge
    // point (0 when none, or after its StopTransaction was answered). Connectors 0 to 89: a read
    // of another gives 0, a write is ignored. Kept in memory only: after a restart the saved
    // requests already carry the ids their StartTransaction answers gave.
    int32_t get_transactionId_connecteur(const std::string& chargeBoxIdentity,
                                         int connecteur) const;
    void set_transactionId_connecteur(const std::string& chargeBoxIdentity, int connecteur,
                                      int32_t transactionId);

private:
    // Bodies of the link's threads.
    void boucle_pompe();
    void boucle_supervision();
    // Waits until woken or until the delay (none: until woken) has passed on the station clock.
    void attendre(bool& reveil, std::condition_variable& condition,
                  std::optional<std::chrono::system_clock::duration> delai);

    void log(int niveau, const std::string& texte) const;
    std::string identitePDC(unsigned voie) const;
    std::string identiteOuStation(const std::string& identite) const;
    // The central system's URL as the station information holds it now.
    std::string urlCentrale() const;
    // Hands the request to the queue; its uuid.
    std::string enfiler(std::unique_ptr<MessageOCPP> message);

    const std::string tag = "OCPP";
    GestionContexte* const contexte;
    ChargePointInfos* const infosBorne;
    mutable std::mutex mutex;
    std::atomic<int> etatService{1};
    static constexpr int CONNECTEURS_TABLE = 90;
    // Transaction ids by charge point and connector.
    std::map<std::pair<std::string, int>, int32_t> transactionIds;

    std::unique_ptr<ListeUtilisateurs> utilisateurs;
    std::unique_ptr<ClientSoapOCPP> client;
    std::unique_ptr<FileMessagesOCPP> file;
    ReglageHorloge reglageHorloge;
    std::atomic<bool> pompeActive{false};
    std::atomic<bool> pompeSuspendue{false};
    std::atomic<bool> arret{false};
    std::mutex mutexReveil;
    std::condition_variable reveilPompe;
    std::condition_variable reveilSupervision;
    bool pompeReveillee = false;
    bool supervisionReveillee = false;
    std::thread threadPompe;
    std::thread threadSupervision;
    // The own URL last logged with other addresses.
    mutable std::mutex mutexUrl;
    mutable std::string urlTracee;

    // Waits on the station clock until the condition holds, at most that long; false when it
    // did not hold in time or the manager stops.
    bool attendre_condition(std::chrono::seconds limite, const std::function<bool()>& condition);
    std::unique_ptr<EcouteOCPP> ecoute;

    RappelsTransfert rappels_firmware(const std::string& identite);
    RappelsTransfert rappels_diagnostic(const std::string& identite);
    std::atomic<FirmwareUpdator*> firmwareUpdator{nullptr};
};
