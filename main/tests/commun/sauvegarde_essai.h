#pragma once
// The station's saved-request file as a test reads it, with the journal of its later changes
// played over it: every saved request rebuilt, by priority then oldest first, its kind's fields
// gathered in one record (the files are only read, never changed, so the pump may run
// meanwhile). And the central system's answer played to one saved request through its kind's own
// answer handler, for tests that run without a central system.

#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "system/station_path.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// One saved request; the fields that its kind does not carry keep their defaults.
struct RequeteSauvee {
    std::string action;           // the kind: "StartTransaction", "MeterValues", ...
    std::string idMessage;        // the request's uuid
    std::string identite;         // chargeBoxIdentity
    unsigned connecteur = 0;      // OCPP connectorId
    std::string idTag;
    int32_t transactionId = 0;
    int32_t meterStart = 0;       // Wh
    int32_t meterStop = 0;        // Wh
    int raison = -1;              // StopTransaction reason code; -1 none
    std::string valeur;           // MeterValues: the sampled energy in Wh
    std::string statut;           // StatusNotification: ChargePointStatus ("Available"...)
    std::string codeErreur;       // StatusNotification: errorCode
    std::string info;             // StatusNotification: info
    std::string vendeur;          // StatusNotification: vendorId; DataTransfer: vendorId
    std::string vendorErrorCode;  // StatusNotification
    std::string messageId;        // DataTransfer
    std::string donnees;          // DataTransfer: data
    unsigned status = 0;          // diagnostics and firmware status notifications
    int nombreTentativesMax = 0;  // attempts at most, 0 without limit
    long timestamp = 0;           // seconds since the epoch
};

inline RequeteSauvee vueRequete(const MessageOCPP& m)
{
    RequeteSauvee r;
    r.action = m.get_type();
    r.idMessage = m.get_uuid();
    r.identite = m.get_chargeBoxIdentity();
    r.nombreTentativesMax = static_cast<int>(m.get_nombreTentativesMax());
    if (auto* s = dynamic_cast<const MessageOCPP_StartTransaction*>(&m)) {
        r.connecteur = static_cast<unsigned>(s->get_connectorId());
        r.idTag = s->get_idTag();
        r.meterStart = s->get_meterStart();
        r.timestamp = s->get_timestamp();
    } else if (auto* s = dynamic_cast<const MessageOCPP_StopTransaction*>(&m)) {
        r.connecteur = static_cast<unsigned>(s->get_connecteur());
        r.idTag = s->get_idTag();
        r.transactionId = s->get_transactionId();
        r.meterStop = s->get_meterStop();
        r.raison = static_cast<int>(s->get_reason());
        r.timestamp = s->get_timestamp();
    } else if (auto* s = dynamic_cast<const MessageOCPP_MeterValues*>(&m)) {
        r.connecteur = static_cast<unsigned>(s->get_connectorId());
        r.transactionId = s->get_transactionId();
        r.valeur = s->get_valeur();
        r.timestamp = s->get_timestamp();
    } else if (auto* s = dynamic_cast<const MessageOCPP_StatusNotification*>(&m)) {
        r.connecteur = static_cast<unsigned>(s->get_connectorId());
        r.statut = nom_statut_borne(s->get_status()).value_or("inconnu");
        r.codeErreur = nom_code_erreur(s->get_errorCode()).value_or("inconnu");
        r.info = s->get_info();
        r.vendeur = s->get_vendorId();
        r.vendorErrorCode = s->get_vendorErrorCode();
        r.timestamp = s->get_timestamp();
    } else if (auto* s = dynamic_cast<const MessageOCPP_DataTransfer*>(&m)) {
        r.vendeur = s->get_vendorId();
        r.messageId = s->get_messageId();
        r.donnees = s->get_data();
    } else if (auto* s = dynamic_cast<const MessageOCPP_NotificationStatut*>(&m)) {
        r.status = s->get_status();
    }
    return r;
}

// The requests saved in that file and its journal, rebuilt, by priority then oldest first.
inline std::vector<std::unique_ptr<MessageOCPP>>
messagesSauves(const std::string& chemin = plateforme::stationPath("/home/root/ocpp_save.xml"))
{
    return FileMessagesOCPP::lire_sauvegarde(chemin);
}

// The saved-request file with nothing saved, as a clean or a drained store writes it.
inline const std::string squeletteSauvegarde =
    "<OCPP>\n"
    "    <liste>\n        <priorite>0</priorite>\n        <messages/>\n    </liste>\n"
    "    <liste>\n        <priorite>1</priorite>\n        <messages/>\n    </liste>\n"
    "    <liste>\n        <priorite>2</priorite>\n        <messages/>\n    </liste>\n"
    "    <liste>\n        <priorite>3</priorite>\n        <messages/>\n    </liste>\n"
    "</OCPP>\n";

// The saved-request file and the journal of its later changes as they are on disk, one text after
// the other, to find a value written there.
inline std::string texteSauve(
    const std::string& chemin = plateforme::stationPath("/home/root/ocpp_save.xml"))
{
    std::string texte;
    for (const std::string& fichier : {chemin, chemin + ".journal"}) {
        std::ifstream lu(fichier, std::ios::binary);
        texte.append(std::istreambuf_iterator<char>(lu), {});
    }
    return texte;
}

// The views of those requests (of that kind when one is named), in their order.
inline std::vector<RequeteSauvee> vuesRequetes(
    const std::vector<std::unique_ptr<MessageOCPP>>& messages, const std::string& action)
{
    std::vector<RequeteSauvee> lues;
    for (const std::unique_ptr<MessageOCPP>& m : messages)
        if (action.empty() || m->get_type() == action)
            lues.push_back(vueRequete(*m));
    return lues;
}

// The requests saved on disk (of that kind when one is named), by priority then oldest first.
inline std::vector<RequeteSauvee> requetesSauvees(const std::string& action = {})
{
    return vuesRequetes(messagesSauves(), action);
}

// The saved requests the station holds (of that kind when one is named): on disk, or in memory
// only while the disk refuses them.
inline std::vector<RequeteSauvee> requetesTenues(GestionOCPP& ocpp, const std::string& action = {})
{
    return vuesRequetes(ocpp.get_file_messages()->requetes_sauvegardees(), action);
}

// Plays the central system's answer to the saved request of that uuid through its kind's answer
// handler (a StartTransaction's transaction id, accepted idTag), as the pump does once it is
// answered, and removes it. False when the station holds no such request.
inline bool jouerReponse(GestionOCPP& ocpp, const std::string& uuid, int32_t transactionId)
{
    FileMessagesOCPP* file = ocpp.get_file_messages();
    for (std::unique_ptr<MessageOCPP>& message : file->requetes_sauvegardees()) {
        if (message->get_uuid() != uuid)
            continue;
        message->set_gestion_ocpp(&ocpp);
        if (auto* start = dynamic_cast<MessageOCPP_StartTransaction*>(message.get()))
            start->set_reponse(transactionId, std::nullopt);
        if (RappelOCPP rappel = message->get_rappel_ok())
            rappel(file, message.get());
        file->get_sauvegarde()->supprimer(*message);
        return true;
    }
    return false;
}
