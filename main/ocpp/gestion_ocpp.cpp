#include "ocpp/gestion_ocpp.h"

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "charge_sauvegardee.h"
#include "common/log.h"
#include "identification/liste_utilisateurs.h"
#include "system/clock.h"
#include "system/station_path.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace {

long maintenant()
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                 plateforme::horloge().wall().time_since_epoch())
                                 .count());
}

}  // namespace

std::string prefixe_PDC(const std::string& chargeBoxIdentity)
{
    if (chargeBoxIdentity.empty())
        return "[     ]";
    const SysModel* modele = get_model();
    const PDC* pdc = modele != nullptr ? modele->get_PDCParIdentite(chargeBoxIdentity) : nullptr;
    return pdc != nullptr ? "[PDC " + pdc->get_infosOCPP()->get_numeroTexte() + "]"
                          : std::string("[     ]");
}

GestionOCPP::GestionOCPP(GestionContexte* contexte_, ChargePointInfos* infosBorne_)
    : contexte(contexte_),
      infosBorne(infosBorne_),
      utilisateurs(
          std::make_unique<ListeUtilisateurs>(plateforme::stationPath("/home/root/users.xml")))
{
    set_gestionOCPP(this);
}

GestionOCPP::~GestionOCPP()
{
    if (get_gestionOCPP() == this)
        set_gestionOCPP(nullptr);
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
    if (etat == etatService)
        return;
    const char* texte = etat == 0 ? "is now stopped" : etat == 1 ? "is now started"
                                                                  : "is in an undefined state";
    qDebug().noquote() << "OCPP messaging service" << texte;
    etatService = etat;
}

bool GestionOCPP::get_pompeSuspendue() const
{
    return get_etat_service() != 1;
}

std::string GestionOCPP::identitePDC(unsigned voie) const
{
    std::string identite;
    // The station model that the context manager published (the manager is built after it).
    if (SysModel* modele = get_model()) {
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

std::string GestionOCPP::enfiler(Requete requete)
{
    std::lock_guard<std::mutex> verrou(mutex);
    requete.idMessage = std::to_string(++dernierIdMessage);
    file.push_back(requete);
    return requete.idMessage;
}

GestionOCPP::Requete GestionOCPP::preparer(const char* action, QObject* contexte_,
                                           Gestionnaire gestionnaire,
                                           const std::string& identite) const
{
    Requete requete;
    requete.action = action;
    requete.identite = identiteOuStation(identite);
    requete.timestamp = maintenant();
    requete.contexte = contexte_;
    requete.gestionnaire = gestionnaire;
    return requete;
}

std::string GestionOCPP::envoyer_StartTransaction(QObject* contexte_, Gestionnaire gestionnaire,
                                                  unsigned connectorId, const std::string& idTag,
                                                  const std::string& chargePointIdentity,
                                                  int32_t meterStart)
{
    Requete requete = preparer("StartTransaction", contexte_, gestionnaire, chargePointIdentity);
    requete.connecteur = connectorId;
    requete.idTag = idTag;
    requete.meterStart = meterStart;
    const std::string id = enfiler(requete);
    log(NIVEAU_ENVOYE, "StartTransaction [" + id + "] pour identifiant: " + requete.identite +
                           " connectorId: " + std::to_string(connectorId) + " idTag: " + idTag +
                           " meterStart: " + std::to_string(meterStart));
    return id;
}

void GestionOCPP::envoyer_StopTransaction(long timestamp, QObject* contexte_,
                                          Gestionnaire gestionnaire, const std::string& idTag,
                                          int32_t transactionId, int32_t meterStop,
                                          unsigned connectorId, int raison,
                                          const std::string& chargePointIdentity)
{
    Requete requete = preparer("StopTransaction", contexte_, gestionnaire, chargePointIdentity);
    requete.connecteur = connectorId;
    requete.idTag = idTag;
    requete.transactionId = transactionId;
    requete.meterStop = meterStop;
    requete.raison = raison;
    if (timestamp != 0)
        requete.timestamp = timestamp;
    const std::string id = enfiler(requete);
    log(NIVEAU_ENVOYE, "StopTransaction [" + id + "] pour identifiant: " + requete.identite +
                           " et Tid: " + std::to_string(transactionId) + " meterStop: " +
                           std::to_string(meterStop) + " reason: " + texteRaisonArret(raison));
}

void GestionOCPP::envoyer_MeterValues(QObject* contexte_, unsigned connectorId,
                                      int32_t transactionId, const std::string& valeur,
                                      const std::string& chargePointIdentity)
{
    Requete requete = preparer("MeterValues", contexte_, nullptr, chargePointIdentity);
    requete.connecteur = connectorId;
    requete.transactionId = transactionId;
    requete.valeur = valeur;
    const std::string id = enfiler(requete);
    log(NIVEAU_ENVOYE, "MeterValues [" + id + "] pour identifiant: " + requete.identite +
                           " connectorId: " + std::to_string(connectorId) + " Tid: " +
                           std::to_string(transactionId) + " valeur: " + valeur + " Wh");
}

void GestionOCPP::envoyer_StatusNotification(QObject* contexte_, Gestionnaire gestionnaire,
                                             unsigned connectorId, const std::string& statut,
                                             const std::string& codeErreur,
                                             const std::string& info,
                                             const std::string& chargePointIdentity,
                                             const std::string& vendeur)
{
    Requete requete = preparer("StatusNotification", contexte_, gestionnaire, chargePointIdentity);
    requete.connecteur = connectorId;
    requete.statut = statut;
    requete.codeErreur = codeErreur;
    requete.info = info;
    requete.vendeur = vendeur;
    const std::string id = enfiler(requete);
    log(NIVEAU_ENVOYE, "StatusNotification [" + id + "] pour identifiant: " + requete.identite +
                           " connectorId: " + std::to_string(connectorId) + " status: " + statut +
                           " errorCode: " + codeErreur);
}

void GestionOCPP::envoyer_DataTransfer(QObject* contexte_, Gestionnaire gestionnaire,
                                       const std::string& vendorId, const std::string& messageId,
                                       const std::string& donnees,
                                       const std::string& chargePointIdentity,
                                       int nombreTentativesMax)
{
    Requete requete = preparer("DataTransfer", contexte_, gestionnaire, chargePointIdentity);
    requete.vendeur = vendorId;
    requete.messageId = messageId;
    requete.donnees = donnees;
    requete.nombreTentativesMax = nombreTentativesMax;
    const std::string id = enfiler(requete);
    log(NIVEAU_ENVOYE, "DataTransfer [" + id + "] pour identifiant: " + requete.identite +
                           " vendorId: " + vendorId + " messageId: " + messageId +
                           " data: " + donnees);
}

int GestionOCPP::envoyer_Authorize(std::shared_ptr<void> demandeur, RappelAuthorize rappelOk,
                                   RappelAuthorize rappelEchec, const std::string& idTag,
                                   bool local, const std::string& chargeBoxIdentity)
{
    const std::string identite = identiteOuStation(chargeBoxIdentity);
    auto message = std::make_unique<MessageOCPP_Authorize>(this, demandeur, idTag, identite);
    const std::string prefixe = prefixe_PDC(identite);
    journaliser(tag, NIVEAU_AJOUT,
                prefixe + "[Authorize] - NEW -" + (idTag.empty() ? "" : " idTag(" + idTag + ")"));

    const SysModel* modele = get_model();
    const PDC* pdc = modele != nullptr ? modele->get_PDCParIdentite(identite) : nullptr;
    if (pdc != nullptr && pdc->get_infosOCPP()->get_drapeauOCPP() && !local) {
        Requete requete = preparer("Authorize", nullptr, nullptr, identite);
        requete.idTag = idTag;
        const std::string id = enfiler(requete);
        std::lock_guard<std::mutex> verrou(mutex);
        authorizes[id] = {std::move(message), rappelOk, rappelEchec};
        return 0;
    }
    journaliser(tag, NIVEAU_INFO,
                prefixe + "[Authorize] idTag(" + idTag + ")" +
                    (local ? " - méthode en local configurée"
                           : " - attente du BootNotification -> methode alternative"));
    message->set_methode_alternative();
    if (rappelEchec != nullptr)
        rappelEchec(demandeur.get(), *message);
    return 0;
}

bool GestionOCPP::jouer_Authorize(const std::string& idMessage, const std::optional<IdTagInfo>* info)
{
    AuthorizeEnAttente enAttente;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        auto it = authorizes.find(idMessage);
        if (it == authorizes.end())
            return false;
        enAttente = std::move(it->second);
        authorizes.erase(it);
    }
    // Outside the lock: a callback may queue a request of its own.
    MessageOCPP_Authorize& message = *enAttente.message;
    if (info != nullptr) {
        message.set_reponse(*info);
        if (enAttente.rappelOk != nullptr)
            enAttente.rappelOk(this, message);
    } else if (enAttente.rappelEchec != nullptr) {
        enAttente.rappelEchec(this, message);
    }
    return true;
}

bool GestionOCPP::repondre_Authorize(const std::string& idMessage,
                                     const std::optional<IdTagInfo>& info)
{
    return jouer_Authorize(idMessage, &info);
}

bool GestionOCPP::echouer_Authorize(const std::string& idMessage)
{
    return jouer_Authorize(idMessage, nullptr);
}

void GestionOCPP::envoyer_StopTransaction_sauvegardee(const ChargeSauvegardee& charge)
{
    Requete requete;
    requete.action = "StopTransaction";
    requete.identite = identitePDC(charge.get_voie());
    requete.connecteur = charge.get_voie() % 10;
    requete.idTag = charge.get_id();
    requete.transactionId = static_cast<int32_t>(charge.get_tid());
    requete.meterStop = charge.get_meterStopArrondi();
    requete.timestamp = charge.get_timestamp();
    log(NIVEAU_ENVOYE, "StopTransaction pour identifiant: " + requete.identite +
                           " et Tid: " + std::to_string(charge.get_tid()));
    enfiler(requete);
}

void GestionOCPP::reponse_StartTransaction(QObject*, const Reponse& reponse)
{
    if (reponse.idMessage.empty())
        return;
    // The lane list is complete once the composition is over and never changes afterwards.
    for (VoieDeCharge* voie : listeVoies) {
        InfosTransaction* transaction = voie->get_infosTransaction();
        if (transaction->get_idMessageStart() != reponse.idMessage)
            continue;
        transaction->set_transactionId(reponse.transactionId);
        journaliser(voie->get_tag(), NIVEAU_RECU,
                    "StartTransaction [" + reponse.idMessage +
                        "] -> transactionId: " + std::to_string(reponse.transactionId));
    }
}

void GestionOCPP::reponse_StopTransaction(QObject*, const Reponse&) {}

void GestionOCPP::reponse_StatusNotification(QObject*, const Reponse&) {}

void GestionOCPP::reponse_DataTransfer(QObject*, const Reponse& reponse)
{
    journaliser("OCPP", NIVEAU_RECU,
                reponse.donnees ? "[DataTransfer] -> data: " + *reponse.donnees
                                : std::string("[DataTransfer] -> data manquant"));
}

bool GestionOCPP::repondre(const std::string& idMessage, int32_t transactionId)
{
    Reponse reponse;
    QObject* contexteRequete = nullptr;
    Gestionnaire gestionnaire = nullptr;
    {
        std::lock_guard<std::mutex> verrou(mutex);
        auto it = std::find_if(file.begin(), file.end(),
                               [&](const Requete& r) { return r.idMessage == idMessage; });
        if (it == file.end())
            return false;
        reponse.action = it->action;
        contexteRequete = it->contexte;
        gestionnaire = it->gestionnaire;
    }
    reponse.idMessage = idMessage;
    reponse.transactionId = transactionId;
    // Outside the lock: a handler may queue a request of its own.
    if (gestionnaire != nullptr)
        gestionnaire(contexteRequete, reponse);
    return true;
}

std::vector<GestionOCPP::Requete> GestionOCPP::get_file() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    return file;
}

std::vector<GestionOCPP::Requete> GestionOCPP::get_requetes(const std::string& action) const
{
    std::vector<Requete> choisies;
    std::lock_guard<std::mutex> verrou(mutex);
    for (const Requete& r : file)
        if (r.action == action)
            choisies.push_back(r);
    return choisies;
}
