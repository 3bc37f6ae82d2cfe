#pragma once
// How the current session of one connector is paid: the payment mode (1 badge, 2 contactless
// bank card, any other value no payment), whether that payment is active, and the request to
// close a payment that was chosen but never activated. Every connector owns one.
//
// The screen state machine, the connector update and the screens' bridge reach it from the
// context and GUI threads: every field is an atomic.

#include <atomic>
#include <string>

class PaiementConfig {
public:
    static constexpr int MODE_AUCUN = 0;
    static constexpr int MODE_BADGE = 1;
    static constexpr int MODE_CARTE_BANCAIRE = 2;

    // Logs "Mode de paiement: " and the mode's name when the mode changes, then stores it.
    void set_mode(int nouveau);
    int get_mode() const { return mode; }
    // The payment of the user's charge is active from its start.
    void activer() { actif = true; }
    bool get_actif() const { return actif; }
    // Asks for the closing of a payment (a mode chosen, the charge never started).
    void demanderCloture() { demandeAnnulation = true; }
    bool get_demandeAnnulation() const { return demandeAnnulation; }

    // Closes the payment: no mode, not active, no request.
    void terminer();

    // A mode is set and the payment was never activated.
    bool estModeSansActivation() const { return mode != MODE_AUCUN && !actif; }
    // The connector's last payment operation is over: a badge or bank-card payment counts as
    // over once active (nothing starts either payment's own operation yet); no payment always
    // does.
    bool estTermine() const;

private:
    const std::string nom = "P.CONF";
    std::atomic<int> mode{MODE_AUCUN};
    std::atomic<bool> actif{false};
    std::atomic<bool> demandeAnnulation{false};
};
