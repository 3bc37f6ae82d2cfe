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
// StopTransaction, MeterValues, StatusNotification, DataTransfer) are recorded in memory, in
// order, each with its fields, and logged; repondre() plays an answer through the handler of a
// recorded request, so the path that gives a lane its transaction id is the real one. Any thread
// may build a request: the record and the service state are guarded.
//
// The manager owns the station's users lists (/home/root/users.xml).

#include "ocpp/message_ocpp.h"

#include <atomic>
#include <condition_variable>
#include <functional>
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
class QObject;

class GestionOCPP {
public:
    // What the central system answered to one request.
    struct Reponse {
        std::string action;         // the request's action
        std::string idMessage;      // the answered message's id
        int32_t transactionId = 0;  // StartTransaction: the transaction id given
        std::optional<std::string> donnees;  // DataTransfer: the data, when the answer has some
    };
    // A response handler, called with the context given with the request and the answer, on
    // the thread that delivers the answer.
    using Gestionnaire = void (*)(QObject* contexte, const Reponse& reponse);

    // One queued request; the fields that its action does not carry keep their defaults.
    struct Requete {
        std::string action;         // "StartTransaction", "MeterValues", "StopTransaction", ...
        std::string idMessage;      // the message's id, unique in this manager
        std::string identite;       // chargePointIdentity
        unsigned connecteur = 0;    // OCPP connectorId
        std::string idTag;
        int32_t transactionId = 0;
        int32_t meterStart = 0;     // Wh
        int32_t meterStop = 0;      // Wh
        int raison = -1;            // StopTransaction reason code (lane's codes); -1 none
        std::string valeur;         // MeterValues: the sampled energy in Wh, fixed notation
        std::string statut;         // StatusNotification: ChargePointStatus ("Available"...)
        std::string codeErreur;     // StatusNotification: errorCode
        std::string info;           // StatusNotification: info
        std::string vendeur;        // StatusNotification: vendor; DataTransfer: vendorId
        std::string messageId;      // DataTransfer: messageId
        std::string donnees;        // DataTransfer: data
        int nombreTentativesMax = 0;  // DataTransfer: send attempts at most, 0 without limit
        long timestamp = 0;         // seconds since the epoch
        QObject* contexte = nullptr;
        Gestionnaire gestionnaire = nullptr;
    };

    // Publishes itself in the global OCPP-manager pointer; the destructor withdraws it, stops
    // the link's threads and joins them. The messaging service starts in state 1 (started).
    GestionOCPP(GestionContexte* contexte, ChargePointInfos* infosBorne);
    ~GestionOCPP();
    GestionOCPP(const GestionOCPP&) = delete;
    GestionOCPP& operator=(const GestionOCPP&) = delete;

    // Starts the link to the central system: the SOAP client (gzip and TLS as the interface
    // configuration says; a TLS context that cannot be set ends the program with status 1),
    // the pump and supervision threads, then one BootNotification per OCPP-enabled charge
    // point in model order. Called once, by the composition. Without a central-system URL
    // there is no link (one line says so).
    void demarrer();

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
    // They run on the thread of the SOAP connection that carries the request.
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

    // StartTransaction with the current time; an empty identity is replaced by the station's.
    // Returns the new message's id.
    std::string envoyer_StartTransaction(QObject* contexte, Gestionnaire gestionnaire,
                                         unsigned connectorId, const std::string& idTag,
                                         const std::string& chargePointIdentity,
                                         int32_t meterStart);
    // StopTransaction at the time given, or now when it is 0; an empty identity is replaced by
    // the station's.
    void envoyer_StopTransaction(long timestamp, QObject* contexte, Gestionnaire gestionnaire,
                                 const std::string& idTag, int32_t transactionId, int32_t meterStop,
                                 unsigned connectorId, int raison,
                                 const std::string& chargePointIdentity);
    // MeterValues with one sampled value (Wh, as given) and the current time.
    void envoyer_MeterValues(QObject* contexte, unsigned connectorId, int32_t transactionId,
                             const std::string& valeur, const std::string& chargePointIdentity);
    // StatusNotification of a connector (statut: the OCPP ChargePointStatus) with the current
    // time; an empty identity is replaced by the station's.
    void envoyer_StatusNotification(QObject* contexte, Gestionnaire gestionnaire,
                                    unsigned connectorId, const std::string& statut,
                                    const std::string& codeErreur, const std::string& info,
                                    const std::string& chargePointIdentity,
                                    const std::string& vendeur);
    // A vendor-specific DataTransfer, sent at most nombreTentativesMax times (0: no limit); an
    // empty identity is replaced by the station's.
    void envoyer_DataTransfer(QObject* contexte, Gestionnaire gestionnaire,
                              const std::string& vendorId, const std::string& messageId,
                              const std::string& donnees, const std::string& chargePointIdentity,
                              int nombreTentativesMax);
    // The progress of a diagnostics upload or of a firmware transfer (status: position in the
    // OCPP list).
    void envoyer_DiagnosticsStatusNotification(void* demandeur, unsigned status,
                                               const std::string& chargePointIdentity);
    void envoyer_FirmwareStatusNotification(void* demandeur, unsigned status,
                                            const std::string& chargePointIdentity);

    // Remote transfers (transferts_ocpp.cpp), planned for the charge point of that identity,
    // which their statuses name. Retries are kept within 1 to 10, intervals within 0 to 3600 s.
    // UpdateFirmware: type 1 a local archive under /home/root/, 3 FTP; the archive's name must
    // be a firmware name (transferts_ocpp.h).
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
    // its transaction id, meter stop and time.
    void envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge);

    // The StartTransaction response handler: gives the transaction id received to every lane
    // of the lane list whose transaction record holds the answered message's id.
    static void reponse_StartTransaction(QObject* contexte, const Reponse& reponse);
    // The StopTransaction response handler: nothing depends on the answer yet.
    static void reponse_StopTransaction(QObject* contexte, const Reponse& reponse);
    // The StatusNotification response handler: the answer carries nothing.
    static void reponse_StatusNotification(QObject* contexte, const Reponse& reponse);
    // The DataTransfer response handler: logs the data answered, or that there is none.
    static void reponse_DataTransfer(QObject* contexte, const Reponse& reponse);

    // Plays the central system's answer to the queued message of that id through its response
    // handler (a StartTransaction's transaction id). False when no such message is queued;
    // true otherwise, even when the message has no handler.
    bool repondre(const std::string& idMessage, int32_t transactionId);

    // A copy of the queue, oldest first.
    std::vector<Requete> get_file() const;
    // The queued requests of one action, oldest first.
    std::vector<Requete> get_requetes(const std::string& action) const;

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
    // A request of that action with its sender, answer handler, identity (the station's when
    // empty) and the current time.
    Requete preparer(const char* action, QObject* contexte, Gestionnaire gestionnaire,
                     const std::string& identite) const;
    // Gives the request its message id, queues it and returns the id.
    std::string enfiler(Requete requete);

    const std::string tag = "OCPP";
    GestionContexte* const contexte;
    ChargePointInfos* const infosBorne;
    mutable std::mutex mutex;
    std::atomic<int> etatService{1};
    uint64_t dernierIdMessage = 0;
    std::vector<Requete> enregistrees;

    std::unique_ptr<ListeUtilisateurs> utilisateurs;
    std::unique_ptr<ClientSoapOCPP> client;
    std::unique_ptr<FileMessagesOCPP> file;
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
