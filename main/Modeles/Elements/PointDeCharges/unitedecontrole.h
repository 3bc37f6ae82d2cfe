#pragma once
// Every node of the station model (the station, its charge points, their connectors) is a
// model unit: an id, a name, a state holder with a status and an availability, and a
// reservation holder. The state holder applies the rules by which the availability follows
// the status, the forcing out of service with its propagation flag, and the maintenance save
// file that makes a forcing survive a reboot.

#include <atomic>
#include <memory>
#include <string>

class ReservationUnite;
class UniteDeControle;

enum DisponibiliteUnite : int {
    DISPONIBILITE_OPERATIVE = 0,
    DISPONIBILITE_INOPERATIVE = 1,
    DISPONIBILITE_INOPERATIVE_FORCEE = 2,
};

enum StatutUnite : int {
    STATUT_DISPONIBLE = 0,
    STATUT_OCCUPE = 1,
    STATUT_RESERVE = 2,
    STATUT_INDISPONIBLE = 3,
    STATUT_EN_DEFAUT = 4,
    STATUT_EN_CHARGE = 5,
    STATUT_PREPARATION = 6,
    STATUT_PAUSE_EVSE = 7,
    STATUT_PAUSE_EV = 8,
    STATUT_FIN_DE_CHARGE = 9,
};

std::string texteDisponibilite(int valeur);
std::string texteStatut(int valeur);

// A status of a connector in use (occupied, charging, preparing, paused, finishing).
inline bool estStatutOccupe(int statut)
{
    switch (statut) {
    case STATUT_OCCUPE:
    case STATUT_EN_CHARGE:
    case STATUT_PREPARATION:
    case STATUT_PAUSE_EVSE:
    case STATUT_PAUSE_EV:
    case STATUT_FIN_DE_CHARGE:
        return true;
    default:
        return false;
    }
}

// One state value (a status or an availability). Written by the model update, read from any
// thread: the value and the flag are atomics.
class ValeurEtat {
public:
    explicit ValeurEtat(const std::string& nom);

    int get_valeur() const { return valeur; }
    // Store unconditionally and write one log line.
    void affecterDisponibilite(int nouvelle);
    void affecterStatut(int nouveau);

    bool estOperative() const { return valeur == DISPONIBILITE_OPERATIVE; }
    bool estForcee() const { return valeur == DISPONIBILITE_INOPERATIVE_FORCEE; }
    bool estForceeParParent() const { return forceeParParent; }
    void set_forceeParParent(bool drapeau) { forceeParParent = drapeau; }

    bool estDisponible() const { return valeur == STATUT_DISPONIBLE; }
    bool estReserve() const { return valeur == STATUT_RESERVE; }
    bool estIndisponible() const { return valeur == STATUT_INDISPONIBLE; }
    bool estEnDefaut() const { return valeur == STATUT_EN_DEFAUT; }
    bool estOccupe() const;

private:
    const std::string nom;
    std::atomic<int> valeur{0};
    std::atomic<bool> forceeParParent{false};
};

class EtatUnite {
public:
    EtatUnite(const std::string& nom, UniteDeControle* unite);

    ValeurEtat& get_statut() { return statut; }
    const ValeurEtat& get_statut() const { return statut; }
    ValeurEtat& get_disponibilite() { return disponibilite; }
    const ValeurEtat& get_disponibilite() const { return disponibilite; }
    UniteDeControle* get_unite() const { return unite; }
    std::string get_nom() const { return nom; }

    static int disponibilitePourStatut(int statut);

    // True when the status changed.
    bool changerStatut(int nouveau);
    void forcer(bool force, bool sauver);
    void set_forceParParent(bool drapeau);
    void deduireDisponibilite();
    void set_disponibilite(int valeur);
    void sauverMaintenance(bool force);
    void restaurerMaintenance();

private:
    std::string cheminMaintenance() const;

    UniteDeControle* const unite;
    const std::string nom;
    // Built in this order: the availability, then the status.
    ValeurEtat disponibilite;
    ValeurEtat statut;
};

class UniteDeControle {
public:
    explicit UniteDeControle(unsigned id);
    virtual ~UniteDeControle();
    UniteDeControle(const UniteDeControle&) = delete;
    UniteDeControle& operator=(const UniteDeControle&) = delete;

    // Recompute the unit's status and forcing flags from its own inputs.
    virtual bool actualiserDisponibilite() { return false; }
    // Periodic reservation bookkeeping.
    virtual void actualiser() {}

    std::string get_nom() const { return nom; }
    unsigned get_id() const { return id; }
    EtatUnite* get_etat() const { return etat.get(); }
    ReservationUnite* get_reservationUnite() const { return reservationUnite.get(); }

protected:
    // Name and holders are set by the derived class's constructor, before any other thread
    // can see the unit.
    void set_nom(const std::string& n) { nom = n; }
    void creerEtats(const std::string& nomEtat, const std::string& nomReservation);

private:
    std::string nom;
    const unsigned id;
    std::unique_ptr<EtatUnite> etat;
    std::unique_ptr<ReservationUnite> reservationUnite;
};
