#pragma once
// Restart of the charges that a reboot interrupted. The start-up restoration registers each
// saved charge; once the screens have left their boot panel the restarter is enabled and, one
// registered charge after the other, opens a new session on the same connector with the charge's
// own idTag, waits up to 15 s (station clock) for the energy-management service's answer, and
// confirms the session (the main loop then starts the charge, or closes the session when the lane
// refuses the start: the charge is given up, not tried again) or asks it to close.
//
// States: 0 look for a request (none: the process ends for good), 1 open the session, 2 wait for
// the service, 3 finish the request. Everything runs in the context thread.

#include "Reprise/charge_sauvegardee.h"
#include "Outils/liste_chainee.h"

#include <chrono>
#include <string>

class Session;
class SysModel;

// One charge to restart.
struct CRData {
    unsigned connectorId = 0;
    std::string idTag;
    unsigned meterValue = 0;  // Wh
    std::string decrire() const;
};

class ChargeRestarter {
public:
    // The model whose connectors the charges are restarted on.
    explicit ChargeRestarter(SysModel* modele);
    ~ChargeRestarter();
    ChargeRestarter(const ChargeRestarter&) = delete;
    ChargeRestarter& operator=(const ChargeRestarter&) = delete;

    void enregistrer(const ChargeSauvegardee& charge);
    void activer() { actif = true; }
    // The step, once per main-loop cycle.
    void actualiser();

    bool estActif() const { return actif; }
    // The restart has neither resumed the charge of that connector nor given up on it: a charge
    // of it is registered and not yet handled (before activation too), or its resumed session is
    // confirmed with a set-point and the main loop has not launched it yet (the lane then holds
    // the charge, or the session closes).
    bool reprendEncore(unsigned connectorId) const;
    // The resumed session of that connector is confirmed but its set-point has fallen to 0
    // before its launch: it waits, for as long as the session stays open, for a set-point that
    // the launch step then starts it with. Meanwhile nothing may deliver for it.
    bool repriseTenueAZero(unsigned connectorId) const;
    int get_etat() const { return etat; }

private:
    // The connector's resumed session, confirmed and neither launched nor closing; null otherwise.
    const Session* repriseAuLancement(unsigned connectorId) const;
    void chercherRequete();
    void ouvrirSession();
    void attendreService();
    void terminerRequete();
    void annuler(int niveau, const std::string& raison);
    void journaliser(int niveau, const std::string& texte) const;

    SysModel* modele;
    ListeChainee<CRData>* liste;
    const std::string tag = "RESTRT";
    bool actif = false;
    int etat = 0;
    ListeChainee<CRData>* courant = nullptr;
    bool chargePossible = false;
    // The session was opened by this request: only such a session is asked to close.
    bool sessionOuverte = false;
    // End of the 15 s wait for the service, on the station's monotonic clock.
    std::chrono::steady_clock::time_point echeance;
};
