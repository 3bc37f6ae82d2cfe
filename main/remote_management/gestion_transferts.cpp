/*
 * Holds the remote transfers in a singly linked chain whose head node is part of the manager, and
 * runs them from two threads. `ajouter` appends at the tail under `mutex`. `passe` walks the
 * chain: it steps each transfer through `traiter`, calls its handlers through `appeler`, and
 * removes it with `supprimer_courant` once it is done or has failed for the last time. `tic` adds
 * the elapsed wall-clock seconds to every transfer. `arreter` sets `arret` under `mutexArret`,
 * wakes both loops and joins them, so it must run before the manager's members go away.
 */
#include "remote_management/gestion_transferts.h"
#include "system/nom_fil.h"

// Walks to the last node, then fills it when it is empty (only the head of an empty list can be)
// or hangs a new node after it. For example, the first call fills the head and the second creates
// the second node.
void ListeTransferts::ajouter(std::unique_ptr<TransfertDistant> t)
{
    ListeTransferts* dernier = this;
    while (dernier->suivant)
        dernier = dernier->suivant.get();
    // Reusing the empty head keeps every filled node before any empty one, which the walks relying
    // on `noeud->transfert` as their stop test need.
    if (!dernier->transfert) {
        dernier->transfert = std::move(t);
        return;
    }
    dernier->suivant = std::make_unique<ListeTransferts>();
    dernier->suivant->transfert = std::move(t);
}

// The caller's node stays in place and takes over the next node's content, so a pointer to it
// stays usable; with no next node it is left empty, which is only allowed because it is then the
// last node.
void ListeTransferts::supprimer_courant()
{
    transfert.reset();
    if (suivant) {
        // The next node is moved into a local first and its content and link are taken out before
        // it dies at the end of the block, so only that one node is destroyed, not the rest of the
        // chain.
        std::unique_ptr<ListeTransferts> suivi = std::move(suivant);
        transfert = std::move(suivi->transfert);
        suivant = std::move(suivi->suivant);
    }
}

GestionTransferts::GestionTransferts() = default;

GestionTransferts::~GestionTransferts()
{
    arreter();
}

void GestionTransferts::arreter()
{
    {
        // Setting the flag under `mutexArret` lets the predicate of `reveil.wait_for` see it, so
        // the wake-up below cannot be missed.
        std::lock_guard<std::mutex> verrou(mutexArret);
        arret = true;
    }
    reveil.notify_all();
    dormeurTic.reveiller();
    // Joining waits for an attempt in progress; a second call, or a call without `demarrer`, finds
    // the threads not joinable and returns.
    if (thread_execution.joinable())
        thread_execution.join();
    if (thread_tic.joinable())
        thread_tic.join();
}

void GestionTransferts::demarrer()
{
    // Both threads get `this`, so the manager must not be destroyed before they are joined, which
    // the destructor does through `arreter`.
    thread_execution = std::thread(&GestionTransferts::boucle_execution, this);
    thread_tic = std::thread(&GestionTransferts::boucle_tic, this);
    plateforme::nommerFil(thread_execution.native_handle(), "transferts");
    plateforme::nommerFil(thread_tic.native_handle(), "transferts-tic");
}

void GestionTransferts::ajouter(std::unique_ptr<TransfertDistant> transfert)
{
    std::lock_guard<std::mutex> verrou(mutex);
    liste.ajouter(std::move(transfert));
}

void GestionTransferts::ajouter_diagnostic(
    const std::string& chemin_source, const std::string& dossier_destination,
    const std::string& nom_destination, time_t startTime, time_t stopTime,
    std::unique_ptr<TR_InfosConnexion> connexion, uint32_t nombreTentativesMax, uint32_t interval,
    RappelsTransfert rappels)
{
    ajouter(std::make_unique<TR_Diagnostic>(chemin_source, dossier_destination, nom_destination,
                                            startTime, stopTime, std::move(connexion),
                                            nombreTentativesMax, interval, std::move(rappels)));
}

void GestionTransferts::ajouter_mise_a_jour(
    const std::string& chemin_source, const std::string& dossier_destination,
    const std::string& nom_destination, time_t retrieveDate,
    std::unique_ptr<TR_InfosConnexion> connexion, uint32_t nombreTentativesMax, uint32_t interval,
    RappelsTransfert rappels)
{
    ajouter(std::make_unique<TR_FirmwareUpdate>(chemin_source, dossier_destination,
                                                nom_destination, retrieveDate,
                                                std::move(connexion), nombreTentativesMax,
                                                interval, std::move(rappels)));
}

void GestionTransferts::ajouter_telechargement(
    const std::string& chemin_source, const std::string& dossier_destination,
    const std::string& nom_destination, std::unique_ptr<TR_InfosConnexion> connexion,
    uint32_t nombreTentativesMax, uint32_t interval, RappelsTransfert rappels)
{
    ajouter(std::make_unique<TR_Download>(chemin_source, dossier_destination, nom_destination,
                                          std::move(connexion), nombreTentativesMax, interval,
                                          std::move(rappels)));
}

std::optional<uint32_t> GestionTransferts::etat_premier(int type) const
{
    std::lock_guard<std::mutex> verrou(mutex);
    // The walk stops at the first node without a transfer, the empty head of an empty list.
    for (const ListeTransferts* noeud = &liste; noeud != nullptr && noeud->transfert;
         noeud = noeud->suivant.get())
        if (noeud->transfert->get_type() == type)
            return noeud->transfert->get_etat();
    return std::nullopt;
}

size_t GestionTransferts::taille() const
{
    std::lock_guard<std::mutex> verrou(mutex);
    size_t n = 0;
    for (const ListeTransferts* noeud = &liste; noeud != nullptr && noeud->transfert;
         noeud = noeud->suivant.get())
        ++n;
    return n;
}

// The lock is released around the handler so that a handler may call `ajouter` or `taille` on the
// same non-recursive mutex; an empty handler leaves the lock untouched.
void GestionTransferts::appeler(const RappelTransfert& rappel, void* contexte, TransfertDistant* t,
                                std::unique_lock<std::mutex>& verrou)
{
    if (!rappel)
        return;
    verrou.unlock();
    rappel(contexte, t);
    verrou.lock();
}

// Order matters: a finished transfer is left alone, and one whose attempt number is beyond its
// maximum (for example 4 with a maximum of 3) is marked failed without running, so `passe` sees it
// as a final failure.
void GestionTransferts::traiter(TransfertDistant* t, std::unique_lock<std::mutex>& verrou)
{
    if (t->get_etat() == TransfertDistant::TERMINE)
        return;
    if (t->get_numero_tentative() > t->get_nombre_tentatives_max()) {
        t->set_etat(TransfertDistant::ECHEC);
        return;
    }
    if (t->est_a_lancer() && t->get_etat() == TransfertDistant::ATTENTE) {
        // The start handler receives the transfer itself as its context. The state becomes
        // `EN_COURS` before the lock is dropped, so `etat_premier` reports the attempt while it
        // runs.
        appeler(t->get_rappels().debut, t, t, verrou);
        t->set_etat(TransfertDistant::EN_COURS);
        verrou.unlock();
        t->executer();
        verrou.lock();
    }
    // A failed attempt moves on to the next attempt number and restarts its interval; a success
    // only restarts the interval.
    if (t->get_etat() == TransfertDistant::ECHEC) {
        t->tentative_suivante();
        t->raz_intervalle();
    } else if (t->get_etat() == TransfertDistant::TERMINE) {
        t->raz_intervalle();
    }
}

void GestionTransferts::passe()
{
    std::unique_lock<std::mutex> verrou(mutex);
    bool diagnosticVu = false;
    ListeTransferts* noeud = &liste;
    while (noeud != nullptr && noeud->transfert) {
        TransfertDistant* t = noeud->transfert.get();
        bool pas = true;
        // Only the first diagnostics upload in the list is stepped; later ones are still checked
        // below for their state.
        if (t->get_type() == TransfertDistant::TYPE_DIAGNOSTIC) {
            pas = !diagnosticVu;
            diagnosticVu = true;
        }
        if (pas)
            traiter(t, verrou);
        const uint32_t etat = t->get_etat();
        // A final failure and a success remove the node; a non-final failure calls the failure
        // handler and resets the state so the transfer waits for its next attempt.
        if (etat == TransfertDistant::ECHEC && t->est_termine()) {
            appeler(t->get_rappels().echec_final, this, t, verrou);
            noeud->supprimer_courant();
        } else if (etat == TransfertDistant::ECHEC) {
            appeler(t->get_rappels().echec, this, t, verrou);
            t->raz_etat();
        } else if (etat == TransfertDistant::TERMINE) {
            appeler(t->get_rappels().ok, this, t, verrou);
            noeud->supprimer_courant();
        }
        // After a removal the node holds the transfer that followed: it waits for the next pass.
        noeud = noeud->suivant.get();
    }
}

void GestionTransferts::tic()
{
    // The time is read before taking the lock. On the first tick only `dernierTemps` is recorded.
    // For example, with a last time of 1000 and now 1003, each transfer gets 3 seconds.
    const time_t maintenant =
        std::chrono::system_clock::to_time_t(plateforme::horloge().wall());
    std::lock_guard<std::mutex> verrou(mutex);
    if (dernierTemps && maintenant > *dernierTemps) {
        // The gap is capped below `UINT32_MAX` so that it fits the `uint32_t` counter.
        const auto ecart = static_cast<uint32_t>(std::min<time_t>(maintenant - *dernierTemps,
                                                                  UINT32_MAX - 1));
        for (ListeTransferts* noeud = &liste; noeud != nullptr && noeud->transfert;
             noeud = noeud->suivant.get())
            noeud->transfert->cumuler_temps(ecart);
    }
    dernierTemps = maintenant;
}

void GestionTransferts::boucle_execution()
{
    std::unique_lock<std::mutex> verrou(mutexArret);
    while (!arret) {
        // `mutexArret` is released during the pass, so `arreter` can set the flag without waiting
        // for an attempt; the timed wait returns early once `arret` is true.
        verrou.unlock();
        passe();
        verrou.lock();
        reveil.wait_for(verrou, std::chrono::milliseconds(periode), [this] { return arret; });
    }
}

void GestionTransferts::boucle_tic()
{
    // Each check takes `mutexArret`, because `arret` is written on another thread.
    auto fini = [this] {
        std::lock_guard<std::mutex> verrou(mutexArret);
        return arret;
    };
    while (!fini()) {
        tic();
        dormeurTic.dormirJusqua(plateforme::horloge().monotonic() + std::chrono::seconds(1), fini);
    }
}
