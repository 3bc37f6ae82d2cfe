#pragma once
// Delayed charges: a user who finds the shared lanes busy can ask on the screen for a charge to
// start on a given lane, with that user id and parking time, once the shared charge in progress
// is over. The requests wait in a first-in, first-out list; the screen shows the position of the
// user's request and an estimate of the wait, and lets the user cancel it. The launch step
// starts the oldest request once no shared charge has been launched for 10 s (station clock);
// the removal step takes the cancelled requests out.
//
// The screen exchange and the main-loop steps run on the context thread; the list is under its
// own mutex all the same, and every request is held by value.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

struct ChargeDifferee {
    std::string id;
    unsigned voie = 0;
    std::string temps;
    bool annulee = false;
};

class ChargesDifferees {
public:
    static constexpr std::chrono::seconds ATTENTE_LANCEMENT{10};

    void ajouter(const ChargeDifferee& charge);
    // Removes the last request equal to that one (cancelled or not alike): 0; -1 when none.
    int retirer(const ChargeDifferee& charge);
    // Marks the last request with the same id, lane and time cancelled: only that user's
    // request, other users' requests on the lane stay.
    void annuler(const ChargeDifferee& charge);
    // The last request of that user id.
    std::optional<ChargeDifferee> trouverID(const std::string& id) const;
    bool existe() const;
    // Position from 1 of the user's request (-1 when not listed), and the one a new request
    // would take.
    int position(const ChargeDifferee& charge) const;
    int prochainePosition() const;
    // Estimated waits, "hh:mm:ss": what is left of the shared charge running plus the time of
    // every request ahead of the user's (of every request, for a new one).
    std::string estimationTemps(const ChargeDifferee& charge) const;
    std::string prochaineEstimationTemps() const;

    // The launch step (once per main-loop pass).
    void lancer();
    // The removal step of the cancelled requests (once per main-loop pass).
    void retirerAnnulees();
    bool get_attente() const { return attente; }

private:
    // Index of the last request with the same id, lane and time (and cancelled flag, when
    // asked); -1 when none. Under the mutex.
    int indice(const ChargeDifferee& charge, bool memeEtat) const;
    std::string estimation(int avant) const;
    void log(int niveau, const std::string& texte) const;

    mutable std::mutex mutex;
    std::deque<ChargeDifferee> liste;
    // The 10 s wait before a launch, on the station's monotonic clock.
    bool attente = false;
    std::chrono::steady_clock::time_point echeance{};
    const std::string tag = "CTX";
};
