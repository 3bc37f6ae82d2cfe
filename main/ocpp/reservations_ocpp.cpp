// Reservations made and cancelled by the central system. The reservation goes to the station
// model, which keeps one per unit and moves a reused id; the unit's status once the model is
// refreshed gives the answer; for the whole station (unit 0, by SMS) its own reservation holder
// does. A reservation that did not leave its unit Reserved is cancelled wherever it went before
// the refusal is answered, so a refused reservation never holds a unit later.

#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "common/log.h"
#include "ocpp/gestion_ocpp.h"

namespace {

struct RetourReservation {
    int statut;
    const char* texte;
    int reponse;
};

// The answer for the unit's status after the refresh (answer 3, Rejected, for any other).
RetourReservation retourPourStatut(int statut)
{
    static const RetourReservation retours[] = {
        {STATUT_RESERVE, " is now reserved", 0},
        {STATUT_OCCUPE, " is currently charging", 2},
        {STATUT_EN_CHARGE, " is currently charging", 2},
        {STATUT_PREPARATION, " is preparing for a new charge", 2},
        {STATUT_PAUSE_EVSE, " is paused by EVSE", 2},
        {STATUT_PAUSE_EV, " is paused by EV", 2},
        {STATUT_FIN_DE_CHARGE, " is finishing a charge", 2},
        {STATUT_INDISPONIBLE, " is unavailable", 4},
        {STATUT_EN_DEFAUT, " is in a faulted state", 1},
    };
    for (const RetourReservation& retour : retours)
        if (retour.statut == statut)
            return retour;
    return {statut, " can not apply the reservation", 3};
}

}  // namespace

int GestionOCPP::traiter_ReserveNow(const std::string& tag, const std::string& prefixe,
                                    unsigned unite, long expiryDate, const std::string& idTag,
                                    const std::string& parentIdTag, int32_t reservationId)
{
    const std::string id = std::to_string(reservationId);
    const long maintenant = static_cast<long>(secondes_station());
    if (expiryDate <= maintenant) {
        journaliser(tag, NIVEAU_ERREUR, prefixe + "expiry date is in the past");
        return 3;
    }
    SysModel* modele = get_model();
    if (modele == nullptr)
        return 3;
    const int place = modele->reserver(
        std::make_unique<Reservation>(id, idTag, parentIdTag, expiryDate - maintenant, unite));
    modele->actualiser();
    if (place == 0) {
        journaliser(tag, NIVEAU_ERREUR, prefixe + "the reservation failed");
        return 3;
    }
    RetourReservation retour{};
    if (unite == 0) {
        // The whole station: its own reservation holder tells whether this reservation holds.
        const std::optional<Reservation> enPlace = modele->copieReservation(0);
        retour = !enPlace             ? RetourReservation{-1, " can not apply the reservation", 3}
                 : enPlace->a_id(id) ? RetourReservation{STATUT_RESERVE, " is now reserved", 0}
                                     : RetourReservation{-1, " is not reserved", 3};
    } else {
        const UniteDeControle* cible = modele->get_PDC(unite);
        if (cible == nullptr)
            cible = modele->get_connecteur(unite);
        retour = retourPourStatut(cible != nullptr ? cible->get_etat()->get_statut().get_valeur() : -1);
    }
    journaliser(tag, retour.reponse == 0 ? NIVEAU_RECU : NIVEAU_ERREUR,
                prefixe + "connector " + std::to_string(unite) + retour.texte);
    if (retour.reponse != 0)
        modele->annulerReservation(id);
    return retour.reponse;
}

bool GestionOCPP::traiter_CancelReservation(const std::string& tag, const std::string& prefixe,
                                            int32_t reservationId, unsigned idPDC)
{
    const std::string id = std::to_string(reservationId);
    SysModel* modele = get_model();
    const bool trouvee = modele != nullptr && modele->annulerReservationPDC(id, idPDC);
    journaliser(tag, NIVEAU_ERREUR,
                prefixe + "Réservation: id = " + id +
                    (trouvee ? " -> trouvée et annulée" : " -> non trouvée"));
    return trouvee;
}
