#pragma once
// A reservation keeps the station, a charge point or a connector for one user identifier until
// an expiry time; every model unit holds at most one in its reservation holder. Each unit keeps
// its own copy of a reservation that is spread over several units.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class Reservation {
public:
    // The expiry is the current time plus the duration (seconds). Connector id 0 is the whole
    // station; otherwise a charge-point or connector id.
    Reservation(const std::string& id, const std::string& idTag, const std::string& parentIdTag,
                int64_t duree, unsigned connecteur);
    Reservation(const Reservation&) = default;
    Reservation& operator=(const Reservation&) = delete;

    std::string get_id() const { return id; }
    std::string get_idTag() const { return idTag; }
    std::string get_parentIdTag() const { return parentIdTag; }
    unsigned get_connecteur() const { return connecteur; }
    std::time_t get_expiration() const { return expiration; }
    std::string get_nomUnite() const { return nomUnite; }
    void set_nomUnite(const std::string& nom) { nomUnite = nom; }

    bool a_id(const std::string& texte) const { return id == texte; }
    bool a_idTag(const std::string& texte) const { return idTag == texte; }
    bool a_parentIdTag(const std::string& texte) const
    {
        return !texte.empty() && parentIdTag == texte;
    }
    bool a_connecteur(unsigned c) const { return connecteur == c; }

    std::string decrire(bool detail) const;
    // The id in a field of 5: a shorter id is preceded by one blank and padded with blanks.
    std::string get_idFormate() const;

private:
    const std::string id;
    const std::string idTag;
    const std::string parentIdTag;
    const std::time_t expiration;
    const unsigned connecteur;
    std::string nomUnite;
};

// The reservation holder of one model unit. Its record is reached and replaced only under the
// station model's mutex; the two flags are read from any thread.
class ReservationUnite {
public:
    explicit ReservationUnite(const std::string& nom);
    ~ReservationUnite();

    bool estActive() const { return active; }
    Reservation* get_reservation() const { return reservation.get(); }
    std::string get_nom() const { return nom; }
    bool estAnnoncee() const { return annoncee; }
    void set_annoncee(bool a) { annoncee = a; }

    // Places the reservation (ending the one in force first); always true.
    bool reserver(std::unique_ptr<Reservation> r);
    void terminer();
    void verifierExpiration();
    // True without a record, or when the current time is at or past the expiry.
    bool estExpiree() const;

    void activer();
    void renseigner(std::unique_ptr<Reservation> r, bool tracer);
    void supprimerReservation();

private:
    std::unique_ptr<Reservation> reservation;
    const std::string nom;
    std::atomic<bool> active{false};
    std::atomic<bool> annoncee{false};
};
