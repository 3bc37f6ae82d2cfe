#pragma once
// The presence tracker of an enabled lane: tells the central system, with DataTransfer requests,
// whether a vehicle stands on the lane's parking place. The state comes either from a
// vehicle-detection channel of the AC board (checked every second, message "park_sensor_v1") or
// from the parking sensors the lane reads over the Modbus line (checked every 10 s, message
// "parking"). A lane without sensor, or with an AC channel other than 1 and 2, stops its
// tracker for the life of the program.
//
// Owned by its lane and stepped by the main loop on the context thread only: no lock of its own
// (the lane's presence result is read as one copy under the lane's mutex).

#include "Contexte/voiedecharge.h"

#include <chrono>
#include <string>

class SuiviPresenceVE {
public:
    explicit SuiviPresenceVE(VoieDeCharge* voie);
    SuiviPresenceVE(const SuiviPresenceVE&) = delete;
    SuiviPresenceVE& operator=(const SuiviPresenceVE&) = delete;

    // One main-loop step: refreshes the lane's presence result and, when the check is due,
    // reports a change of the parking state.
    void actualiser();

private:
    // Source 1: the parking sensors' aggregated state and its age.
    void suivreCapteurs(const VoieDeCharge::Presence& presence,
                        std::chrono::steady_clock::time_point maintenant);
    // Source 0: register 31 of the AC board's group of the channel.
    void suivreCanalCarteAC(const VoieDeCharge::Presence& presence,
                            std::chrono::steady_clock::time_point maintenant);
    void envoyer(const std::string& messageId, const std::string& donnees) const;

    VoieDeCharge* const voieDeCharge;
    const int numeroVoie;
    int canal = 1;
    int etatPlace;  // 0 unknown, 1 free, 2 occupied
    int mode = 0;
    bool actif = true;
    // On the monotonic clock, so that a change of the station's time never stops the checks.
    std::chrono::steady_clock::time_point prochainControle;
    const std::string tag = "PRESVE";
};
