/*
 * Implements reservation records and the holder each unit uses to place, log, expire and end its
 * reservation. A record's expiry is fixed once at construction, so a copy keeps the same expiry.
 * The holder keeps active apart from the record: reserver stores the record and then activates it,
 * while terminer deactivates and drops the record.
 */
#include "Modeles/Elements/PointDeCharges/reservation.h"

#include "Modeles/Elements/PointDeCharges/outils_modele.h"

Reservation::Reservation(const std::string& id_, const std::string& idTag_,
                         const std::string& parentIdTag_, int64_t duree, unsigned connecteur_)
    : id(id_),
      idTag(idTag_),
      parentIdTag(parentIdTag_),
      expiration(maintenantSecondes() + static_cast<std::time_t>(duree)),
      connecteur(connecteur_)
{
}

std::string Reservation::get_idFormate() const
{
    // Ids of five characters or more are returned unchanged; "42" becomes " 42  ".
    if (id.size() >= 5)
        return id;
    std::string formate = " " + id;
    formate.resize(5, ' ');
    return formate;
}

std::string Reservation::decrire(bool detail) const
{
    // The prefix appears only once a unit name has been set on the record.
    std::string texte = nomUnite.empty() ? "" : "Réservation: ";
    texte += "[ ID(" + get_idFormate() + ") CON.ID(" + std::to_string(connecteur) + ") ";
    if (!detail)
        return texte + "]";
    texte += "Tag(" + idTag + ") ";
    texte += parentIdTag.empty() ? std::string("(pas de parent)") : "Parent(" + parentIdTag + ")";
    std::tm local{};
    localtime_r(&expiration, &local);
    char date[32];
    // strftime returns 0 when the text does not fit; the date is then left empty.
    if (std::strftime(date, sizeof date, "%d/%m/%Y %H:%M:%S", &local) == 0)
        date[0] = '\0';
    return texte + " Expiration(" + std::to_string(static_cast<long long>(expiration)) + " -> " +
           date + ") ]";
}

ReservationUnite::ReservationUnite(const std::string& nom_) : nom(nom_) {}

ReservationUnite::~ReservationUnite() = default;

bool ReservationUnite::reserver(std::unique_ptr<Reservation> r)
{
    // The current reservation is ended and logged before the new record replaces it.
    if (active)
        terminer();
    // No "renseignée" line here; activer logs the placing.
    renseigner(std::move(r), false);
    activer();
    return true;
}

void ReservationUnite::renseigner(std::unique_ptr<Reservation> r, bool tracer)
{
    reservation = std::move(r);
    if (tracer && reservation)
        journaliser(nom, NIVEAU_INFO, reservation->decrire(true) + " - renseignée");
}

void ReservationUnite::activer()
{
    journaliser(nom, NIVEAU_AJOUT,
                (reservation ? reservation->decrire(true) : std::string()) + " - activée");
    active = true;
}

void ReservationUnite::terminer()
{
    std::string texte = reservation ? reservation->decrire(false) : " informations manquantes";
    // A holder without a record counts as expired, so it is also marked "(expirée)".
    if (estExpiree())
        texte += " (expirée)";
    journaliser(nom, NIVEAU_RETRAIT, texte + " terminée");
    active = false;
    supprimerReservation();
}

void ReservationUnite::supprimerReservation()
{
    reservation.reset();
}

void ReservationUnite::verifierExpiration()
{
    if (active && estExpiree())
        terminer();
}

bool ReservationUnite::estExpiree() const
{
    // The check is inclusive: the reservation expires at the exact expiry second.
    return !reservation || maintenantSecondes() >= reservation->get_expiration();
}
