#pragma once
// One charge on a direct-current lane (the CHAdeMO or the CCS Combo connector of the DC board),
// powered by the station's power unit, run on a thread of its own as a chain of timers. The
// sequence claims the power unit for the lane's DC board, launches the charge and forwards
// three DC-board values to the power unit every 50 ms; it confirms the start from the lane's
// status (at most the connector's start time limit), starts the meter-values worker and
// supervises the charge every 100 ms: the DC board's stop state, the selected time, the
// energy-management set-point (a power in kW, capped by the connector's charging profiles,
// written to the power unit) and the session; a CHAdeMO charge that the charger pauses for its
// under-power limit releases its plug lock and takes it again when the charge resumes. On a
// stop it ends the charge, reports until the DC board shows the charge stopped, waits for the
// plug to be released (CHAdeMO) or the cable to be unplugged (Combo), then closes the
// transaction and hands the lane and the power unit back.
//
// Once a stop has been requested, the confirming and supervising slots return at once and
// their pending timers are stopped: a stopped charge is never launched afterwards. A stop that
// the sequence decides itself sets a reason only when none is set: EVDisconnected when the DC
// board stopped because the Combo cable was unplugged, Other otherwise; the closing gives Other
// to a stop that came without a reason.
//
// Every board access goes through the lane's board and the power unit handed over at
// construction, each of which may be missing; the power manager refuses a DC start without a
// power unit.

#include "Contexte/fil_meter.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>

class Connecteur;
class EsclaveGPU;
class Session;
class VoieDeCharge;

class SequenceDC : public QObject {
    Q_OBJECT
public:
    // Runs in the thread that asks for the launch (the main loop) and never waits: when the power
    // unit's run request is still set from an earlier charge, it only writes the release, which
    // the power-unit token's step of that loop carries to the unit; process() then lets the unit
    // stop for 8 s of the station clock on the sequence's own thread before it claims the unit
    // and launches the charge. Otherwise the unit is claimed and the charge launched here.
    //
    // From the release on, the lane counts as open (a reset stops it and waits for its closing).
    // The wait ends early, and nothing is launched, while the lane is in its emergency-stop
    // situation, or once it was asked to stop since the release (any stop, counted by the lane,
    // even an emergency stop already released), its session was closed, or its Combo cable,
    // plugged at the release or since, was unplugged; the sequence then closes at once, having
    // claimed, locked, commanded and begun nothing, and leaves the stop's reason as the stop set
    // it.
    SequenceDC(VoieDeCharge* voie, EsclaveGPU* carteGPU);

    enum Type { TYPE_CHADEMO = 0, TYPE_COMBO = 1 };
    static constexpr std::chrono::seconds ATTENTE_LIBERATION_GPU{8};

    int get_type() const { return type; }
    // The power unit's maximum power B16, in W.
    int get_puissanceMax() const;

signals:
    void finished();
    void sequencefinie(uint idVoie);

public slots:
    void process();
    void confirmer_charge();
    void repetable();
    void repetable_verifcharge();
    void repetable_continuer_reports();
    void findesequence(uint idVoie);
    void attente_ordre_cloture_session();
    void simuler_debranchement_cable_chademo();

private:
    // What a launch changed that its log lines report.
    struct Lancement {
        bool priseVerrouillee = false;
        bool cableSimuleBranche = false;
    };
    // Claims the power unit for the lane's DC board, then locks the CHAdeMO plug, resets the
    // lane's charge records and launches the charge on the DC board: register writes and the
    // lane's records only, so that a launch that waited can make it under the lane's launch
    // lock, which an emergency stop takes too. tracerLancement() logs it afterwards.
    Lancement lancer();
    void tracerLancement(const Lancement& lancement) const;
    // The lane's flags of a running sequence, the running flag last.
    void ouvrirSequence();
    // The release's wait: true when the unit had its time and the charge was launched.
    bool attendreLiberationGPU();
    // Why a launch that waits must not come, as its log line says it; empty while nothing stops
    // it.
    std::string motifAnnulation();
    // The closing of a launch that never came.
    void annulerLancement(const std::string& motif);
    void appliquerConsigneEMS();
    void set_puissanceMax(uint16_t kW);
    void commanderCarteDC(int valeur);
    bool estSuspendueParChargeur() const;
    bool peutReprendre() const;
    void finDeSequence();
    void cloturer();
    // The lane's charge is not launched: reason Other unless one is set, then the lane's stop
    // command, unless the station is in its emergency-stop situation.
    void refuserLancement();
    // Sets the reason of a stop the sequence decided, when none is set yet, and logs it.
    void positionnerRaison(int raison);
    void surveillerSuspension();
    void marquerCableSimule(bool branche);
    bool chargeArretee() const;
    Session* session() const;
    bool sessionOuverte() const;

    int lireDC(int registre) const;
    void ecrireDC(int registre, int valeur);
    int lireGPU(char table, int registre) const;
    void ecrireGPU(int registre, int valeur);
    void tracer(const std::string& texte, int niveau = 0) const;

    QTimer timerRepetable;
    QTimer timerVerif;
    QTimer minuterieConfirmation;
    // The power unit was released at construction: process() claims it once it had time to stop.
    bool liberationGPU = false;
    // What the release's wait compares with: the lane's stops and its session at the release,
    // and whether the Combo cable was plugged then or seen plugged since.
    unsigned arretsAvantLiberation = 0;
    bool sessionOuverteALiberation = false;
    bool cableVuBranche = false;
    bool arretDemande = false;
    bool finEnCours = false;
    FilMeter threadMeter;
    const int intervalleMeter = 60;
    const std::string tag = "SEQ DC";
    VoieDeCharge* const voie;
    // The lane's number of this charge (VoieDeCharge::get_numeroCharge at the launch).
    const unsigned numeroCharge;
    EsclaveGPU* const carteGPU;
    Connecteur* const connecteur;
    const int type;
    const std::string texteType;
    bool suspendue = false;
    bool attenteReprise = false;
};
