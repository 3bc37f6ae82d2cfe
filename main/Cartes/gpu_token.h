#pragma once
// The power unit's command token. While a DC charge runs the power unit must receive its
// command frame again and again, and one stop frame when the charge ends. The DC sequences take
// and give back their hold on it from their own threads; the context's main loop steps it. The
// token asks for a command at most once per 50 ms while on, and for exactly one stop per
// switch-off; the board protocol turns each request into a power-unit command frame.
//
// The station has one token and may run a DC charge on each of its DC lanes: the token is on
// while any lane's sequence holds it, so that one charge's end never switches it off under
// another's charge.
//
// The pacing is a deadline on the station's monotonic clock, under the token's mutex, so the
// sequence threads and the context thread may call it at the same time.

#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

class GPU_Token : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE{50};

    GPU_Token() = default;

    // The lane's sequence takes (true) or gives back (false) its hold. The first hold switches
    // the token on: the first request comes from the first step 50 ms later. The last hold given
    // back switches it off: one stop request. A hold taken again, or given back without being
    // held, changes nothing.
    void set_actif(unsigned idVoie, bool actif);
    bool get_actif() const { return actif; }
    // The step, once per main-loop cycle.
    void actualiser();

signals:
    void event_requete_commande();
    void event_requete_commande_stop();

private:
    void relancerMinuterie();

    std::mutex mutex;  // held while a request is emitted, so a stop never precedes a command
    std::set<unsigned> detenteurs;
    std::atomic<bool> actif{false};
    bool minuterieLancee = false;
    std::chrono::steady_clock::time_point echeance{};
};
