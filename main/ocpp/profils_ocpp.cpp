// The charging profiles that the central system sets, clears and inspects. A TxProfile belongs
// to the transaction charging on its connector, paused included (taken from the lane when the
// request names none); a profile that cannot be held (stack level outside 0 to 10, no period, a
// limit that is not a number) is refused. The composite schedule is the one the connector's
// limit follows, from now over the duration asked; a span that nothing limits cannot be told in
// one (its limit would read as a charge held), and the request is refused.

#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/situation_voie.h"

namespace {

// The lane of that connector, the last one of the list when several have its number.
VoieDeCharge* voieDe(uint32_t connecteur, bool enChargeSeulement)
{
    VoieDeCharge* trouvee = nullptr;
    for (VoieDeCharge* voie : listeVoies)
        if (voie->get_id() == connecteur && (!enChargeSeulement || transactionEnCours(*voie)))
            trouvee = voie;
    return trouvee;
}

}  // namespace

bool GestionOCPP::traiter_SetChargingProfile(const std::string& tag, const std::string& prefixe,
                                             std::optional<DonneesProfil> profil,
                                             const std::string& illisible)
{
    auto tracer = [&](int niveau, const std::string& texte) {
        journaliser(tag, niveau, prefixe + texte);
    };
    StockProfilsCharge* stock = get_stockProfilsCharge();
    std::string refus;
    if (!profil)
        refus = "csChargingProfiles: missing field";
    else if (!illisible.empty())
        refus = illisible;
    else if (stock == nullptr)
        refus = "profils de charge indisponibles";
    else if (profil->but == TX_PROFILE) {
        VoieDeCharge* voie = voieDe(profil->idConnecteur, true);
        if (voie == nullptr) {
            refus = "TxProfile: aucune charge en cours sur le connecteur " +
                    std::to_string(profil->idConnecteur);
        } else {
            const int32_t transaction = *transactionEnCours(*voie);
            if (profil->idTransaction && *profil->idTransaction != transaction)
                refus = "TxProfile: transactionId " + std::to_string(*profil->idTransaction) +
                        " différent de la transaction en cours " + std::to_string(transaction);
            profil->idTransaction = transaction;
        }
    }
    if (refus.empty())
        refus = ProfilCharge::refus(*profil);
    if (!refus.empty()) {
        tracer(NIVEAU_ERREUR, refus);
        tracer(NIVEAU_RECU, "-> Renvoyé - status: Recjected - ");
        return false;
    }
    stock->ajouter(std::make_shared<const ProfilCharge>(std::move(*profil)), true);
    tracer(NIVEAU_RECU, "-> Renvoyé - status: Accepted - ");
    return true;
}

bool GestionOCPP::traiter_ClearChargingProfile(const std::string& tag, const std::string& prefixe,
                                               std::optional<int32_t> id,
                                               std::optional<uint32_t> connecteur,
                                               std::optional<int32_t> priorite,
                                               std::optional<int> but)
{
    StockProfilsCharge* stock = get_stockProfilsCharge();
    const bool efface = stock != nullptr && stock->supprimer(id, connecteur, priorite, but) == 0;
    journaliser(tag, NIVEAU_RECU,
                prefixe + (efface ? "-> Renvoyé - status: Accepted - "
                                  : "-> Renvoyé - status: Unknown - "));
    return efface;
}

std::optional<PlanningComposite> GestionOCPP::traiter_GetCompositeSchedule(
    const std::string& tag, const std::string& prefixe, const PDC& pdc, uint32_t connecteur,
    int32_t duree, Instant debut)
{
    StockProfilsCharge* stock = get_stockProfilsCharge();
    const bool connu = connecteur == pdc.get_id() || pdc.get_connecteur(connecteur) != nullptr;
    if (stock == nullptr || !connu || duree < 0) {
        journaliser(tag, NIVEAU_ERREUR, prefixe + (stock == nullptr ? "profils de charge indisponibles"
                                                   : !connu         ? "connectorId incorrect"
                                                                    : "duration incorrecte"));
        journaliser(tag, NIVEAU_RECU, prefixe + "-> Renvoyé - status: Rejected - ");
        return std::nullopt;
    }
    SituationConnecteur situation;
    situation.connecteur = connecteur;
    if (VoieDeCharge* voie = voieDe(connecteur, false))
        situation = situationVoie(*voie);
    else if (Connecteur* c = pdc.get_connecteur(connecteur))
        situation = situationConnecteur(*c);
    PlanningComposite planning = planningComposite(*stock, situation, debut, duree);
    for (const PeriodeComposite& p : planning.periodes)
        if (!p.watts) {
            journaliser(tag, NIVEAU_ERREUR,
                        prefixe + "aucune limite à " + std::to_string(p.debut) + " s");
            journaliser(tag, NIVEAU_RECU, prefixe + "-> Renvoyé - status: Rejected - ");
            return std::nullopt;
        }
    journaliser(tag, NIVEAU_RECU, prefixe + "-> Renvoyé - status: Accepted - ");
    return planning;
}
