#pragma once
// The transfer manager: keeps the remote transfers in a list, in the order they were added, and
// runs them from two threads of its own. The execution thread, every 100 ms, walks the list,
// starts the attempts that are due (one at a time, on that thread), calls the handlers and
// removes the transfers that are done or failed for the last time; only the first diagnostics
// upload of the list is stepped in a pass, so they run one after another. The ticker, every
// second of the station clock, adds the wall-clock seconds that passed to every transfer's retry
// count (a clock set back adds nothing, one set forward adds the whole jump).
//
// One lock guards the list's links and the transfers' counters; it is never held during an
// attempt or a handler, so adding a transfer, the ticker and a look at the first transfer never
// wait for a tool that runs up to an hour. Only the execution thread removes transfers.

#include "remote_management/transferts.h"

#include "system/clock.h"

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One node of the list; the list is its own first node. A node without a transfer can only be
// the last one (an empty list is the head without transfer).
struct ListeTransferts {
    std::unique_ptr<TransfertDistant> transfert;
    std::unique_ptr<ListeTransferts> suivant;

    void ajouter(std::unique_ptr<TransfertDistant> t);
    // Deletes this node's transfer; the node takes over the next node's transfer and link.
    void supprimer_courant();
};

class GestionTransferts {
public:
    GestionTransferts();
    // Stops and joins the threads (an attempt in progress is waited for).
    ~GestionTransferts();
    GestionTransferts(const GestionTransferts&) = delete;
    GestionTransferts& operator=(const GestionTransferts&) = delete;

    // Starts the execution thread, then the ticker.
    void demarrer();
    // Ends both threads and waits for them (an attempt in progress is waited for); nothing runs
    // afterwards. The destructor does it too.
    void arreter();

    void ajouter_diagnostic(const std::string& chemin_source, const std::string& dossier_destination,
                            const std::string& nom_destination, time_t startTime, time_t stopTime,
                            std::unique_ptr<TR_InfosConnexion> connexion,
                            uint32_t nombreTentativesMax, uint32_t interval,
                            RappelsTransfert rappels);
    void ajouter_mise_a_jour(const std::string& chemin_source, const std::string& dossier_destination,
                             const std::string& nom_destination, time_t retrieveDate,
                             std::unique_ptr<TR_InfosConnexion> connexion,
                             uint32_t nombreTentativesMax, uint32_t interval,
                             RappelsTransfert rappels);
    void ajouter_telechargement(const std::string& chemin_source,
                                const std::string& dossier_destination,
                                const std::string& nom_destination,
                                std::unique_ptr<TR_InfosConnexion> connexion,
                                uint32_t nombreTentativesMax, uint32_t interval,
                                RappelsTransfert rappels);
    void ajouter(std::unique_ptr<TransfertDistant> transfert);

    // The state of the first transfer of that kind in the list, when there is one.
    std::optional<uint32_t> etat_premier(int type) const;
    // Transfers in the list.
    size_t taille() const;

    // One pass of the execution thread, and one tick of the ticker (the threads call them; the
    // tests may instead, without starting the threads).
    void passe();
    void tic();

    int get_periode() const { return periode; }

private:
    void boucle_execution();
    void boucle_tic();
    // Steps one transfer; the lock is released during the attempt.
    void traiter(TransfertDistant* t, std::unique_lock<std::mutex>& verrou);
    static void appeler(const RappelTransfert& rappel, void* contexte, TransfertDistant* t,
                        std::unique_lock<std::mutex>& verrou);

    mutable std::mutex mutex;
    ListeTransferts liste;
    const int periode = 100;
    std::optional<time_t> dernierTemps;

    std::mutex mutexArret;
    std::condition_variable reveil;
    bool arret = false;
    plateforme::Dormeur dormeurTic;
    std::thread thread_execution;
    std::thread thread_tic;
};
