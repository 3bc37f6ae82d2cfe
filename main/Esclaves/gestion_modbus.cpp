/*
 * Runs the polling of the Modbus slaves. GestionModbus owns the requests and, on its worker,
 * counts their intervals, then marks the one due request of highest priority. ListeRequetesModbus
 * then serves the marked requests of the best priority class through each board's read. A served
 * periodic request restarts its count; a one-off request leaves the scheduler's list and is
 * deactivated. After ten failed polls in a row a request switches to priority 3, a 30000 ms
 * interval and a 60000 µs timeout, and it gets its own defaults back once the board answers.
 */
#include "Esclaves/gestion_modbus.h"

#include "Esclaves/esclave.h"
#include "Esclaves/modbus_ligne.h"
#include "common/log.h"
#include "system/clock.h"
#include "system/nom_fil.h"

#include <QDebug>
#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <iostream>

#include <unistd.h>

namespace {

constexpr int PRIORITE_MAX = 3;
constexpr int INTERVALLE_INJOIGNABLE_MS = 30000;
constexpr int TIMEOUT_INJOIGNABLE_US = 60000;

}  // namespace

// ---- Modbus_Requete

Modbus_Requete::Modbus_Requete(Esclave* esclave_, int groupe_, int type_, int intervalle,
                               int timeout, int priorite, bool actif_)
    : esclave(esclave_),
      groupe(groupe_),
      actif(actif_),
      adresseModbus(esclave_->get_adresseModbus()),
      type(type_),
      prioriteDefaut(priorite),
      prioriteCourante(priorite),
      intervalleCourant(intervalle),
      intervalleDefaut(intervalle),
      timeoutCourant(timeout),
      timeoutDefaut(timeout)
{
}

void Modbus_Requete::compteurIntervalle_redemarrer()
{
    echue = false;
    ecoule = 0;
}

void Modbus_Requete::compteurIntervalle_incrementer(int pas)
{
    // The increment that brings ecoule up to the interval only counts; the next call marks the
    // request due, once, until compteurIntervalle_redemarrer clears echue after service.
    if (ecoule >= intervalleCourant) {
        if (!echue)
            compteurIntervalle_timeout();
    } else {
        ecoule += pas;
    }
}

long Modbus_Requete::passesAvantEcheance(int pas) const
{
    if (!actif)
        return 0;
    // A due request that is still unserved, or one that has reached its interval without being
    // marked yet, can be served on the very next pass.
    if (echue || ecoule >= intervalleCourant)
        return 1;
    // Ceiling of the remaining time in passes, plus one for the marking pass: interval 100, ecoule
    // 40, pas 5 gives (60 + 4) / 5 = 12, then 13.
    return (intervalleCourant - ecoule + pas - 1) / pas + 1;
}

void Modbus_Requete::compteurIntervalle_timeout()
{
    echue = true;
}

void Modbus_Requete::notifierInjoignabilite()
{
    // The switch to the unreachable settings and the log line happen only when the board is still
    // held reachable; clearing nombreEchecs makes the threshold count afresh.
    if (esclave->get_etatCommunication() == 1) {
        qDebug().noquote() << QString::fromStdString(
            enteteLog(tag, NIVEAU_ERREUR) + "carte " + esclave->get_typeTexte() + " d'adresse " +
            std::to_string(adresseModbus) + " n'est plus joignable par Modbus");
        prioriteCourante = PRIORITE_MAX;
        intervalleCourant = INTERVALLE_INJOIGNABLE_MS;
        timeoutCourant = TIMEOUT_INJOIGNABLE_US;
        nombreEchecs = 0;
    }
    esclave->set_etatCommunication(0);
}

void Modbus_Requete::notifierJoignabilite()
{
    // Defaults come back only on the change from lost to reachable, but the failure count is
    // cleared on every answer, so only consecutive failures reach the threshold.
    if (esclave->get_etatCommunication() == 0) {
        qDebug().noquote() << QString::fromStdString(
            enteteLog(tag, NIVEAU_INFO) + "carte " + esclave->get_typeTexte() + " d'adresse " +
            std::to_string(adresseModbus) + " est de nouveau joignable par Modbus");
        prioriteCourante = prioriteDefaut;
        intervalleCourant = intervalleDefaut;
        timeoutCourant = timeoutDefaut;
    }
    esclave->set_etatCommunication(1);
    nombreEchecs = 0;
}

void Modbus_Requete::notifierAEnvoyer()
{
    marquee = true;
}

void Modbus_Requete::notifierEstEnvoyee()
{
    marquee = false;
}

// groupe is counted from 1, and the timeout follows the current settings, so an unreachable board
// is polled with the longer timeout.
int Modbus_Requete::process()
{
    return esclave->modbus_lire(groupe, timeoutCourant);
}

// ---- ListeRequetesModbus

ListeRequetesModbus::ListeRequetesModbus(std::deque<Modbus_Requete*> requetes_)
    : requetes(std::move(requetes_))
{
}

void ListeRequetesModbus::cycle()
{
    // Clearing here leaves lot holding only what this cycle serves.
    lot.clear();
    for (auto& classe : classes)
        classe.clear();

    for (Modbus_Requete* requete : requetes) {
        if (!requete->estActive() || !requete->estMarquee())
            continue;
        // Priority 3 goes to the first class; 0 and any value outside 1 to 3 go to the last class.
        switch (requete->get_prioriteCourante()) {
        case 3: classes[0].push_back(requete); break;
        case 2: classes[1].push_back(requete); break;
        case 1: classes[2].push_back(requete); break;
        default: classes[3].push_back(requete); break;
        }
    }
    // Only the first non-empty class is served; marked requests of lower classes keep their mark
    // and wait for a cycle with no better class.
    for (const auto& classe : classes) {
        if (!classe.empty()) {
            lot = classe;
            break;
        }
    }

    // lot is a separate deque, so retirer can change requetes while this loop runs.
    for (Modbus_Requete* requete : lot) {
        ::usleep(1000);
        if (requete->process() != 0) {
            requete->compterEchec();
            if (requete->get_nombreEchecs() >= SEUIL_ECHECS)
                requete->notifierInjoignabilite();
        } else {
            requete->notifierJoignabilite();
        }
        // Clearing the mark lets elireRequete mark the request again once it next falls due.
        requete->notifierEstEnvoyee();
        if (requete->estPeriodique()) {
            requete->compteurIntervalle_redemarrer();
        } else {
            // Served once: it leaves the election too, or it would stay due for ever and hold
            // the election against the requests behind it.
            retirer(requete);
            requete->set_active(false);
        }
    }
}

void ListeRequetesModbus::retirer(Modbus_Requete* requete)
{
    // The reverse iterator to the match, stepped once and converted with base(), is the forward
    // iterator to that same element.
    const auto derniere = std::find(requetes.rbegin(), requetes.rend(), requete);
    if (derniere != requetes.rend())
        requetes.erase(std::next(derniere).base());
}

// ---- GestionModbus

GestionModbus::GestionModbus() = default;

GestionModbus::~GestionModbus()
{
    // enMarche is cleared before the wake-up so that the sleeper's predicate sees it and the loop
    // ends; join then waits for the worker's last pass.
    enMarche = false;
    dormeur.reveiller();
    if (travailleur.joinable())
        travailleur.join();
}

Modbus_Requete* GestionModbus::creerRequete(Esclave* esclave, int groupe, int type,
                                            int intervalle, int timeout, int priorite,
                                            bool actif)
{
    journaliser(tag, NIVEAU_INFO, esclave->getNom() + " requests - creation");
    // proprietes owns the request; requetes holds the plain pointer, and its order decides the
    // order of service within a class and the winner among equal priorities.
    proprietes.push_back(std::make_unique<Modbus_Requete>(esclave, groupe, type, intervalle,
                                                          timeout, priorite, actif));
    requetes.push_back(proprietes.back().get());
    return requetes.back();
}

void GestionModbus::lancer()
{
    if (ordonnanceur)
        return;
    journaliser(tag, NIVEAU_INFO, "Lancement");
    // The scheduler gets a copy of the list as it stands now, which is why requests are created
    // before lancer.
    ordonnanceur = std::make_unique<ListeRequetesModbus>(requetes);
    enMarche = true;
    travailleur = std::thread([this] { boucle(); });
    plateforme::nommerFil(travailleur.native_handle(), "modbus");
}

void GestionModbus::boucle()
{
    const auto periode = std::chrono::milliseconds(PERIODE_PASSE_MS);
    auto echeance = plateforme::horloge().monotonic();
    // The first pass counts as one.
    long passes = 1;
    do {
        actualiserCompteurs(passes);
        elireRequete();
        ordonnanceur->cycle();
        nombrePasses += passes;
        // Example: 13 passes until the next service puts the deadline 65 ms later, or at the
        // present time if the cycle overran it.
        passes = passesAvantService();
        // Deadlines keep the passes on time; a poll longer than the passes it spans is not made
        // up for. Without an active request nothing is ever due again.
        echeance = passes == 0
                       ? std::chrono::steady_clock::time_point::max()
                       : std::max(echeance + passes * periode, plateforme::horloge().monotonic());
    } while (dormeur.dormirJusqua(echeance, [this] { return !enMarche; }));
}

void GestionModbus::actualiserCompteurs(long passes)
{
    for (Modbus_Requete* requete : requetes) {
        // An inactive request keeps a fresh count, so once it is reactivated it waits a full
        // interval.
        if (!requete->estActive()) {
            requete->compteurIntervalle_redemarrer();
            continue;
        }
        if (passes > 1)
            requete->compteurIntervalle_incrementer(static_cast<int>((passes - 1) * PERIODE_PASSE_MS));
        requete->compteurIntervalle_incrementer(PERIODE_PASSE_MS);
    }
}

long GestionModbus::passesAvantService() const
{
    long passes = 0;
    for (const Modbus_Requete* requete : requetes) {
        const long p = requete->passesAvantEcheance(PERIODE_PASSE_MS);
        // The smallest positive count wins; inactive requests answer 0 and are skipped.
        if (p > 0 && (passes == 0 || p < passes))
            passes = p;
    }
    return passes;
}

void GestionModbus::elireRequete()
{
    Modbus_Requete* elue = nullptr;
    for (Modbus_Requete* requete : requetes) {
        if (!requete->estActive() || !requete->estEchue())
            continue;
        // The strict comparison keeps the earliest request among those of equal priority.
        if (elue == nullptr || requete->get_prioriteCourante() > elue->get_prioriteCourante())
            elue = requete;
    }
    // At most one request is marked per pass; a request that is already marked stays marked until
    // it is served.
    if (elue != nullptr && !elue->estMarquee())
        elue->notifierAEnvoyer();
}

int GestionModbus::lireRegistres(int adresseEsclave, int premier,
                                 std::vector<std::string>& valeurs, int nombre, int timeout)
{
    // The lock keeps a second caller from rebuilding the single line context in the middle of a
    // transaction.
    QMutexLocker verrou(&mutexBus);
    return modbus_lireRegistres(adresseEsclave, premier, valeurs, nombre, timeout) == 0 ? 0 : -1;
}
