// The bodies of the operations of the charge point's SOAP service. Each runs on the thread of
// the connection that carries it: the common entry (the identity of the request's header must
// name a charge point of the model exactly, and that charge point's BootNotification must be
// accepted or pending, else a Sender fault), the first log line, the reading and checking of its
// fields, the call of the manager's logic, the answer's status and its WS-Addressing header.

#include "Configuration/chargepointinfos.h"
#include "Contexte/infoscharge.h"
#include "Contexte/voiedecharge.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/message_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "remote_management/situation_voie.h"

#include "soapChargePointServiceSoapService.h"

#include <uuid/uuid.h>

#include <optional>
#include <vector>

namespace {

// The log channel of every line written here, and the tag passed to each of the manager's
// handlers.
const char* const TAG = "OCPP";

// One request being served: its context, the charge point its identity names, its operation
// prefix, and whether one of its checks failed it.
struct Requete {
    ChargePointServiceSoapService* service;
    GestionOCPP* gestion = nullptr;
    PDC* pdc = nullptr;
    std::string identite;
    std::string prefixe;
    // Set by any check that fails the request. Once it is set, resoudre returns nothing, and the
    // operations that test it skip the manager and answer with their refusal.
    bool echec = false;

    void log(int niveau, const std::string& texte) const
    {
        journaliser(TAG, niveau, prefixe + texte);
    }
    // Valid only after entree has succeeded, because pdc is null before that. A unit of the model
    // is this id plus a connector number.
    unsigned idPDC() const { return pdc->get_id(); }
};

ChargePointInfos* infosBorne()
{
    return get_infosBorne();
}

// The common entry: SOAP_OK when the request may be served, else the fault raised.
int entree(ChargePointServiceSoapService* service, const char* operation, bool prefixePDC,
           Requete& r)
{
    struct soap* soap = service->soap;
    r.service = service;
    // soap->user must hold the listening EcouteOCPP object; the manager is taken from it for every
    // request.
    r.gestion = static_cast<EcouteOCPP*>(soap->user)->get_gestion();
    if (soap->header != nullptr && soap->header->ns1__chargeBoxIdentity != nullptr)
        r.identite = soap->header->ns1__chargeBoxIdentity;
    SysModel* modele = get_model();
    // An empty identity or a missing model never reaches the lookup and ends as IdentityMismatch.
    r.pdc = modele != nullptr && !r.identite.empty() ? modele->get_PDCParIdentite(r.identite)
                                                     : nullptr;
    // The stored identity is compared again. A charge point that the lookup returns for an
    // identity that differs from its own still gets IdentityMismatch.
    if (r.pdc == nullptr || r.pdc->get_infosOCPP()->get_identity() != r.identite)
        return soap_sender_fault_subcode(soap, "IdentityMismatch",
                                         "Sender sent the wrong identity value.", nullptr);
    const PDC_Infos_OCPP* infos = r.pdc->get_infosOCPP();
    // Only a charge point whose BootNotification was accepted (drapeauOCPP) or is still pending is
    // served. Any other gets a SecurityError fault before its fields are read.
    if (!infos->get_drapeauOCPP() && !infos->get_boot_en_attente())
        return soap_sender_fault_subcode(
            soap, "SecurityError",
            "Sender failed authentication or is not authorized to use the requested operation.",
            nullptr);
    // Example: UnlockConnector for charge point 2 gives "[PDC 2][INCOMING][UnlockConnector] ".
    // Without prefixePDC the prefix starts at "[INCOMING]".
    r.prefixe = (prefixePDC ? prefixe_PDC(r.identite) : std::string()) + "[INCOMING][" +
                operation + "] ";
    // The first line of every served request is the identity it claimed.
    r.log(NIVEAU_RECU, r.identite);
    return SOAP_OK;
}

// The answer's header: a new message id, the request's id as RelatesTo, the station's own URL
// as From, the central system's as To, the action and the identity.
void renseigner_entete_reponse(const Requete& r, const char* action)
{
    struct soap* soap = r.service->soap;
    // A request without a MessageID gets an empty RelatesTo.
    const char* idRequete = soap->header != nullptr && soap->header->wsa5__MessageID != nullptr
                                ? soap->header->wsa5__MessageID
                                : "";
    uuid_t uuid;
    uuid_generate(uuid);
    char texteUuid[37];
    uuid_unparse_lower(uuid, texteUuid);
    // Every string is copied into the soap context's memory, so the header outlives this
    // function's locals. The request's header is replaced only at the end, after its MessageID has
    // been copied into RelatesTo.
    auto* entete = soap_new_SOAP_ENV__Header(soap);
    entete->wsa5__MessageID = soap_strdup(soap, texteUuid);
    entete->wsa5__RelatesTo = soap_new_wsa5__RelatesToType(soap);
    entete->wsa5__RelatesTo->__item = soap_strdup(soap, idRequete);
    entete->wsa5__From = soap_new_wsa5__EndpointReferenceType(soap);
    entete->wsa5__From->Address = soap_strdup(soap, r.gestion->get_url_locale().c_str());
    const ChargePointInfos* infos = r.gestion->get_configuration();
    // Without a station configuration, To is empty.
    entete->wsa5__To =
        soap_strdup(soap, infos != nullptr ? infos->get_url_OCPP().c_str() : "");
    entete->wsa5__Action = soap_strdup(soap, action);
    entete->ns1__chargeBoxIdentity = soap_strdup(soap, r.identite.c_str());
    soap->header = entete;
}

std::string texteUnite(int32_t n)
{
    // The value is shown as unsigned, so -1 prints as 4294967295.
    return std::to_string(static_cast<uint32_t>(n));
}

// How a connectorId becomes a unit of the model (charge point id + connectorId): the skip key
// of the operation, if any, and whether connector 0 asks ReserveConnectorZeroSupported.
struct Resolution {
    // The configuration key's name, used only in the log lines. When it is null, no skip rule
    // applies.
    const char* cleSaut = nullptr;
    // The configuration getter that, when it returns true, forces the connector to 0, the charge
    // point itself.
    bool (ChargePointInfos::*saut)() const = nullptr;
    // Connector 0 is accepted only when ReserveConnectorZeroSupported is on.
    bool zeroReserve = false;
    // Label of the last line, which shows the resolved unit.
    const char* texteValide = "connectorId: ";
};

// The unit; none when the request failed here (or had failed already).
std::optional<uint32_t> resoudre(Requete& r, const int* connectorId, const Resolution& regle)
{
    // n stays empty when the request has no connectorId. The skip rule can still set it to 0, and
    // then the missing field does not fail the request.
    std::optional<int32_t> n;
    if (connectorId != nullptr) {
        n = *connectorId;
        r.log(NIVEAU_RECU, "connectorId: " + texteUnite(*n) + ", EVSE " + texteUnite(r.idPDC()));
    } else {
        r.log(NIVEAU_ERREUR, "connectorId: missing field");
    }
    if (regle.cleSaut != nullptr) {
        const ChargePointInfos* infos = infosBorne();
        // With no station configuration, the skip rule counts as off. Example: ChangeAvailability
        // for connector 2 with the skip key on becomes connector 0.
        if (infos != nullptr && (infos->*regle.saut)()) {
            r.log(NIVEAU_INFO, std::string(regle.cleSaut) + " enabled -> connectorId becomes 0");
            n = 0;
        } else {
            r.log(NIVEAU_INFO,
                  std::string(regle.cleSaut) + " disabled -> connectorId comes from the request");
        }
    }
    // A connector that is still missing fails the request. A request failed earlier (a missing
    // idTag, for instance) stops here too.
    if (!n)
        r.echec = true;
    if (r.echec)
        return std::nullopt;
    if (regle.zeroReserve && *n == 0) {
        const ChargePointInfos* infos = infosBorne();
        // A missing configuration refuses connector 0, just as a disabled setting does.
        if (infos != nullptr && infos->get_ReserveConnectorZeroSupported()) {
            r.log(NIVEAU_INFO, "ReserveConnectorZeroSupported enabled -> connectorId valid");
        } else {
            r.log(NIVEAU_INFO, "ReserveConnectorZeroSupported disabled -> connectorID rejected");
            r.echec = true;
            return std::nullopt;
        }
    }
    // Example: charge point id 20 with connectorId 2 gives unit 22. connectorId 0 gives 20, the
    // charge point itself, which needs no connector lookup. connectorId -1 wraps to 19 here but is
    // refused by the sign test below.
    const uint32_t unite = r.idPDC() + static_cast<uint32_t>(*n);
    r.log(NIVEAU_RECU, "connectorId -> becomes " + std::to_string(unite));
    // A negative connectorId, or one past the charge point's connectors, names nothing.
    if (*n < 0 || (unite != r.idPDC() && r.pdc->get_connecteur(unite) == nullptr)) {
        r.log(NIVEAU_ERREUR, "connectorId incorrect");
        r.echec = true;
        return std::nullopt;
    }
    r.log(NIVEAU_RECU, regle.texteValide + std::to_string(unite));
    return unite;
}

// A text field of the request: its value, or the line that says it is missing (and the failure
// of the request when it is required).
std::string champ(Requete& r, const char* valeur, const std::string& present,
                  const std::string& manquant, int niveauManquant, bool requis)
{
    // A missing optional field is only logged at niveauManquant. A missing required one also fails
    // the request. In both cases the value returned is empty.
    if (valeur != nullptr) {
        r.log(NIVEAU_RECU, present + valeur);
        return valeur;
    }
    r.log(niveauManquant, manquant);
    if (requis)
        r.echec = true;
    return {};
}

// A profile of the request, held on that absolute connector number; a period's limit is read
// as a decimal number to its tenth. illisible: the first limit that is not a number of zero or
// more, which refuses the profile (read as 0 it would hold the charge).
DonneesProfil lireProfil(const ns1__ChargingProfile& p, uint32_t connecteur, std::string& illisible)
{
    DonneesProfil d;
    d.id = p.chargingProfileId;
    d.priorite = p.stackLevel;
    d.but = static_cast<int>(p.chargingProfilePurpose);
    d.type = static_cast<int>(p.chargingProfileKind);
    d.idConnecteur = connecteur;
    // Fields absent from the request keep the defaults of DonneesProfil.
    if (p.transactionId != nullptr)
        d.idTransaction = *p.transactionId;
    if (p.validFrom != nullptr)
        d.debutValidite = static_cast<Instant>(*p.validFrom);
    if (p.validTo != nullptr)
        d.finValidite = static_cast<Instant>(*p.validTo);
    if (p.recurrencyKind != nullptr)
        d.recurrence = *p.recurrencyKind == ns1__RecurrencyKindType__Weekly ? HEBDOMADAIRE
                                                                            : QUOTIDIENNE;
    if (const ns1__ChargingSchedule* s = p.chargingSchedule) {
        // Any unit other than A is read as W.
        d.planning.unite = s->chargingRateUnit == ns1__ChargingRateUnitType__A ? UNITE_A : UNITE_W;
        if (s->duration != nullptr)
            d.planning.duree = *s->duration;
        if (s->startSchedule != nullptr)
            d.planning.debut = static_cast<Instant>(*s->startSchedule);
        if (s->minChargingRate != nullptr)
            d.planning.tauxMinimum = s->minChargingRate;
        // Null periods are skipped; the others keep the request's order.
        for (int i = 0; i < s->__sizechargingSchedulePeriod; ++i) {
            const ns1__ChargingSchedulePeriod* sp = s->chargingSchedulePeriod[i];
            if (sp == nullptr)
                continue;
            PeriodeCharge periode;
            periode.debut = sp->startPeriod;
            // Only the first unreadable limit is recorded, and its period is still appended. The
            // refusal rests on illisible being non-empty. A null limit is shown as empty text.
            if (!periode.lireLimite(sp->limit) && illisible.empty())
                illisible = "limit illisible: " + texteAffichable(sp->limit != nullptr ? sp->limit : "");
            if (sp->numberPhases != nullptr)
                periode.nombrePhases = *sp->numberPhases;
            d.planning.periodes.push_back(periode);
        }
    }
    return d;
}

}  // namespace

int ChargePointServiceSoapService::Reset(ns1__ResetRequest* requete, ns1__ResetResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "Reset", false, r))
        return faute;
    // The answer starts as Rejected and turns to Accepted only for a known type.
    reponse.status = ns1__ResetStatus__Rejected;
    int type = 0;
    // Hard is recorded as 2 and Soft as 1; 0 means the type was not recognised.
    if (requete->type == ns1__ResetType__Hard) {
        r.log(NIVEAU_RECU, "Type de reset demandé: HARD ");
        type = 2;
    } else if (requete->type == ns1__ResetType__Soft) {
        r.log(NIVEAU_RECU, "Type de reset demandé: SOFT ");
        type = 1;
    } else {
        r.log(NIVEAU_ERREUR, "Type de reset demandé inconnu ");
    }
    // Only this request's accepted type raises the flag: a refused request never triggers a
    // reset an earlier request left recorded.
    if (type != 0) {
        reponse.status = ns1__ResetStatus__Accepted;
        // The type is recorded before the flag that asks for the reset.
        set_typeReset(type);
        set_resetDemande(true);
    }
    renseigner_entete_reponse(r, "/ResetResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::UnlockConnector(ns1__UnlockConnectorRequest* requete,
                                                   ns1__UnlockConnectorResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "UnlockConnector", true, r))
        return faute;
    // The default rule has no skip key and no zero-reserve check, so connector 0 reaches the
    // manager as the charge point's own unit.
    const std::optional<uint32_t> unite = resoudre(r, &requete->connectorId, Resolution{});
    // A connector that did not resolve counts as result 1, UnlockFailed, without calling the
    // manager.
    const int resultat = unite ? r.gestion->traiter_UnlockConnector(TAG, r.prefixe, *unite) : 1;
    struct Retour {
        ns1__UnlockStatus statut;
        int niveau;
        const char* texte;
    };
    static const Retour retours[] = {{ns1__UnlockStatus__Unlocked, NIVEAU_RECU, "Unlocked"},
                                   {ns1__UnlockStatus__UnlockFailed, NIVEAU_ERREUR, "UnlockFailed"},
                                   {ns1__UnlockStatus__NotSupported, NIVEAU_ERREUR, "NotSupported"}};
    // Results 0 to 2 index the table. Any other value from the manager answers UnlockFailed with
    // its own log text.
    const Retour retour = resultat >= 0 && resultat <= 2
                            ? retours[resultat]
                            : Retour{ns1__UnlockStatus__UnlockFailed, NIVEAU_ERREUR,
                                    "UnlockFailed (unknown result)"};
    reponse.status = retour.statut;
    r.log(retour.niveau, std::string("-> Response - status: ") + retour.texte + " - ");
    renseigner_entete_reponse(r, "/UnlockConnectorResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::ChangeAvailability(ns1__ChangeAvailabilityRequest* requete,
                                                      ns1__ChangeAvailabilityResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "ChangeAvailability", true, r))
        return faute;
    Resolution regle;
    regle.cleSaut = "SkipConnectorIdOnChangeAvailabilityRequests";
    regle.saut = &ChargePointInfos::get_SkipConnectorIdOnChangeAvailabilityRequests;
    // The connector is resolved before the type is checked, so both are logged even when one of
    // them fails.
    const std::optional<uint32_t> unite = resoudre(r, &requete->connectorId, regle);
    // 1 asks for Inoperative and 0 for Operative, as passed to the manager.
    int inoperative = 0;
    const char* type = "unknown";
    if (requete->type == ns1__AvailabilityType__Inoperative) {
        type = "Inoperative";
        inoperative = 1;
    } else if (requete->type == ns1__AvailabilityType__Operative) {
        type = "Operative";
    } else {
        // An unknown type fails the request. Its log line still shows "unknown".
        r.echec = true;
    }
    r.log(NIVEAU_RECU, std::string("type: ") + type);
    // A failed request counts as 1. From the manager, 0 answers Accepted, 1 answers Rejected, and
    // any other value answers Scheduled.
    const int resultat = !r.echec && unite ? r.gestion->traiter_ChangeAvailability(
                                                 TAG, r.prefixe, *unite, inoperative)
                                           : 1;
    if (resultat == 1) {
        reponse.status = ns1__AvailabilityStatus__Rejected;
        r.log(NIVEAU_ERREUR, "-> Response - status: Rejected - ");
    } else if (resultat == 0) {
        reponse.status = ns1__AvailabilityStatus__Accepted;
        r.log(NIVEAU_RECU, "-> Response - status: Accepted - ");
    } else {
        reponse.status = ns1__AvailabilityStatus__Scheduled;
        r.log(NIVEAU_RECU, "-> Response - status: Scheduled - ");
    }
    renseigner_entete_reponse(r, "/ChangeAvailabilityResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::RemoteStartTransaction(
    ns1__RemoteStartTransactionRequest* requete, ns1__RemoteStartTransactionResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "RemoteStartTransaction", true, r))
        return faute;
    // idTag is read first. When it is missing, the request fails, resoudre returns nothing and the
    // answer is Rejected.
    const std::string idTag =
        champ(r, requete->idTag, "idTag: ", "idTag: missing field", NIVEAU_ERREUR, true);
    Resolution regle;
    regle.cleSaut = "SkipConnectorIdOnRemoteStartTxRequests";
    regle.saut = &ChargePointInfos::get_SkipConnectorIdOnRemoteStartTxRequests;
    // connectorId is optional in this request: a missing one is logged as an error, and it becomes
    // 0 only when the skip key is on.
    const std::optional<uint32_t> unite = resoudre(r, requete->connectorId, regle);
    // The manager is called only for a resolved unit; otherwise the answer is Rejected.
    const bool accepte =
        unite && r.gestion->traiter_RemoteStartTransaction(TAG, r.prefixe, *unite, idTag);
    reponse.status = accepte ? ns1__RemoteStartStopStatus__Accepted
                             : ns1__RemoteStartStopStatus__Rejected;
    r.log(accepte ? NIVEAU_RECU : NIVEAU_ERREUR,
          accepte ? "-> returned - status: Accepted - " : "-> returned - status: Rejected - ");
    renseigner_entete_reponse(r, "/RemoteStartTransactionResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::RemoteStopTransaction(
    ns1__RemoteStopTransactionRequest* requete, ns1__RemoteStopTransactionResponse& reponse)
{
    Requete r;
    // No charge-point prefix here: the log lines start at "[INCOMING]".
    if (const int faute = entree(this, "RemoteStopTransaction", false, r))
        return faute;
    r.log(NIVEAU_RECU, "transactionId: " + texteUnite(requete->transactionId));
    // transactionId is passed as given, with the charge point's id, and no field check is made.
    const bool accepte = r.gestion->traiter_RemoteStopTransaction(
        TAG, r.prefixe, requete->transactionId, r.idPDC());
    reponse.status = accepte ? ns1__RemoteStartStopStatus__Accepted
                             : ns1__RemoteStartStopStatus__Rejected;
    r.log(accepte ? NIVEAU_RECU : NIVEAU_ERREUR,
          accepte ? "-> returned - status: Accepted - " : "-> returned - status: Rejected - ");
    renseigner_entete_reponse(r, "/RemoteStopTransactionResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::ReserveNow(ns1__ReserveNowRequest* requete,
                                              ns1__ReserveNowResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "ReserveNow", false, r))
        return faute;
    Resolution regle;
    regle.cleSaut = "SkipConnectorIdOnReserveNowRequests";
    regle.saut = &ChargePointInfos::get_SkipConnectorIdOnReserveNowRequests;
    // Connector 0 is allowed only when the station supports reserving it. The label width lines up
    // with the other fields of this request.
    regle.zeroReserve = true;
    regle.texteValide = "connectorId:   ";
    const std::optional<uint32_t> unite = resoudre(r, &requete->connectorId, regle);
    // expiryDate is passed to the manager as whole seconds.
    const long expiration = static_cast<long>(requete->expiryDate);
    r.log(NIVEAU_RECU, "expiryDate:    " + std::to_string(expiration) + " -> " +
                           texte_heure_locale(requete->expiryDate));
    const std::string idTag =
        champ(r, requete->idTag, "idTag:         ", "idTag: missing field", NIVEAU_ERREUR, true);
    // parentIdTag is optional: when it is missing, a warning is logged and an empty value is
    // passed.
    const std::string parent = champ(r, requete->parentIdTag, "parentIdTag:   ",
                                     "parentIdTag: missing field", NIVEAU_ATTENTION, false);
    r.log(NIVEAU_RECU, "reservationId: " + std::to_string(requete->reservationId));
    // A failed request or an unresolved connector counts as 3, which answers Rejected.
    const int resultat =
        !r.echec && unite ? r.gestion->traiter_ReserveNow(TAG, r.prefixe, *unite, expiration,
                                                          idTag, parent, requete->reservationId)
                          : 3;
    static const ns1__ReservationStatus statuts[] = {
        ns1__ReservationStatus__Accepted, ns1__ReservationStatus__Faulted,
        ns1__ReservationStatus__Occupied, ns1__ReservationStatus__Rejected,
        ns1__ReservationStatus__Unavailable};
    static const char* const textes[] = {"Accepted", "Faulted", "Occupied", "Rejected",
                                         "Unavailable"};
    // Codes 0 to 4 index both tables, which are in the same order. Any other code falls back to 3,
    // Rejected.
    const int code = resultat >= 0 && resultat <= 4 ? resultat : 3;
    reponse.status = statuts[code];
    r.log(NIVEAU_RECU, std::string("-> Returned - status: ") + textes[code] + " - ");
    renseigner_entete_reponse(r, "/ReserveNowResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::CancelReservation(ns1__CancelReservationRequest* requete,
                                                     ns1__CancelReservationResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "CancelReservation", false, r))
        return faute;
    // reservationId is logged as unsigned, then passed with the charge point's id.
    r.log(NIVEAU_RECU, "reservationId:" + texteUnite(requete->reservationId));
    const bool accepte =
        r.gestion->traiter_CancelReservation(TAG, r.prefixe, requete->reservationId, r.idPDC());
    reponse.status = accepte ? ns1__CancelReservationStatus__Accepted
                             : ns1__CancelReservationStatus__Rejected;
    r.log(accepte ? NIVEAU_RECU : NIVEAU_ERREUR,
          accepte ? "-> Renvoyé - status: Accepted - " : "-> Renvoyé - status: Rejected - ");
    renseigner_entete_reponse(r, "/CancelReservationResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::DataTransfer(ns1__DataTransferRequest* requete,
                                                ns1__DataTransferResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "DataTransfer", false, r))
        return faute;
    // Only vendorId is required. A missing messageId or data passes an empty value.
    const std::string vendeur =
        champ(r, requete->vendorId, "vendorId:  ", "vendorId manquant", NIVEAU_ERREUR, true);
    const std::string message =
        champ(r, requete->messageId, "messageID: ", "messageID manquant", NIVEAU_ERREUR, false);
    const std::string donnees =
        champ(r, requete->data, "data:      ", "data manquant", NIVEAU_ERREUR, false);
    // A failed request counts as 1, Rejected, and the manager is not called.
    const int resultat =
        r.echec ? 1 : r.gestion->traiter_DataTransfer(TAG, r.prefixe, vendeur, message, donnees);
    static const ns1__DataTransferStatus statuts[] = {
        ns1__DataTransferStatus__Accepted, ns1__DataTransferStatus__Rejected,
        ns1__DataTransferStatus__UnknownMessageId, ns1__DataTransferStatus__UnknownVendorId};
    static const char* const textes[] = {"Accepted", "Rejected", "UnknownMessageId",
                                         "UnknownVendorId"};
    // Codes 0 to 3 index both tables. Any other falls back to 1, Rejected, and only Accepted logs
    // at the received level.
    const int code = resultat >= 0 && resultat <= 3 ? resultat : 1;
    const int niveau = code == 0 ? NIVEAU_RECU : NIVEAU_ERREUR;
    reponse.status = statuts[code];
    // The answer always carries empty data, held in the soap context's memory.
    reponse.data = soap_strdup(soap, "");
    r.log(niveau, std::string("-> Renvoyé - data: ") + reponse.data);
    r.log(niveau, std::string("-> Renvoyé - status: ") + textes[code] + " - ");
    renseigner_entete_reponse(r, "/DataTransferResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::ClearCache(ns1__ClearCacheRequest*,
                                              ns1__ClearCacheResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "ClearCache", false, r))
        return faute;
    // Only the identity is passed, and the result maps straight to Accepted or Rejected.
    const bool vide = r.gestion->traiter_ClearCache(r.identite);
    reponse.status = vide ? ns1__ClearCacheStatus__Accepted : ns1__ClearCacheStatus__Rejected;
    r.log(vide ? NIVEAU_RECU : NIVEAU_ERREUR, vide ? "-> accepted" : "-> rejected");
    r.log(NIVEAU_RECU, "- Fin");
    renseigner_entete_reponse(r, "/ClearCacheResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::GetLocalListVersion(ns1__GetLocalListVersionRequest*,
                                                       ns1__GetLocalListVersionResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "GetLocalListVersion", false, r))
        return faute;
    // The version stays 0 unless the manager writes it.
    int32_t version = 0;
    r.gestion->traiter_GetLocalListVersion(TAG, r.prefixe, version, r.identite);
    reponse.listVersion = version;
    r.log(NIVEAU_RECU, "-> Version retournée:" + std::to_string(version));
    renseigner_entete_reponse(r, "/GetLocalListVersionResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::SendLocalList(ns1__SendLocalListRequest* requete,
                                                 ns1__SendLocalListResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "SendLocalList", false, r))
        return faute;
    // Differential is recorded as 0 and Full as 1. Any other value stays -1 and fails the request.
    int type = -1;
    if (requete->updateType == ns1__UpdateType__Differential)
        type = 0;
    else if (requete->updateType == ns1__UpdateType__Full)
        type = 1;
    if (type < 0) {
        r.log(NIVEAU_ERREUR, "updateType inconnu");
        r.echec = true;
    } else {
        r.log(NIVEAU_RECU, std::string("updateType:    ") + (type == 0 ? "differential" : "full") +
                               "(" + std::to_string(type) + ")");
    }
    r.log(NIVEAU_RECU, "listVersion:   " + std::to_string(requete->listVersion));
    // A negative list size is taken as 0.
    const int taille = std::max(requete->__sizelocalAuthorizationList, 0);
    if (!r.echec) {
        // The size is logged only for a known update type; the presence line below is always
        // written.
        r.log(NIVEAU_RECU, "listSize:      " + std::to_string(taille));
        if (taille == 0)
            r.log(NIVEAU_RECU, "listSize -> est nul");
    }
    if (taille > 0)
        r.log(NIVEAU_RECU, "localAuthorisationList: présent");
    else
        r.log(NIVEAU_ATTENTION, "localAuthorisationList: manquant");
    // The default is 1, Failed, which is what a request with an unknown update type receives.
    int resultat = 1;
    if (!r.echec) {
        std::vector<GestionOCPP::EntreeListeLocale> entrees;
        for (int i = 0; i < taille; ++i) {
            const ns1__AuthorizationData* donnee = requete->localAuthorizationList[i];
            // A null entry, or one without idTag, still becomes an entry with an empty idTag. Its
            // info stays false unless the request gave idTagInfo.
            GestionOCPP::EntreeListeLocale entree;
            if (donnee != nullptr && donnee->idTag != nullptr)
                entree.idTag = donnee->idTag;
            if (donnee != nullptr && donnee->idTagInfo != nullptr) {
                const ns1__IdTagInfo* info = donnee->idTagInfo;
                entree.info = true;
                entree.statut = static_cast<int>(info->status);
                if (info->expiryDate != nullptr)
                    entree.expiryDate = static_cast<long>(*info->expiryDate);
                if (info->parentIdTag != nullptr)
                    entree.parentIdTag = info->parentIdTag;
            }
            entrees.push_back(entree);
        }
        resultat = r.gestion->traiter_SendLocalList(TAG, r.prefixe, type, requete->listVersion,
                                                    entrees, "", r.identite);
    }
    struct Retour {
        ns1__UpdateStatus statut;
        const char* texte;
    };
    // 0 answers Accepted, 1 Failed, 4 VersionMismatch, and any other code NotSupported.
    const Retour retour = resultat == 0   ? Retour{ns1__UpdateStatus__Accepted, "Accepted"}
                        : resultat == 1 ? Retour{ns1__UpdateStatus__Failed, "Failed"}
                        : resultat == 4 ? Retour{ns1__UpdateStatus__VersionMismatch, "VersionMismatch"}
                                        : Retour{ns1__UpdateStatus__NotSupported, "NotSupported"};
    reponse.status = retour.statut;
    r.log(NIVEAU_RECU, std::string("-> Renvoyé - status: ") + retour.texte + " - ");
    renseigner_entete_reponse(r, "/SendLocalListResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::ChangeConfiguration(ns1__ChangeConfigurationRequest* requete,
                                                       ns1__ChangeConfigurationResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "ChangeConfiguration", true, r))
        return faute;
    // An absent key or value is passed as nullopt, which keeps it apart from an empty string.
    auto texte = [](const char* t) {
        return t != nullptr ? std::optional<std::string>(t) : std::nullopt;
    };
    using S = GestionOCPP::StatutConfiguration;
    const S statut = r.gestion->traiter_ChangeConfiguration(
        TAG, r.prefixe, *r.pdc->get_infosOCPP(), texte(requete->key), texte(requete->value));
    // Any status other than the three named ones answers NotSupported. This operation writes no
    // response line.
    reponse.status = statut == S::Accepte             ? ns1__ConfigurationStatus__Accepted
                     : statut == S::Rejete            ? ns1__ConfigurationStatus__Rejected
                     : statut == S::RedemarrageRequis ? ns1__ConfigurationStatus__RebootRequired
                                                      : ns1__ConfigurationStatus__NotSupported;
    renseigner_entete_reponse(r, "/ChangeConfigurationResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::ClearChargingProfile(ns1__ClearChargingProfileRequest* requete,
                                                        ns1__ClearChargingProfileResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "ClearChargingProfile", false, r))
        return faute;
    // Copies the pointed value into an optional of its type; a null pointer gives nullopt.
    auto optionnel = [](const auto* v) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(v)>>;
        return v != nullptr ? std::optional<T>(*v) : std::nullopt;
    };
    // The connector is not resolved through resoudre: there is no skip key and no existence check.
    // Without connectorId, no connector criterion is passed.
    std::optional<uint32_t> connecteur;
    if (requete->connectorId != nullptr)
        connecteur = r.idPDC() + static_cast<uint32_t>(*requete->connectorId);
    std::optional<int> but;
    if (requete->chargingProfilePurpose != nullptr)
        but = static_cast<int>(*requete->chargingProfilePurpose);
    const bool efface = r.gestion->traiter_ClearChargingProfile(
        TAG, r.prefixe, optionnel(requete->id), connecteur, optionnel(requete->stackLevel), but);
    // A request that clears nothing answers Unknown.
    reponse.status =
        efface ? ns1__ClearChargingProfileStatus__Accepted : ns1__ClearChargingProfileStatus__Unknown;
    renseigner_entete_reponse(r, "/ClearChargingProfileResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::GetConfiguration(ns1__GetConfigurationRequest* requete,
                                                    ns1__GetConfigurationResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "GetConfiguration", false, r))
        return faute;
    std::vector<std::string> cles;
    for (int i = 0; i < requete->__sizekey; ++i)
        cles.emplace_back(requete->key[i] != nullptr ? requete->key[i] : "");
    std::vector<size_t> inconnues;
    const std::vector<GestionOCPP::CleConfiguration> entrees =
        r.gestion->traiter_GetConfiguration(TAG, r.prefixe, *r.pdc->get_infosOCPP(), cles,
                                            inconnues);
    reponse.__sizeconfigurationKey = static_cast<int>(entrees.size());
    // An empty result gives a null array with size 0. Every array and string lives in the soap
    // context's memory.
    reponse.configurationKey =
        entrees.empty() ? nullptr
                        : static_cast<ns1__KeyValue**>(
                              soap_malloc(soap, entrees.size() * sizeof(ns1__KeyValue*)));
    for (size_t i = 0; i < entrees.size(); ++i) {
        ns1__KeyValue* kv = soap_new_ns1__KeyValue(soap);
        kv->key = soap_strdup(soap, entrees[i].cle.c_str());
        kv->readonly = entrees[i].lectureSeule;
        kv->value = soap_strdup(soap, entrees[i].valeur.c_str());
        reponse.configurationKey[i] = kv;
    }
    reponse.__sizeunknownKey = static_cast<int>(inconnues.size());
    reponse.unknownKey =
        inconnues.empty()
            ? nullptr
            : static_cast<char**>(soap_malloc(soap, inconnues.size() * sizeof(char*)));
    for (size_t i = 0; i < inconnues.size(); ++i)
        reponse.unknownKey[i] = soap_strdup(soap, cles[inconnues[i]].c_str());
    renseigner_entete_reponse(r, "/GetConfigurationResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::GetDiagnostics(ns1__GetDiagnosticsRequest* requete,
                                                  ns1__GetDiagnosticsResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "GetDiagnostics", false, r))
        return faute;
    // Example: identity CP1 with the station clock at 1000 seconds gives
    // "CP1_1000_diagnostic.tgz". The name is returned only when the upload was planned.
    const std::string nom = r.identite + "_" + std::to_string(secondes_station()) +
                            "_diagnostic.tgz";
    bool planifie = false;
    // Without a location, nothing is planned and the answer carries no fileName.
    if (requete->location == nullptr) {
        r.log(NIVEAU_ERREUR, "-> location manquant");
    } else {
        // The location is logged with its password masked, but the full location goes to the
        // planner.
        r.log(NIVEAU_RECU, std::string("location: ") + masquer_mot_de_passe_url(requete->location));
        const auto entier = [&](const int* valeur, const char* nomChamp, int defaut) {
            if (valeur != nullptr) {
                r.log(NIVEAU_RECU, std::string(nomChamp) + ": " + std::to_string(*valeur));
                return *valeur;
            }
            r.log(NIVEAU_ATTENTION, std::string("-> ") + nomChamp + " manquant, par défaut: " +
                                        std::to_string(defaut));
            return defaut;
        };
        const auto date = [&](const time_t* valeur, const char* nomChamp) -> time_t {
            if (valeur != nullptr) {
                r.log(NIVEAU_RECU, std::string(nomChamp) + ": " + texte_heure_locale(*valeur));
                return *valeur;
            }
            r.log(NIVEAU_ATTENTION, std::string("-> ") + nomChamp + " manquant");
            return 0;
        };
        // A missing retries defaults to 1 and a missing retryInterval to 0. Each default is logged
        // as a warning.
        const int retries = entier(requete->retries, "retries", 1);
        const int retryInterval = entier(requete->retryInterval, "retryInterval", 0);
        // A missing start or stop time is passed as 0.
        const time_t debut = date(requete->startTime, "startTime");
        const time_t fin = date(requete->stopTime, "stopTime");
        planifie = r.gestion->planifier_GetDiagnostics(TAG, r.prefixe, requete->location, nom,
                                                       retries, retryInterval, debut, fin,
                                                       r.identite);
    }
    if (planifie) {
        reponse.fileName = soap_strdup(soap, nom.c_str());
        r.log(NIVEAU_RECU, "-> Renvoyé - fileName: " + nom);
    } else {
        r.log(NIVEAU_ERREUR, "-> Renvoyé - filename: non renseigné ");
    }
    renseigner_entete_reponse(r, "/GetDiagnosticsResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::GetCompositeSchedule(ns1__GetCompositeScheduleRequest* requete,
                                                        ns1__GetCompositeScheduleResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "GetCompositeSchedule", false, r))
        return faute;
    // The answer is in A only when the request asks for A; otherwise, or when the unit is absent,
    // it is in W.
    const bool enA = requete->chargingRateUnit != nullptr &&
                     *requete->chargingRateUnit == ns1__ChargingRateUnitType__A;
    // The unit is computed before the sign check but used only when connectorId is 0 or more. A
    // negative one answers Rejected without calling the manager.
    const uint32_t connecteur = r.idPDC() + static_cast<uint32_t>(requete->connectorId);
    // The schedule starts now, on the station clock, and the same instant is returned as
    // scheduleStart.
    const Instant debut = instantStation();
    const auto composite =
        requete->connectorId < 0
            ? std::nullopt
            : r.gestion->traiter_GetCompositeSchedule(TAG, r.prefixe, *r.pdc, connecteur,
                                                      requete->duration, debut);
    reponse.status = composite ? ns1__GetCompositeScheduleStatus__Accepted
                               : ns1__GetCompositeScheduleStatus__Rejected;
    if (composite) {
        const std::vector<PeriodeComposite>& periodes = composite->periodes;
        reponse.connectorId = soap_new_int(soap);
        *reponse.connectorId = requete->connectorId;
        reponse.scheduleStart = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
        *reponse.scheduleStart = static_cast<time_t>(debut);
        auto* planning = soap_new_ns1__ChargingSchedule(soap);
        planning->duration = soap_new_int(soap);
        *planning->duration = requete->duration;
        // The schedule's start shares the answer's scheduleStart value.
        planning->startSchedule = reponse.scheduleStart;
        planning->chargingRateUnit = enA ? ns1__ChargingRateUnitType__A : ns1__ChargingRateUnitType__W;
        planning->__sizechargingSchedulePeriod = static_cast<int>(periodes.size());
        planning->chargingSchedulePeriod = static_cast<ns1__ChargingSchedulePeriod**>(
            soap_malloc(soap, std::max<size_t>(periodes.size(), 1) * sizeof(void*)));
        for (size_t i = 0; i < periodes.size(); ++i) {
            const PeriodeComposite& p = periodes[i];
            auto* periode = soap_new_ns1__ChargingSchedulePeriod(soap);
            periode->startPeriod = p.debut;
            // In A per phase of the connector, to a tenth; every period has a limit here.
            const uint32_t watts = p.watts.value_or(0);
            // Example: 163 tenths of an ampere per phase give the limit "16.3".
            const uint32_t dixiemes = enA ? dixiemesAmpereParPhase(watts, composite->phases) : 0;
            const std::string limite = enA ? std::to_string(dixiemes / 10) + "." +
                                                 std::to_string(dixiemes % 10)
                                           : std::to_string(watts);
            periode->limit = soap_strdup(soap, limite.c_str());
            planning->chargingSchedulePeriod[i] = periode;
        }
        reponse.chargingSchedule = planning;
    }
    renseigner_entete_reponse(r, "/GetCompositeScheduleResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::SetChargingProfile(ns1__SetChargingProfileRequest* requete,
                                                      ns1__SetChargingProfileResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "SetChargingProfile", false, r))
        return faute;
    std::optional<DonneesProfil> profil;
    std::string illisible;
    // Without a profile, nullopt is passed and the manager decides the answer.
    if (const ns1__ChargingProfile* p = requete->csChargingProfiles) {
        // The connector becomes a unit by adding the charge point's id, without going through
        // resoudre.
        profil = lireProfil(*p, r.idPDC() + static_cast<uint32_t>(requete->connectorId), illisible);
        if (requete->connectorId < 0)
            profil->priorite = -1;  // names no connector: refused with the other bounds
    }
    // illisible goes with the profile, so a single unreadable limit can refuse it.
    const bool accepte =
        r.gestion->traiter_SetChargingProfile(TAG, r.prefixe, std::move(profil), illisible);
    reponse.status =
        accepte ? ns1__ChargingProfileStatus__Accepted : ns1__ChargingProfileStatus__Rejected;
    renseigner_entete_reponse(r, "/SetChargingProfileResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::TriggerMessage(ns1__TriggerMessageRequest* requete,
                                                  ns1__TriggerMessageResponse& reponse)
{
    Requete r;
    if (const int faute = entree(this, "TriggerMessage", true, r))
        return faute;
    // Without connectorId, the connector stays 0 and every lane of the charge point is chosen.
    uint32_t connecteur = 0;
    if (requete->connectorId != nullptr) {
        connecteur = static_cast<uint32_t>(*requete->connectorId);
        r.log(NIVEAU_RECU, "connectorId: " + std::to_string(connecteur));
    } else {
        r.log(NIVEAU_ATTENTION, "connectorId manquant");
    }
    // The lanes of the charge point (the lane list is complete once the composition is over),
    // those of that connector when one is named.
    std::vector<VoieDeCharge*> voies;
    // Example: charge point id 20 and lane 22 give 22 / 10 * 10 = 20 and connector 22 % 10 = 2, so
    // the lane matches connector 0 or 2.
    for (VoieDeCharge* voie : listeVoies)
        if (voie->get_id() / 10 * 10 == r.idPDC() &&
            (connecteur == 0 || voie->get_id() % 10 == connecteur))
            voies.push_back(voie);
    GestionOCPP* g = r.gestion;
    std::string resume;
    ns1__TriggerMessageStatus statut = ns1__TriggerMessageStatus__Accepted;
    switch (requete->requestedMessage) {
    case ns1__MessageTrigger__BootNotification:
        resume = "message BootNotification";
        // While the boot is pending, the request is only marked as asked for instead of sending
        // another BootNotification now.
        if (r.pdc->get_infosOCPP()->get_boot_en_attente())
            r.pdc->get_infosOCPP()->set_boot_demande(true);
        else
            g->envoyer_BootNotification(this, r.identite);
        break;
    case ns1__MessageTrigger__DiagnosticsStatusNotification:
        resume = "message DiagnosticsStatusNotification";
        g->envoyer_DiagnosticsStatusNotification(this, g->statut_diagnostic(), r.identite);
        break;
    case ns1__MessageTrigger__FirmwareStatusNotification:
        resume = "message FirmwareStatusNotification";
        g->envoyer_FirmwareStatusNotification(this, g->statut_firmware(), r.identite);
        break;
    case ns1__MessageTrigger__Heartbeat:
        resume = "message Heartbeat";
        g->envoyer_Heartbeat(this, false, r.identite);
        break;
    case ns1__MessageTrigger__MeterValues: {
        // The named connector's lane when it charges; without one, the last charging lane.
        VoieDeCharge* enCharge = nullptr;
        // Status 5 marks a charging lane. The loop keeps the last one it finds.
        for (VoieDeCharge* voie : voies)
            if (voie->get_statutConnecteur() == 5)
                enCharge = voie;
        if (enCharge == nullptr) {
            resume = "message MeterValues (pas de voie en charge)";
            statut = ns1__TriggerMessageStatus__Rejected;
            break;
        }
        resume = "message MeterValues";
        // The connector sent is the lane's last digit, with its transaction and its energy as Wh
        // text.
        g->envoyer_MeterValues(enCharge, enCharge->get_id() % 10,
                               enCharge->get_infosTransaction()->get_transactionId(),
                               texteEnergieWh(enCharge->get_infosCharge()->get_energie()),
                               r.identite);
        break;
    }
    case ns1__MessageTrigger__StatusNotification:
        resume = "message StatusNotification";
        // Each chosen lane is asked for its own StatusNotification.
        for (VoieDeCharge* voie : voies)
            voie->demanderStatusNotification(true);
        // No matching lane answers Rejected, even though no request was sent.
        if (voies.empty()) {
            r.log(NIVEAU_RECU, "connectorId: " + std::to_string(connecteur) + " - no match found");
            statut = ns1__TriggerMessageStatus__Rejected;
        }
        break;
    default:
        resume = "message non implémenté";
        // Any other message kind answers NotImplemented and sends nothing.
        statut = ns1__TriggerMessageStatus__NotImplemented;
    }
    static const char* const textes[] = {"Accepted", "Rejected", "NotImplemented"};
    reponse.status = statut;
    r.log(NIVEAU_RECU, resume + " -> status: " + textes[statut]);
    renseigner_entete_reponse(r, "/TriggerMessageResponse");
    return SOAP_OK;
}

int ChargePointServiceSoapService::UpdateFirmware(ns1__UpdateFirmwareRequest* requete,
                                                  ns1__UpdateFirmwareResponse&)
{
    Requete r;
    if (const int faute = entree(this, "UpdateFirmware", false, r))
        return faute;
    int retries = 1;
    int retryInterval = 0;
    // Every path ends here: the header is written, and the answer carries no status field.
    const auto fin = [&] {
        renseigner_entete_reponse(r, "/UpdateFirmwareResponse");
        return SOAP_OK;
    };
    // Without a location, nothing is planned and the answer is still sent.
    if (requete->location == nullptr) {
        r.log(NIVEAU_ERREUR, "-> location manquant");
        return fin();
    }
    const std::string location = requete->location;
    const std::string montree = masquer_mot_de_passe_url(location);
    // A missing retries defaults to 1 and a missing retryInterval to 0. Both defaults are logged
    // at the error level.
    if (requete->retries != nullptr)
        retries = *requete->retries;
    else
        r.log(NIVEAU_ERREUR, "-> retries manquant, par défaut: 1");
    if (requete->retryInterval != nullptr)
        retryInterval = *requete->retryInterval;
    else
        r.log(NIVEAU_ERREUR, "-> retryInterval manquant, par défaut: 0");
    // Kind 0 (not recognised) and 2 (HTTP) are not handled: the planner reports them to the
    // central system as a failed download.
    int type = 0;
    // A location shorter than 5 characters stays kind 0. The prefix tests check only the start of
    // the text.
    if (location.size() < 5) {
        r.log(NIVEAU_RECU, "-> location: syntaxe erronée, non gérée (" + montree + ")");
    } else if (location.rfind("/home", 0) == 0) {
        type = 1;
        r.log(NIVEAU_RECU, "-> location type LOCAL (" + montree + ")");
    } else if (location.rfind("http:", 0) == 0) {
        type = 2;
        r.log(NIVEAU_RECU, "-> location type HTTP - non gérée (" + montree + ")");
    } else if (location.rfind("ftp:", 0) == 0) {
        type = 3;
        r.log(NIVEAU_RECU, "-> location type FTP (" + montree + ")");
    } else {
        r.log(NIVEAU_RECU, "-> location type inconnu, non gérée (" + montree + ")");
    }
    // retrieveDate is logged only for the two kinds that are handled.
    if (type == 1 || type == 3)
        r.log(NIVEAU_RECU, "-> retrieveDate: " + std::to_string(requete->retrieveDate) + " -> " +
                               texte_heure_locale(requete->retrieveDate));
    // The planner is called for every kind, 0 and 2 included, with the location as given
    // (unmasked).
    r.gestion->planifier_UpdateFirmware(requete->retrieveDate, location, type, retries,
                                        retryInterval, r.identite);
    return fin();
}
