#pragma once
// The Modbus manager: polls the slaves of the RS-485 line (the vehicle-presence sensors) on a
// worker thread of its own. Each poll is a request of one board with its interval, priority
// and response timeout. Every 5 ms pass the worker counts the intervals of all requests, marks
// the most urgent due request, and the scheduler serves the marked requests of the highest
// priority class. A board is held unreachable after 10 failed polls in a row; it is then polled
// every 30 s at the highest priority until it answers again.
//
// Intervals are counted in passes, but the worker does not wake for passes that only count: it
// sleeps on the station clock until the pass that can serve a request is due, then counts the
// passes it slept through at once.
//
// Requests are created on the context's thread before lancer(); afterwards only the worker
// touches them and the lists. Each transaction holds the bus mutex.

#include <QMutex>
#include <QObject>

#include "system/clock.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class Esclave;

class Modbus_Requete : public QObject {
    Q_OBJECT
public:
    enum { TYPE_PERIODIQUE = 1, TYPE_PONCTUELLE = 2 };

    // intervalle in ms, timeout in µs; priority 3 is the most urgent, then 2, 1, 0.
    Modbus_Requete(Esclave* esclave, int groupe, int type, int intervalle, int timeout,
                   int priorite, bool actif);

    Esclave* get_esclave() const { return esclave; }
    int get_groupe() const { return groupe; }
    bool estActive() const { return actif; }
    void set_active(bool valeur) { actif = valeur; }
    bool estMarquee() const { return marquee; }
    bool estEchue() const { return echue; }
    bool estPeriodique() const { return type == TYPE_PERIODIQUE; }
    int get_adresseModbus() const { return adresseModbus; }
    int get_prioriteCourante() const { return prioriteCourante; }
    int get_intervalleCourant() const { return intervalleCourant; }
    int get_timeoutCourant() const { return timeoutCourant; }
    int get_nombreEchecs() const { return nombreEchecs; }
    void compterEchec() { ++nombreEchecs; }

public slots:
    void compteurIntervalle_redemarrer();
    void compteurIntervalle_incrementer(int pas);
    // Passes of `pas` ms until the one in which the request falls due (1: the next one, also
    // while it is due and not yet served); 0 when it is inactive.
    long passesAvantEcheance(int pas) const;
    void compteurIntervalle_timeout();
    void notifierInjoignabilite();
    void notifierJoignabilite();
    void notifierAEnvoyer();
    void notifierEstEnvoyee();
    // The poll: 0 when the board answered, -1 otherwise.
    int process();

private:
    Esclave* const esclave;
    const int groupe;
    bool actif;
    bool marquee = false;
    const int adresseModbus;
    const int type;
    const int prioriteDefaut;
    int prioriteCourante;
    int nombreEchecs = 0;
    int intervalleCourant;
    const int intervalleDefaut;
    int ecoule = 0;
    int timeoutCourant;
    const int timeoutDefaut;
    bool echue = false;
    const std::string tag = "MODBUS";
};

class ListeRequetesModbus {
public:
    explicit ListeRequetesModbus(std::deque<Modbus_Requete*> requetes);

    // Serves the marked requests of the highest priority class present.
    void cycle();
    // Removes the last occurrence of the request from the list (none: nothing changes).
    void retirer(Modbus_Requete* requete);

    const std::deque<Modbus_Requete*>& get_requetes() const { return requetes; }
    // The requests served by the last cycle, in order.
    const std::deque<Modbus_Requete*>& get_lot() const { return lot; }

    static constexpr int SEUIL_ECHECS = 10;

private:
    std::deque<Modbus_Requete*> requetes;
    std::deque<Modbus_Requete*> lot;
    std::deque<Modbus_Requete*> classes[4];
    const std::string tag = "MODBUS";
};

class GestionModbus {
public:
    GestionModbus();
    // Stops the worker (the program never does; tests and benchmarks end their managers).
    ~GestionModbus();
    GestionModbus(const GestionModbus&) = delete;
    GestionModbus& operator=(const GestionModbus&) = delete;

    // Creates a request of the board (owned by the manager) and appends it to the list.
    Modbus_Requete* creerRequete(Esclave* esclave, int groupe, int type, int intervalle,
                                 int timeout, int priorite, bool actif);
    // Starts the worker on the requests created so far. Once.
    void lancer();

    // One election pass: counts the intervals, then marks the most urgent due request.
    // actualiserCompteurs(n) counts n passes at once, the last one as a pass of its own: what n
    // passes would count when the n - 1 first make no request due (n <= passesAvantService()).
    void actualiserCompteurs(long passes = 1);
    void elireRequete();
    // Passes until the next one that can serve a request; 0 when no request is active.
    long passesAvantService() const;

    // The locked read of the line: 0 when the whole block was read, -1 otherwise.
    int lireRegistres(int adresseEsclave, int premier, std::vector<std::string>& valeurs,
                      int nombre, int timeout);

    const std::deque<Modbus_Requete*>& get_requetes() const { return requetes; }
    ListeRequetesModbus* get_ordonnanceur() const { return ordonnanceur.get(); }
    // Worker passes counted so far (those slept through included).
    long get_nombrePasses() const { return nombrePasses; }

    static constexpr int PERIODE_PASSE_MS = 5;

private:
    void boucle();

    const std::string tag = "MODBUS";
    std::unique_ptr<ListeRequetesModbus> ordonnanceur;
    std::thread travailleur;
    plateforme::Dormeur dormeur;
    std::atomic<bool> enMarche{false};
    std::atomic<long> nombrePasses{0};
    std::deque<Modbus_Requete*> requetes;
    std::vector<std::unique_ptr<Modbus_Requete>> proprietes;
    QMutex mutexBus;
};
