#pragma once
// How the current session of one connector is paid: the payment mode (1 badge, 2 contactless
// bank card, any other value no payment), whether that payment is active, the requests to close
// it (pay at the end of the charge, or cancel), the amount of the last bank-card payment closed,
// and one payment of each kind. Every connector owns one.
//
// It takes no decision: the connector update sets the mode, the screen state machine activates
// the payment when the user's charge starts and asks for the cancellation of a payment chosen but
// never activated, the lane update feeds the running amount and asks for the payment at the end
// of the charge, and the main loop's payment step closes it.
//
// Threads: the flags and amounts are read by the screens' bridge on the GUI thread: each is an
// atomic. The payments themselves are used on the context thread only.

#include "Bancaire/paiement_nfc.h"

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
    // The charge has ended: the amount is to be paid.
    void demanderPaiement() { demandePaiement = true; }
    bool get_demandePaiement() const { return demandePaiement; }
    // The payment is to be cancelled (a mode chosen, the charge never started).
    void demanderAnnulation() { demandeAnnulation = true; }
    bool get_demandeAnnulation() const { return demandeAnnulation; }

    bool estRFIDActif() const { return mode == MODE_BADGE && actif; }
    bool estNFCActif() const { return mode == MODE_CARTE_BANCAIRE && actif; }
    // A mode is set and the payment was never activated.
    bool estModeSansActivation() const { return mode != MODE_AUCUN && !actif; }
    // The connector's last payment operation is over: a badge or bank-card payment once active
    // and its own payment finished; no payment always.
    bool estTermine() const;
    // The amount of the connector's charge: 0 for a badge payment, the running rounded amount of
    // an active bank-card payment, else the amount of the last one closed.
    double get_montant() const;

    // The connector's periodic update: the bank-card steps' time-outs.
    void actualiser();
    // Closes the payment: the amount kept, the payments finished, no mode, no request.
    void terminer();

    PaiementRFID& get_paiementRFID() { return paiementRFID; }
    PaiementNFC& get_paiementNFC() { return paiementNFC; }

private:
    const std::string nom = "P.CONF";
    std::atomic<int> mode{MODE_AUCUN};
    std::atomic<bool> actif{false};
    std::atomic<bool> demandePaiement{false};
    std::atomic<bool> demandeAnnulation{false};
    std::atomic<long long> centimesFinaux{0};
    std::atomic<long long> centimesEnCours{0};
    PaiementRFID paiementRFID;
    PaiementNFC paiementNFC;
};
