#pragma once
// The status notifier of an enabled lane: reports its connector's status to the central system
// with StatusNotification requests. A new status must hold for 2 s before it is reported, so a
// status that only flickers is never sent; the lane can ask for an immediate report; the last
// status reported is kept in the lane's status file, so a restart does not report it again.
//
// Owned by its lane and stepped by the main loop on the context thread only: no lock.

#include <chrono>
#include <string>

class VoieDeCharge;

class SuiviStatutNotif {
public:
    // The last status reported before the restart comes from the lane's status file.
    explicit SuiviStatutNotif(VoieDeCharge* voie);
    SuiviStatutNotif(const SuiviStatutNotif&) = delete;
    SuiviStatutNotif& operator=(const SuiviStatutNotif&) = delete;

    // One main-loop step: takes an immediate report request, or watches the status and reports
    // a new one once it has held for the settling time.
    void actualiser();
    // The connector is in use: the last status seen was OCCUPE, EN CHARGE, PREPARATION,
    // PAUSE EVSE, PAUSE EV or FIN DE CHARGE.
    bool estOccupe() const { return occupe; }

    // What a lane status is reported as.
    struct Notification {
        std::string statut;      // OCPP ChargePointStatus
        std::string codeErreur;  // OCPP ChargePointErrorCode
        std::string info;
    };
    // texteDefauts: the master-code text of the station's active faults, the information text
    // of an INDISPONIBLE or EN DEFAUT status (empty for an INDISPONIBLE connector while no fault
    // is active); the error code is OtherError with a text, NoError without.
    static Notification notificationPour(int statut, const std::string& texteDefauts);

private:
    // The status to report for a DISPONIBLE connector: PREPARATION while its status group is
    // busy or while as many connectors are in use as the station may charge at once.
    int statutPourDisponible();
    int statutVu();
    void notifier();

    VoieDeCharge* const voieDeCharge;
    int statutEnvoye;
    int statutCandidat;
    bool changementEnAttente = false;
    // On the monotonic clock, so that a change of the station's time never holds a report back.
    std::chrono::steady_clock::time_point depuis;
    const std::chrono::seconds delai{2};
    bool occupe = false;
};
