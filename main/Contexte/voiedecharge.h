#pragma once
// A charging lane: the charging core's handle on one connector of the station model. It ties
// the connector's board and data group, the OCPP manager, the power manager and the station
// model together; it holds the records of the running charge and its transaction, the flags
// the charge sequences raise as a charge goes through its phases, the pending remote command,
// the stop reason of the next StopTransaction and the vehicle-presence readings of its linked
// sensor boards. An enabled lane owns its status notifier and its presence tracker, which the
// main loop steps through the lane's slots. Lanes are created at composition and live as long
// as the program.
//
// Threads: the lane lives in the context thread (its timer and the main-loop steps run there);
// the charge sequence and the meter-values thread read and write the sequence flags, the stop
// reason, the confirmation counter and the records from their own threads. Flags and numbers
// are atomics, the stop reason and its flag change together under the lane's mutex, and the
// selected time, the linked sensor boards and the presence result sit behind it too. The
// charge file has a lock of its own (below).

#include "Contexte/infoscharge.h"
#include "Modeles/Elements/PointDeCharges/sortie_carte.h"
#include "Reprise/charge_sauvegardee.h"

#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Connecteur;
class Esclave;
class FilMeter;
class GestionOCPP;
class PDC;
class Puissance;
class SuiviPresenceVE;
class SuiviStatutNotif;
class SysModel;

// OCPP 1.6 StopTransaction reason codes of a lane's charge.
enum RaisonArret : int {
    RAISON_EMERGENCY_STOP = 0,
    RAISON_EV_DISCONNECTED = 1,
    RAISON_HARD_RESET = 2,
    RAISON_LOCAL = 3,
    RAISON_OTHER = 4,
    RAISON_POWER_LOSS = 5,
    RAISON_REMOTE = 7,
    RAISON_SOFT_RESET = 8,
    RAISON_UNLOCK_COMMAND = 9,
};

// The OCPP name of a reason code ("Other" for an unknown code).
std::string texteRaisonArret(int raison);

// Remote commands of a lane.
enum CommandeVoie : int {
    COMMANDE_AUCUNE = 0,
    COMMANDE_LANCEMENT = 1,
    COMMANDE_ARRET = 2,
    COMMANDE_ARRET_RESET = 4,
};

class VoieDeCharge : public QObject {
    Q_OBJECT
public:
    VoieDeCharge(uint32_t datagroup, uint32_t id, bool enabled, Esclave* carte,
                 GestionOCPP* ocpp, SysModel* modele);
    ~VoieDeCharge() override;

    // 0 launched; 1 or 2 refused (by the connector's status or by the power manager).
    int executerCommande(int commande, bool forcer);
    // 0, 1, 2 and 4 become the pending command, for the charge the lane holds now; any other
    // value is ignored. The lane's command step carries it out once a second.
    void set_commande(int type);
    int get_commande() const { return commandeDe(commandeEnAttente); }

    // The lane's charges launched so far. A stop asked of the charge the lane holds and carried
    // out later (the command step, the screen's stop panel) takes this number, and is dropped
    // once another charge has been launched since: it never reaches a charge it was not asked
    // of. Launches and the command step both run on the context thread.
    unsigned get_numeroCharge() const;
    // The power manager's mark of a new charge, before its sequence exists (a launch may write
    // the boards at once): from here on the lane holds that charge.
    void compterLancement();
    // The sequence of charge `numero` has begun its end phase (or its launch was cancelled): the
    // lane no longer holds a charge to stop. A sequence's late mark never ends a later charge.
    void marquerFinDeCharge(unsigned numero);
    // The sequence of charge `numero` begins its end phase: the finishing flag, then that mark.
    void commencerFinDeCharge(unsigned numero)
    {
        set_finSequenceEnCours(true);
        marquerFinDeCharge(numero);
    }
    // A stop of the charge the lane holds now, acted on at once: the stop is counted and its
    // reason set when the lane holds a charge (get_chargeArretable); a charge already in its end
    // phase keeps its own reason, so that its StopTransaction says how it really ended. True when
    // the reason was set.
    bool donnerRaisonArret(int raison);
    // The same, and the stop left for the command step, for that charge only (its number): one
    // snapshot under the launch lock. True when it was left.
    bool demanderArretDiffere(int raison);
    // Whether a stop asked earlier of charge `numero` (get_numeroCharge() then) may be carried
    // out now: false, logged, once another charge has been launched on the lane since. A caller
    // on the context thread, where launches are made, may act on the answer.
    bool arretEncoreValable(unsigned numero) const;

    // Stop reason of the next StopTransaction and whether one is set.
    void set_etatCommande(int raison);
    void razEtatCommande();
    int get_etatCommande() const;
    bool get_etatCommandePositionnee() const;
    // Sets the reason only when none is set yet; true when it was set.
    bool positionnerEtatCommandeSiAucune(int raison);

    // The stops asked of the lane so far. Every stop path gives the lane a stop reason or the
    // stop command (an emergency stop, the stop touch, a remote or SMS stop, a reset, an unlock),
    // and each of those counts one: a launch that waited sees whether any came since, even one
    // whose situation is over (an emergency-stop button already released).
    unsigned get_arretsDemandes() const;
    // Runs `lancement` unless a stop was counted since `depuis`; true when it ran. A stop that
    // comes meanwhile is counted once it is over, so it finds the charge launched and stops it
    // as any stop does, after the launch's commands and over its cleared reason.
    bool lancerSaufArretDepuis(unsigned depuis, const std::function<void()>& lancement);
    // A DC launch letting the power unit stop before it claims it: the lane is neither launched
    // nor closed, and a reset stops it as it stops a launched charge.
    bool get_lancementEnAttente() const { return lancementEnAttente; }
    void set_lancementEnAttente(bool v) { lancementEnAttente = v; }
    // A charge on the lane, as the screens and the lane lookups see it: a confirmed charge not
    // yet closed, or one the lane holds (below; a DC launch that waits is one).
    bool get_chargeLanceeOuEnAttente() const { return chargeLancee || get_chargeArretable(); }
    // The lane holds a charge, what every stop reaches: from the moment its launch is made
    // (before its sequence's first step), confirmed or not, a DC launch that waits for the power
    // unit included, until the charge's end phase. A sequence in its end phase (the simulated
    // unplug included) has nothing left to stop.
    bool get_chargeArretable() const;
    // The lane's sequence has asked its supply for power (the power unit's run request, the AC
    // board's start command) and has not yet seen it off. Written by the sequence alone.
    void set_puissanceDemandee(bool v) { puissanceDemandee = v; }
    // The lane's output as its board last reported it (Connecteur::lireSortie), whatever the
    // connector's status says: that status follows the board only while a sequence runs.
    // Unknown until the board has reported it since the start (SortieCarte::pasEncoreEntendue:
    // the tables hold only the lanes' defaults, which read as off), and while the board does not
    // answer (its communication indicator is 0 once the board watch holds it lost): a lost board
    // may still deliver. An AC board's output is its side's, shared by the side's two sockets
    // (partageSortie). A lane without a board has nothing that delivers.
    SortieCarte get_sortieCarte() const;
    // The lane's power is off: its sequence asks for none, and its board reports its output
    // off. What a hatch waits for before it may open.
    bool get_puissanceCoupee() const;
    // The lane is busy: its sequence runs, or its launch waits (the wait is read first: a launch
    // that goes on marks the sequence running before it stops waiting).
    bool get_sequenceEnCoursOuEnAttente() const { return lancementEnAttente || sequenceEnCours; }
    // Something of the lane drives its board's output: a charge it holds, its sequence (its end
    // phase included) or its launch that waits.
    bool get_sortiePilotee() const
    {
        return get_chargeArretable() || get_sequenceEnCoursOuEnAttente();
    }
    // The other lane has this one's output: the same group of the same board (an AC side's EF
    // and mode-3 sockets), itself included.
    bool partageSortie(const VoieDeCharge& autre) const
    {
        return carte != nullptr && autre.carte == carte && autre.datagroup == datagroup;
    }

    // The sequence flags; each setter returns the value the flag had before.
    bool set_sequenceEnCours(bool v) { return sequenceEnCours.exchange(v); }
    bool set_chargeLancee(bool v) { return chargeLancee.exchange(v); }
    bool set_finSequenceEnCours(bool v) { return finSequenceEnCours.exchange(v); }
    bool set_sequenceCloturee(bool v) { return sequenceCloturee.exchange(v); }
    bool get_sequenceEnCours() const { return sequenceEnCours; }
    bool get_chargeLancee() const { return chargeLancee; }
    bool get_finSequenceEnCours() const { return finSequenceEnCours; }
    bool get_sequenceCloturee() const { return sequenceCloturee; }

    uint32_t get_id() const { return id; }
    uint32_t get_datagroup() const { return datagroup; }
    std::string get_tag() const { return tag; }
    Esclave* get_carte() const { return carte; }
    GestionOCPP* get_gestionOCPP() const { return ocpp; }
    InfosCharge* get_infosCharge() { return &infosCharge; }
    InfosTransaction* get_infosTransaction() { return &infosTransaction; }
    Puissance* get_puissance() const { return puissance; }
    void set_puissance(Puissance* p) { puissance = p; }
    SysModel* get_modele() const { return modele; }
    PDC* get_pdc() const;
    Connecteur* get_connecteur() const;
    uint32_t get_connecteurOCPP() const { return id % 10; }

    bool get_situationARU() const { return situationARU; }
    void set_situationARU(bool v) { situationARU = v; }
    bool estIndependante() const { return independante; }
    void set_independante(bool v) { independante = v; }
    bool get_commandeACDemandee() const { return commandeACDemandee; }
    void set_commandeACDemandee(bool v) { commandeACDemandee = v; }
    // The AC board's command to send now, taken by whichever thread sends it (the main loop for
    // the sequences' commands, the emergency-stop supervision for its stops): sent once.
    bool prendreCommandeACDemandee() { return commandeACDemandee.exchange(false); }
    int get_compteurConfirmation() const { return compteurConfirmation; }
    void set_compteurConfirmation(int n) { compteurConfirmation = n; }
    bool estArreteePourReset() const { return arreteePourReset; }
    void set_arreteePourReset(bool v) { arreteePourReset = v; }
    bool get_enabled() const { return enabled; }
    bool get_statutsNotifDemarres() const { return statutsNotifDemarres; }
    void set_statutsNotifDemarres(bool v) { statutsNotifDemarres = v; }
    void set_nombreVehiculesPresents(int n) { nombreVehiculesPresents = n; }
    int get_nombreVehiculesPresents() const { return nombreVehiculesPresents; }

    QTime get_tempsSelectionne() const;
    void set_tempsSelectionne(const QTime& temps);

    // Status value of the lane's connector (values of the model units); -1 without connector.
    int get_statutConnecteur() const;
    std::string get_texteStatut() const;
    // OCPP identity and vendor of the lane's charge point; empty when it is not found.
    std::string get_identitePDC() const;
    std::string get_vendeurPDC() const;

    // Vehicle-presence sensor boards.
    void lierCapteur(Esclave* capteur);
    void set_capteursActifs(bool actifs);
    bool get_capteursActifs() const;
    bool aCapteurs() const;
    // Refreshes the presence result from the linked sensor boards.
    void actualiserPresence();
    struct Presence {
        int modeDetection = 0;  // the parking state: 1 free, 2 occupied (0 not known yet)
        int valeurAgregee = 0;  // seconds since that state began
        int canalCarteAC = 1;   // vehicle-detection channel of the AC board (source 0)
        int source = 1;         // 0 the AC board's channel, 1 the sensor boards
    };
    Presence get_presence() const;

    // Plug lock of a CHAdeMO connector on a DC board.
    bool estPriseVerrouillee() const;
    void commanderVerrouPrise(bool verrouiller);
    // The command alone, without its log line: true when it changed (tracerVerrouPrise then
    // says so), for a launch that holds the lane's launch lock.
    bool ecrireVerrouPrise(bool verrouiller);
    void tracerVerrouPrise(bool verrouiller) const;
    void verrouillerPrise() { commanderVerrouPrise(true); }
    void deverrouillerPrise() { commanderVerrouPrise(false); }
    void libererPriseSiSessionFermee();

    // ---- Lane update, transaction tracking and save files (voiedecharge2.cpp).

    // The transaction tracking step, first step of the lane update.
    void suivreTransaction();
    void envoyerStartTransaction();
    // Makes the StopTransaction, once. On disk, the charge file is emptied under the store's
    // lock, before the link can send it; held in memory only (the disk refused it), the file
    // keeps the end until the request is on disk or answered. Without OCPP or dropped at
    // intake, no StopTransaction will ever be: the end is abandoned.
    void envoyerStopTransaction();
    // Amount of the running charge in the tariff's unit; 0 without bank-card payment.
    double calculerMontant() const;
    // The tariff rule on a whole number of minutes of charge.
    static double montantPourMinutes(long minutes, int tFree, int tContract, double cContract,
                                     double cMinute, double cMax);
    // True when the lane has its status notifier and the notifier sees a vehicle present.
    bool vehiculePresent() const;
    void demanderStatusNotification(bool demande);
    bool get_statusNotificationDemandee() const { return statusNotificationDemandee; }
    // The last status notified, from /home/root/statut_save_<id>.txt; 3 when none.
    int restaurerStatut() const;
    void sauvegarderStatut(int valeur) const;
    // The sequences' save of a charge that starts: writes /home/root/charge_save_<id>.txt with
    // the running charge and opens it for the other saves. Refused while the file holds an end
    // whose StopTransaction is not saved (the lane refuses a launch then).
    void sauvegarderCharge();
    // Rewrites the file with what the lane holds now (the StartTransaction's time, the
    // transaction id its answer gave, the meter-values worker's periodic save): the running
    // charge at the present energy and time, or a closed charge's end (meterStop, time,
    // reason) while its StopTransaction is not saved. Refused (false) once the charge is closed
    // and its end saved, so that a save that comes after cannot bring back a finished charge.
    bool reecrireCharge();
    // The meter-values worker's save before a MeterValues, with its energy and time: refused
    // (false: no MeterValues) once the charge is closed, its end already asked.
    bool sauvegarderMesure(double energie, long heure);
    // Opens the charge for the saves of its meter-values worker (the worker's creation).
    void ouvrirSauvegardeCharge();
    // Empties the file of a closed charge once its StopTransaction is saved; a charge opened
    // since keeps its file. False when the file could not be emptied.
    bool effacerSauvegardeCharge();
    // The end of a charge as the sequences close it: no longer launched, the meter-values worker
    // ended, the charge file rewritten with the charge's end (meterStop in whole Wh, the time,
    // the reason) and closed, then the StopTransaction asked with that same end. The lane
    // update saves the StopTransaction and empties the file in one step of the saved requests:
    // at no instant is the end of the charge in neither the file nor the saved requests, nor
    // can the link send it while the file still holds it.
    void cloturerCharge(FilMeter& meter);
    // A closed charge whose StopTransaction is not saved yet.
    bool finEnAttente() const;
    // The start-up restoration's charge file, whose StopTransaction is being made: the lane
    // holds its end as a closed charge's until the file is emptied (effacerSauvegardeCharge),
    // refusing launches, and never rewrites it.
    void reprendreFin(const ChargeSauvegardee& charge);
    // Forgets the end without touching the file (no StopTransaction will come of it here).
    void oublierFin();
    bool get_chargeFermee() const;
    // Billing time of the charge, "hh:mm:ss": "00:00:00" until its transaction has started, then
    // counting until the charge stops; an ended charge keeps it until the lane's next charge.
    QString get_tempsEcoule() const;
    std::string get_tempsEcouleTexte() const;
    // The station paths of the lane's save files.
    std::string get_cheminStatut() const;
    std::string get_cheminCharge() const;

public slots:
    // The lane update: transaction tracking, flags to the connector, the connector from the
    // board, then the power unit's and the emergency stop's edges.
    void actualiser_voie();
    // Steps the status notifier and the presence tracker when the lane has them.
    void actualiser_statutNotif();
    void actualiser_presenceVE();
    void gestionCommandesADistance();

private:
    void compterArret();
    // donnerRaisonArret, the launch lock held.
    bool donnerRaisonArretVerrouille(int raison);
    // The stop reason and its flag, without counting a stop.
    void ecrireEtatCommande(int raison);
    // The pending command as it is held: the command, and the charge it was asked of.
    static uint64_t commandePour(int type, unsigned numero)
    {
        return (static_cast<uint64_t>(numero) << 32) | static_cast<uint32_t>(type);
    }
    static int commandeDe(uint64_t enAttente) { return static_cast<int>(enAttente & 0xFFFFFFFFu); }
    static unsigned numeroDe(uint64_t enAttente) { return static_cast<unsigned>(enAttente >> 32); }
    void ecrire(char table, int registre, int valeur);
    int lireB(int registre) const;
    bool estPriseCHADEMO() const;
    int lireRegistreGPU(int registre) const;
    // The file's line of the running charge at that energy and time, and of the closed
    // charge's end.
    ChargeSauvegardee::Donnees ligneCharge(double energie, long heure) const;
    ChargeSauvegardee::Donnees ligneFin() const;
    // Writes the line; false (logged) when the file could not be written.
    bool ecrireSansVerrou(const ChargeSauvegardee::Donnees& ligne);
    // No StopTransaction will ever be saved for the closed charge (no transaction, no OCPP):
    // its file is emptied and its end forgotten.
    void abandonnerFin();

    std::atomic<bool> situationARU{false};
    Esclave* const carte;
    GestionOCPP* const ocpp;
    Puissance* puissance = nullptr;
    const uint32_t datagroup;
    const uint32_t id;
    // The pending command in its low 32 bits, the charge number it was asked of above: taken
    // and replaced as one.
    std::atomic<uint64_t> commandeEnAttente{COMMANDE_AUCUNE};
    QTime tempsSelectionne{0, 0, 0};
    std::atomic<bool> sequenceEnCours{false};
    std::atomic<bool> chargeLancee{false};
    std::atomic<bool> finSequenceEnCours{false};
    std::atomic<bool> sequenceCloturee{true};
    std::atomic<bool> independante{false};
    mutable std::mutex mutex;
    std::deque<Esclave*> capteurs;
    bool capteursActifs = false;
    Presence presence;
    std::atomic<bool> commandeACDemandee{false};
    std::atomic<int> compteurConfirmation{0};
    int etatCommande = RAISON_OTHER;
    bool etatCommandePositionne = false;
    const std::string tag;
    SysModel* const modele;
    InfosTransaction infosTransaction;
    InfosCharge infosCharge;
    // The status notifier and the presence tracker of an enabled lane (null otherwise).
    std::unique_ptr<SuiviStatutNotif> suiviStatutNotif;
    std::unique_ptr<SuiviPresenceVE> suiviPresenceVE;
    const bool enabled;
    std::atomic<bool> statutsNotifDemarres{false};
    std::atomic<int> nombreVehiculesPresents{0};
    std::atomic<bool> arreteePourReset{false};
    std::atomic<bool> lancementEnAttente{false};
    // Held by a launch that waited, across its register writes and the lane's flags only (its
    // log lines come after), and by each stop only to count itself: never across a console
    // write, a disk write, a program or a peer.
    mutable std::mutex verrouLancement;
    unsigned arretsDemandes = 0;
    unsigned numeroCharge = 0;
    // The number of the last charge whose end phase began: the lane holds a charge while it is
    // not numeroCharge.
    unsigned numeroFini = 0;
    std::atomic<bool> puissanceDemandee{false};
    QTimer minuterieCommandes;
    // Edges of the update's log lines: power unit commanded in emergency stop, emergency-stop
    // situation, power unit in fault or unreachable (context thread only).
    bool traceGPUenARU = false;
    bool traceSituationARU = false;
    bool traceGPUenDefaut = false;
    std::atomic<bool> statusNotificationDemandee{false};
    // The charge file and the "charge closed" flag: the meter-values worker saves and the
    // closing empties under this lock. The end of a closed charge until its StopTransaction is
    // saved, and whether the file holds it.
    mutable std::mutex verrouCharge;
    bool chargeFermee = true;
    struct FinCharge {
        int32_t meterStop = 0;
        long heure = 0;
        int raison = 0;
        // Restored from the file at start-up.
        bool reprise = false;
    };
    std::optional<FinCharge> finCharge;
    bool finEcrite = false;
    // The last emptying of the file failed: its retries say so only through the file's own
    // failure line, a minute apart.
    bool razEnEchec = false;
};
