#pragma once
// The requests that live in the queue's memory only: BootNotification (priority 0, attempts
// without limit, a wait chosen by each failure), Authorize (priority 1, one attempt) and
// Heartbeat (priority 2, one attempt). Their answers are copied into plain records that live as
// long as the request.

#include "ocpp/message_ocpp.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct EnteteSoap;

// A text field of a request: absent (null) when empty. The engine only reads it.
char* champ(const std::string& texte);
// The header every request carries: its uuid as MessageID on every attempt.
EnteteSoap entete(const MessageOCPP& message);

// Seconds a station may differ from the central system's time before its clock is set: the
// clock is set when the station is 60 s or more ahead, or more than 60 s behind.
bool horloge_a_regler(time_t station, time_t centrale);

// The wait before the next BootNotification after a failed attempt: the answer's interval when
// not 0; else, when the central system answered, the step after the current wait in the ladder
// 10, 60, 300, 600, 900, 1800, 2700, 3600, 28800 (10 from any other value); else 30 s.
uint32_t attente_boot(uint32_t intervalActuel, uint32_t intervalReponse, bool repondu);

class MessageOCPP_Heartbeat : public MessageOCPP {
public:
    // hors_ligne: the charge point was already reported offline when the request was built.
    MessageOCPP_Heartbeat(const std::string& chargeBoxIdentity, const std::string& url,
                          void* demandeur, GestionOCPP* gestion, bool hors_ligne);
    std::string get_type() const override { return "Heartbeat"; }
    bool get_hors_ligne() const { return hors_ligne; }
    // The central system's time; none before an answer, or when the answer lacked it.
    std::optional<time_t> get_currentTime() const { return currentTime; }

    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);
    static void rappel_echec(FileMessagesOCPP* file, MessageOCPP* message);

protected:
    void envoyer() override;

private:
    const bool hors_ligne;
    std::optional<time_t> currentTime;
};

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
    int status = AUTORISATION_INVALID;  // a StatutAutorisation
    std::optional<time_t> expiryDate;
    std::optional<std::string> parentIdTag;
};

class MessageOCPP_Authorize : public MessageOCPP {
public:
    // The request holds its requester as long as it exists (get_demandeur() gives the same
    // object). An empty idTag leaves the request incomplete. With tracer, the creation line is
    // logged.
    MessageOCPP_Authorize(const std::string& chargeBoxIdentity, const std::string& url,
                          std::shared_ptr<void> demandeur, GestionOCPP* gestion,
                          const std::string& idTag, bool tracer, RappelOCPP ok, RappelOCPP echec);
    std::string get_type() const override { return "Authorize"; }
    std::string texte_requete() const override;
    const std::string& get_idTag() const { return idTag; }
    const std::shared_ptr<void>& get_demandeur_partage() const { return demandeurPartage; }
    // The answer's idTagInfo: absent until an answer was read, and when the central system
    // answered without a status (never read as a default status).
    const std::optional<IdTagInfo>& get_reponse() const { return reponse; }

protected:
    void envoyer() override;
    // Written by the exchange, or by a kind that stands in for it.
    std::optional<IdTagInfo> reponse;

private:
    const std::shared_ptr<void> demandeurPartage;
    const std::string idTag;
};

// What a BootNotification tells of its charge point; an empty value or "a" counts as not
// given. The ICCID and IMSI are read from the SIM at every attempt instead.
struct InfosBoot {
    std::string chargePointVendor;
    std::string chargePointModel;
    std::string chargePointSerialNumber;
    std::string chargeBoxSerialNumber;
    std::string firmwareVersion;
    std::string meterType;
    std::string meterSerialNumber;
};

// The answer to a BootNotification; each value absent until read. An answer without interval
// counts as interval 0.
struct ReponseBoot {
    std::optional<int> status;  // position in RegistrationStatus: Accepted, Pending, Rejected
    std::optional<time_t> currentTime;
    uint32_t interval = 0;
};

class MessageOCPP_BootNotification : public MessageOCPP {
public:
    MessageOCPP_BootNotification(const std::string& chargeBoxIdentity, const std::string& url,
                                 void* demandeur, GestionOCPP* gestion, const InfosBoot& infos);
    std::string get_type() const override { return "BootNotification"; }
    // The request's fields as they leave: not given ones are empty.
    const InfosBoot& get_requete() const { return requete; }
    // As the last acquisition read them; none when the tool gave nothing usable.
    const std::optional<std::string>& get_iccid() const { return iccid; }
    const std::optional<std::string>& get_imsi() const { return imsi; }
    const ReponseBoot& get_reponse() const { return reponse; }

    // How long the SIM tool may take for each number.
    static constexpr std::chrono::milliseconds DELAI_OUTIL_SIM{2000};
    // Reads the ICCID and the IMSI from the SIM tool into the request and the station
    // information; a tool that takes longer than delai for a number gives none.
    void acquerir_iccid_imsi(std::chrono::milliseconds delai = DELAI_OUTIL_SIM);

    static void rappel_ok(FileMessagesOCPP* file, MessageOCPP* message);
    static void rappel_echec(FileMessagesOCPP* file, MessageOCPP* message);

protected:
    void envoyer() override;

private:
    // One run of the SIM tool with that argument ("--iccid", "--imsi"); the text it printed,
    // without newlines, tabs and carriage returns, or none when unusable (logged after the
    // value's name, "ICCID: " or "IMSI:  ").
    std::optional<std::string> interrogerSIM(const std::string& argument, const char* nom,
                                             std::chrono::milliseconds delai);

    InfosBoot requete;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    ReponseBoot reponse;
    bool rejete = false;
    bool en_attente = false;
    bool incomplet = false;
};
