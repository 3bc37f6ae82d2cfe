#pragma once
// The OCPP charge-point manager: the station's entry point for every request to the central
// system and the owner of the messaging service's state.
//
// For now it records the requests it is given in an in-memory queue, in order, each with its
// fields, and logs them; the SOAP link, its pump and supervision threads and the persistence of
// the queue come with the OCPP client, which replaces this queue behind the same operations.
// With no pump running, the pump counts as suspended whenever the service is not started. Any
// thread may queue a request: the queue and the service state are guarded.
//
// A request may carry a response handler with its context (the lane that sent it): the central
// system's answer is handed to it. Until the link exists, repondre() plays an answer through the
// handler of a queued request, so the path that gives a lane its transaction id is the real one.
//
// An Authorize carries an ok and a failure callback. While no BootNotification of its charge
// point is accepted, or when the station is set to authenticate locally, the manager sends
// nothing and calls the failure callback at once (the message marked as decided locally); so
// until the link exists every identifier is decided on the station. A queued Authorize waits
// for repondre_Authorize() or echouer_Authorize(), which play the answer or the failure.
//
// The manager owns the station's users lists (/home/root/users.xml).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ChargePointInfos;
class ChargeSauvegardee;
class GestionContexte;
class GestionOCPP;
class ListeUtilisateurs;
class QObject;

// OCPP 1.6 AuthorizationStatus, by position in the schema's list.
enum StatutAutorisation {
    AUTORISATION_ACCEPTED = 0,
    AUTORISATION_BLOCKED = 1,
    AUTORISATION_EXPIRED = 2,
    AUTORISATION_INVALID = 3,
    AUTORISATION_CONCURRENT_TX = 4,
};

// The idTagInfo of an Authorize answer.
struct IdTagInfo {
    int status = AUTORISATION_INVALID;
    std::optional<long> expiryDate;  // seconds since the epoch
    std::optional<std::string> parentIdTag;
};

class MessageOCPP_Authorize;
// A callback of an Authorize: (the queue, or the requester when the manager calls it at once;
// the message).
using RappelAuthorize = void (*)(void* file, MessageOCPP_Authorize& message);

// An Authorize request as its callbacks read it. The requester is kept alive as long as the
// request exists.
class MessageOCPP_Authorize {
public:
    MessageOCPP_Authorize(GestionOCPP* gestion, std::shared_ptr<void> demandeur,
                          const std::string& idTag, const std::string& chargeBoxIdentity)
        : gestion_(gestion), demandeur_(std::move(demandeur)), idTag_(idTag),
          chargeBoxIdentity_(chargeBoxIdentity)
    {
    }
    GestionOCPP* get_gestion_ocpp() const { return gestion_; }
    const std::shared_ptr<void>& get_demandeur() const { return demandeur_; }
    const std::string& get_idTag() const { return idTag_; }
    const std::string& get_chargeBoxIdentity() const { return chargeBoxIdentity_; }
    // False when the request lacks its idTag.
    bool get_requete_complete() const { return !idTag_.empty(); }
    // Decided on the station: the message never reached the queue.
    bool get_methode_alternative() const { return methodeAlternative_; }
    void set_methode_alternative() { methodeAlternative_ = true; }
    // The answer's idTagInfo; absent until an answer carrying one was read.
    const std::optional<IdTagInfo>& get_reponse() const { return reponse_; }
    void set_reponse(const std::optional<IdTagInfo>& reponse) { reponse_ = reponse; }

private:
    GestionOCPP* const gestion_;
    const std::shared_ptr<void> demandeur_;
    const std::string idTag_;
    const std::string chargeBoxIdentity_;
    bool methodeAlternative_ = false;
    std::optional<IdTagInfo> reponse_;
};

// The charge-point prefix of the OCPP log lines: "[PDC n]" for the identity of a charge point
// of the model, "[     ]" otherwise.
std::string prefixe_PDC(const std::string& chargeBoxIdentity);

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

    // Publishes itself in the global OCPP-manager pointer; the destructor withdraws it.
    GestionOCPP(GestionContexte* contexte, ChargePointInfos* infosBorne);
    ~GestionOCPP();
    GestionOCPP(const GestionOCPP&) = delete;
    GestionOCPP& operator=(const GestionOCPP&) = delete;

    // Stops the messaging service (state 0).
    void arreterService();
    // Logs the new state of the messaging service when it changes, then stores it.
    void tracer_etat_service(int etat);
    // 1 while the messaging service runs.
    // Inline, so that the model reads it without linking the OCPP manager.
    int get_etat_service() const { return etatService; }
    bool get_pompeSuspendue() const;
    std::string get_nom() const { return tag; }
    ListeUtilisateurs* get_liste_utilisateurs() const { return utilisateurs.get(); }

    // Authorize of an idTag for the charge point of that identity (the station's when empty).
    // Decided at once through the failure callback (on the caller's thread) when local is set
    // or no BootNotification of that charge point is accepted; queued otherwise. Returns 0.
    int envoyer_Authorize(std::shared_ptr<void> demandeur, RappelAuthorize rappelOk,
                          RappelAuthorize rappelEchec, const std::string& idTag, bool local,
                          const std::string& chargeBoxIdentity);
    // Plays the central system's answer (its idTagInfo, absent when it had none) to the queued
    // Authorize of that id through its ok callback, or its failure through the failure callback;
    // the message is released afterwards. False when no such Authorize waits.
    bool repondre_Authorize(const std::string& idMessage, const std::optional<IdTagInfo>& info);
    bool echouer_Authorize(const std::string& idMessage);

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
    void log(int niveau, const std::string& texte) const;
    std::string identitePDC(unsigned voie) const;
    std::string identiteOuStation(const std::string& identite) const;
    // A request of that action with its sender, answer handler, identity (the station's when
    // empty) and the current time.
    Requete preparer(const char* action, QObject* contexte, Gestionnaire gestionnaire,
                     const std::string& identite) const;
    // Gives the request its message id, queues it and returns the id.
    std::string enfiler(Requete requete);

    const std::string tag = "OCPP";
    GestionContexte* const contexte;
    ChargePointInfos* const infosBorne;
    // Runs the callback of a queued Authorize outside the lock, then releases the message.
    bool jouer_Authorize(const std::string& idMessage, const std::optional<IdTagInfo>* info);

    mutable std::mutex mutex;
    std::atomic<int> etatService{0};
    uint64_t dernierIdMessage = 0;
    std::vector<Requete> file;
    struct AuthorizeEnAttente {
        std::unique_ptr<MessageOCPP_Authorize> message;
        RappelAuthorize rappelOk;
        RappelAuthorize rappelEchec;
    };
    std::map<std::string, AuthorizeEnAttente> authorizes;
    std::unique_ptr<ListeUtilisateurs> utilisateurs;
};
