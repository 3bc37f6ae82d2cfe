#pragma once
// Supervision of the station's emergency conditions, on a thread of its own: the resettable
// emergency-stop button, the doors and the main breaker D1 (installation-wide bits of the
// station-input collector), and the insulation monitor's digital feedback that the station's DC
// board reports. It publishes the button, door and D1 states as the three global flags, holds
// the power unit in emergency stop (register B[0][0] of the power-unit board) while D1 is down
// or the feedback is invalid, tells the context when the button is pressed or released, and
// commands the under-voltage release coil (B[0][3] of the DC board) once the fault manager asks
// for it. A press of the button stops every lane at once (the AC board told to stop, the DC
// board to stop and reset, the stop reason EmergencyStop) and keeps each lane in emergency-stop
// situation until the button is released: a charge never runs on through an emergency stop.
//
// The checks run once per pass on group 0 of the station's DC board (the last DC board of the
// board list owned by "Borne" "1"), whether or not a lane serves it: a station whose lanes are
// all AC still reacts to its button, doors and D1, and still carries out a coil request. A
// station without any DC board supervises nothing.
//
// Every operation runs on the supervision's own thread (bobineAMinima as a queued call taken
// between two passes), so its own states need no lock. Nothing here waits for the main loop: the
// collector's installation-wide bits are worked out where the boards' frames arrive, and the
// lanes' stop commands and the boards' emergency-stop mode leave from here (commandeAC, modeARU,
// connected directly to the CAN manager), so a press is acted on within a pass or two whatever
// holds the main loop (an outside program, the disk, a peer).

#include "Outils/arret_travailleur.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <string>

class Esclave;
class Puissance;
class VoieDeCharge;

class GestionARU : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE{25};
    // Lets the boards and the collector fill their images before the first pass.
    static constexpr std::chrono::seconds DELAI_DEMARRAGE{2};

    GestionARU(std::deque<VoieDeCharge*> voies, Puissance* puissance);

    // The prefix of its log lines (tag "ARU", level 9).
    static std::string entete();

    // One supervision pass.
    Q_INVOKABLE void repetable();

    // Ends process() at once (the station never stops it).
    void arreter() { arret.arreter(); }

    bool get_bobineCommandee() const { return bobineCommandee; }

signals:
    void finished();
    void sigARU_resetable_detecte();
    void sigARU_resetable_annule();
    // Declared for a non-resettable emergency stop; no input of the station raises it.
    void sigARU_nonResetable();
    // The AC board's command of that group (side), to send at once: a lane stopped here.
    void commandeAC(uint groupe);
    // The boards' emergency-stop mode (all-boards frame), every pass: on while the button is
    // pressed, D1 down or a door open.
    void modeARU(bool actif);

public slots:
    void process();
    void bobineAMinima();

private:
    void log(const std::string& texte) const;
    // Every lane stopped and marked in emergency-stop situation.
    void arreterVoies();
    void commanderGPU(int valeur);

    const std::deque<VoieDeCharge*> voies;
    Puissance* const puissance;
    Esclave* const carteDC;
    bool bobineCommandee = false;
    // Once requested the coil stays commanded until the program restarts.
    bool bobineDemandee = false;
    const std::string tag = "ARU";
    bool d1Abaisse = false;
    // Invalid until the DC board reports it valid: the power unit is held from the first pass.
    bool retourCPIInvalide = true;
    bool aruResetableActif = false;
    ArretTravailleur arret;
};
