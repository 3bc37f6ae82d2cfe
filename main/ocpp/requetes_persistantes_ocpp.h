#pragma once
// The requests that must reach the central system even across a restart: StatusNotification,
// StartTransaction, StopTransaction, MeterValues, DataTransfer and the diagnostics and firmware
// status notifications. The queue never keeps them in memory: each is written into the
// saved-request file when queued and rebuilt from it (relire) when its turn comes, so its fields
// are saved by sauvegarder_champs and read back by the kind's relire, side by side here.
//
// Enumerated values (statuses, error codes, reasons) are held as their position in the OCPP 1.6
// schema's list; a position outside the list leaves the request incomplete, so it is dropped when
// queued instead of being saved to stay stuck.

#include "ocpp/message_ocpp.h"
#include "ocpp/requetes_ocpp.h"

#include <memory>
#include <optional>
#include <string>


// The network operator's vendorId, the one setting shared with the card-payment report (the
// interface configuration's): requests carrying it never show their data in the log lines.
std::string vendorId_operateur();

// Names of the enumerations, by position; none for a position outside the list.
std::optional<std::string> nom_statut_borne(unsigned code);
std::optional<std::string> nom_code_erreur(unsigned code);
std::optional<std::string> nom_raison_arret(unsigned code);
std::optional<std::string> nom_statut_diagnostic(unsigned code);
std::optional<std::string> nom_statut_firmware(unsigned code);
// Position of a ChargePointStatus or ChargePointErrorCode name; none for an unknown name.
std::optional<unsigned> code_statut_borne(const std::string& nom);
std::optional<unsigned> code_erreur_borne(const std::string& nom);

// Base of the saved kinds: the exchange's outcome, where a failure counts as an attempt once
// this object has sent its request completely (on this attempt or an earlier one).
class MessagePersistantOCPP : public MessageOCPP {
public:
    bool est_persistant() const override { return true; }

protected:
    using MessageOCPP::MessageOCPP;
    // Sets derniere_erreur and etat from the exchange's result.
    void conclure(int erreur, bool parti);
    // The creation line: the kind, " - NEW -" and the text.
    void tracer_creation(const std::string& texte) const;

private:
    bool deja_parti = false;
};

class MessageOCPP_StatusNotification : public MessagePersistantOCPP {
public:
    // timestamp 0: none. vendorErrorCode "null" or "NULL" counts as none.
    MessageOCPP_StatusNotification(const std::string& chargeBoxIdentity, const std::string& url,
                                   void* demandeur, GestionOCPP* gestion, int connectorId,
                                   unsigned status, unsigned errorCode, const std::string& info,
                                   long timestamp, const std::string& vendorId,
                                   const std::string& vendorErrorCode, bool tracer);
    std::string get_type() const override { return "StatusNotification"; }
    std::string texte_requete() const override;
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);

    int get_connectorId() const { return connectorId; }
    unsigned get_status() const { return status; }
    unsigned get_errorCode() const { return errorCode; }
    const std::string& get_info() const { return info; }
    long get_timestamp() const { return timestamp; }
    const std::string& get_vendorId() const { return vendorId; }
    const std::string& get_vendorErrorCode() const { return vendorErrorCode; }

protected:
    void envoyer() override;

private:
    const int connectorId;
    const unsigned status;
    const unsigned errorCode;
    const std::string info;
    const long timestamp;
    const std::string vendorId;
    const std::string vendorErrorCode;
};

class MessageOCPP_StartTransaction : public MessagePersistantOCPP {
public:
    // An empty idTag or a timestamp 0 leaves the request incomplete; reservationId 0: none.
    MessageOCPP_StartTransaction(const std::string& chargeBoxIdentity, const std::string& url,
                                 void* demandeur, GestionOCPP* gestion, int connectorId,
                                 const std::string& idTag, long timestamp, int meterStart,
                                 int reservationId, bool tracer);
    std::string get_type() const override { return "StartTransaction"; }
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    // Gives the transaction id to the manager's table, to the lane whose transaction holds this
    // request's uuid and to the saved requests of the transaction still without it; then keeps
    // the white list up to date with the answer's idTagInfo.
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);

    int get_connectorId() const { return connectorId; }
    const std::string& get_idTag() const { return idTag; }
    long get_timestamp() const { return timestamp; }
    int get_meterStart() const { return meterStart; }
    int get_reservationId() const { return reservationId; }
    // The answer: absent until read, and when the central system left it out.
    std::optional<int> get_transactionId_recu() const { return transactionIdRecu; }
    const std::optional<IdTagInfo>& get_idTagInfo() const { return idTagInfo; }
    // Plays an answer read elsewhere.
    void set_reponse(std::optional<int> transactionId, std::optional<IdTagInfo> info);

protected:
    void envoyer() override;

private:
    const int connectorId;
    const std::string idTag;
    const long timestamp;
    const int meterStart;
    const int reservationId;
    std::optional<int> transactionIdRecu;
    std::optional<IdTagInfo> idTagInfo;
};

class MessageOCPP_StopTransaction : public MessagePersistantOCPP {
public:
    // transactionId 0: none yet, taken from the manager's table when sent. A timestamp 0 or a
    // reason outside the list leaves the request incomplete; connecteur is kept for the
    // station's own use (the table), not sent.
    MessageOCPP_StopTransaction(const std::string& chargeBoxIdentity, const std::string& url,
                                void* demandeur, GestionOCPP* gestion, int transactionId,
                                long timestamp, int meterStop, const std::string& idTag,
                                int connecteur, unsigned reason, bool tracer);
    std::string get_type() const override { return "StopTransaction"; }
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);

    int get_transactionId() const { return transactionId; }
    long get_timestamp() const { return timestamp; }
    int get_meterStop() const { return meterStop; }
    const std::string& get_idTag() const { return idTag; }
    int get_connecteur() const { return connecteur; }
    unsigned get_reason() const { return reason; }
    const std::optional<IdTagInfo>& get_idTagInfo() const { return idTagInfo; }
    // Plays an answer read elsewhere.
    void set_reponse(std::optional<IdTagInfo> info) { idTagInfo = std::move(info); }

protected:
    void envoyer() override;

private:
    int transactionId;
    const long timestamp;
    const int meterStop;
    const std::string idTag;
    const int connecteur;
    const unsigned reason;
    std::optional<IdTagInfo> idTagInfo;
};

class MessageOCPP_MeterValues : public MessagePersistantOCPP {
public:
    // One meter value with one sampled value; timestamp 0: now. An empty reading leaves the
    // request incomplete. transactionId 0: none yet, taken from the manager's table when sent.
    // The station sends meter values only of a charging connector, which are billing data: like
    // the StartTransaction and StopTransaction they are never given up on transport failures
    // and go out in order once the central system answers.
    MessageOCPP_MeterValues(const std::string& chargeBoxIdentity, const std::string& url,
                            void* demandeur, GestionOCPP* gestion, int connectorId,
                            int transactionId, const std::string& valeur, long timestamp,
                            bool tracer);
    std::string get_type() const override { return "MeterValues"; }
    std::string texte_requete() const override;
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);

    int get_connectorId() const { return connectorId; }
    int get_transactionId() const { return transactionId; }
    const std::string& get_valeur() const { return valeur; }
    long get_timestamp() const { return timestamp; }

protected:
    void envoyer() override;

private:
    const int connectorId;
    int transactionId;
    const std::string valeur;
    const long timestamp;
};

class MessageOCPP_DataTransfer : public MessagePersistantOCPP {
public:
    // An empty vendorId leaves the request incomplete.
    MessageOCPP_DataTransfer(const std::string& chargeBoxIdentity, const std::string& url,
                             void* demandeur, GestionOCPP* gestion, const std::string& vendorId,
                             const std::string& messageId, const std::string& data, bool tracer);
    std::string get_type() const override { return "DataTransfer"; }
    std::string texte_requete() const override;
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);
    static void rappel_echec(FileMessagesOCPP* file, MessageOCPP* message);

    const std::string& get_vendorId() const { return vendorId; }
    const std::string& get_messageId() const { return messageId; }
    const std::string& get_data() const { return data; }
    const std::optional<std::string>& get_data_recue() const { return dataRecue; }

protected:
    void envoyer() override;

private:
    // The fields as the log lines show them; the data only when shown is set.
    std::string texte_champs(bool donnees) const;

    const std::string vendorId;
    const std::string messageId;
    const std::string data;
    std::optional<std::string> dataRecue;
};

// The diagnostics and firmware status notifications: one status code, two attempts.
class MessageOCPP_NotificationStatut : public MessagePersistantOCPP {
public:
    void sauvegarder_champs(tinyxml2::XMLElement& element) const override;
    unsigned get_status() const { return status; }
    std::string texte_requete() const override;
    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);

protected:
    MessageOCPP_NotificationStatut(const std::string& chargeBoxIdentity, const std::string& url,
                                   void* demandeur, GestionOCPP* gestion, unsigned status,
                                   const char* operation, RappelOCPP echec,
                                   std::optional<std::string> (*nom)(unsigned));
    // The status read back from a saved element; none when missing or 99.
    static std::optional<unsigned> relire_status(const tinyxml2::XMLElement& req);

    const unsigned status;
    std::optional<std::string> (*const nom)(unsigned);
};

class MessageOCPP_DiagnosticsStatusNotification : public MessageOCPP_NotificationStatut {
public:
    MessageOCPP_DiagnosticsStatusNotification(const std::string& chargeBoxIdentity,
                                              const std::string& url, void* demandeur,
                                              GestionOCPP* gestion, unsigned status, bool tracer);
    std::string get_type() const override { return "DiagnosticsStatusNotification"; }
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_echec(FileMessagesOCPP* file, MessageOCPP* message);

protected:
    void envoyer() override;
};

class MessageOCPP_FirmwareStatusNotification : public MessageOCPP_NotificationStatut {
public:
    MessageOCPP_FirmwareStatusNotification(const std::string& chargeBoxIdentity,
                                           const std::string& url, void* demandeur,
                                           GestionOCPP* gestion, unsigned status, bool tracer);
    std::string get_type() const override { return "FirmwareStatusNotification"; }
    static std::unique_ptr<MessageOCPP> relire(const std::string& identite, const std::string& url,
                                               const tinyxml2::XMLElement& req);
    static void rappel_echec(FileMessagesOCPP* file, MessageOCPP* message);

protected:
    void envoyer() override;
};
