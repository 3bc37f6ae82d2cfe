#pragma once
// One charge on an alternating-current lane (a mode-3 socket or a domestic EF socket of the AC
// board), run on a thread of its own as a chain of timers: it commands the board to authorise
// the charge, waits for the vehicle and the charging status, confirms the start and starts the
// meter-values worker, supervises the charge every second (sequenceac2.cpp), and on a stop
// ends the charge, reports until the board has left the charging status, waits for the cable
// to be unplugged and closes the transaction.
//
// The connector's session is told that the charge is launched when the sequence starts and
// that it has ended once the board has left the charging status; the supervision gives a mode-3
// session its measured current. The board's maximum current is the energy-management set-point,
// capped by the connector's charging profiles converted on its own phases; a profile limit of
// 0 holds the charge at 0 A (the connector shows a pause of the station) without ending it. On
// a variant-0 product the side hatch in front of the socket holds the charge while it is open:
// no start command is written, and each supervision pass commands the stop and raises the
// connector's end-of-charge flag (the connector then shows a pause of the station) without
// ending the charge.
//
// Once a stop has been requested, the waiting, confirming and supervising slots return at
// once and their pending timers are stopped: a stopped charge is never launched afterwards.
// The sequence owns the meter-values worker and its thread and joins them at the closing,
// before it empties the lane's charge file. The lane's charge file is written when the
// transaction is asked to start and emptied at the closing; the lane update sends the
// StartTransaction and StopTransaction that the sequence asks for.

#include "Contexte/fil_meter.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <string>

class Connecteur;
class Session;
class VoieDeCharge;

class SequenceAC : public QObject {
    Q_OBJECT
public:
    // Runs in the thread that asks for the launch.
    explicit SequenceAC(VoieDeCharge* voie);

    enum Type { TYPE_MD3 = 0, TYPE_EF = 1 };
    int get_type() const { return type; }
    // Energy of one one-second pass at the fixed 230 V, in Wh: one phase, or three when the
    // session's phase id is 3 (mode-3 socket only).
    static double incrementEnergie(int type, int phaseId, double courant);
    // 6, 5, 8, 7 and 1: the board shows a vehicle taking part in a charge.
    static bool estStatutEnCharge(int statut);

signals:
    void finished();
    void sequencefinie(uint idVoie);

public slots:
    void process();
    void repetable_attentechargelancee();
    void confirmer_charge();
    // The supervision pass (sequenceac2.cpp).
    void repetable_verifcharge();
    void repetable_continuer_reports();
    void findesequence(uint idVoie);
    void attente_ordre_cloture_session();
    void debrancher_cable_simule();

private:
    void appliquerConsigneEMS();
    void set_courantMax(uint16_t amperes);
    // Writes B0 when it differs, with its line; 0 included.
    void ecrireCourantMax(uint16_t amperes);
    uint16_t get_courantMax() const;
    // A variant-0 product with the connector's side hatch open.
    bool trappeOuverte() const;
    void commanderDemarrage();
    void commanderArret();
    void commanderRepos();
    void ecrireCommande(int valeur);
    void finDeSequence();
    void cloturer();
    // Reason Other unless one is set, then the lane's stop command.
    void arreterVoie();
    bool vehiculeConnecte() const;
    Session* session() const;
    bool sessionOuverte() const;
    void tracer(const std::string& texte, int niveau = 0) const;

    QTimer timer;
    QTimer minuterieAttente;
    QTimer minuterieConfirmation;
    bool arretDemande = false;
    bool finEnCours = false;
    const int delaiConfirmation = 100;
    FilMeter threadMeter;
    const int intervalleMeter = 60;
    const std::string tag = "SEQ AC";
    VoieDeCharge* const voie;
    // The lane's number of this charge (VoieDeCharge::get_numeroCharge at the launch).
    const unsigned numeroCharge;
    Connecteur* const connecteur;
    const int type;
    const std::string texteType;
    float energieReference = 0.0f;
    unsigned secondesSousPuissance = 0;
    bool consigneNulle = false;
    unsigned secondesDefaut = 0;
    std::time_t dernierTopDefaut;
    bool trappeForcee = false;
    unsigned secondesDebranche = 0;
};
