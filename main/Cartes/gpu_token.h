#pragma once
// The power unit's command token. While a DC charge runs the power unit must receive its
// command frame again and again, and one stop frame when the charge ends. The DC sequence
// switches the token on and off from its own thread; the context's main loop steps it. The
// token asks for a command at most once per 50 ms while on, and for exactly one stop per
// switch-off; the board protocol turns each request into a power-unit command frame.
//
// The pacing is a deadline on the station's monotonic clock, under the token's mutex, so the
// sequence thread and the context thread may call it at the same time.

#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>

class GPU_Token : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE{50};

    GPU_Token() = default;

    // On: the first request comes from the first step 50 ms later. Off: one stop request.
    // The same value again changes nothing.
    void set_actif(bool actif);
    bool get_actif() const { return actif; }
    // The step, once per main-loop cycle.
    void actualiser();

signals:
    void event_requete_commande();
    void event_requete_commande_stop();

private:
    void relancerMinuterie();

    std::mutex mutex;  // held while a request is emitted, so a stop never precedes a command
    std::atomic<bool> actif{false};
    bool minuterieLancee = false;
    std::chrono::steady_clock::time_point echeance{};
};
