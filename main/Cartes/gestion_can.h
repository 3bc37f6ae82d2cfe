#pragma once
// The station's side of the board protocol on the CAN bus "can0". Runs on a thread of its own:
// process() opens the socket manager, registers the station's periodic frames, then runs a pass
// every 5 ms: checks that the bus is alive, sends the all-boards frame once a second, dispatches
// the received frames and ticks the transmit list. Its slots are the only way the rest of the
// program sends frames.
//
// Pass N is due at start + N x 5 ms on the station's monotonic clock, whatever the work of the
// passes before it, so the periods of the station's frames hold under load. Between passes with
// work the thread sleeps in its event loop (poll() on the CAN endpoint and on the loop's wake-up
// descriptor): a received frame is dispatched as soon as it arrives (a busy bus is then read once
// a pass), a queued slot call runs at once, and the passes slept through, which only count down
// the transmit list, are run when the thread wakes; each counts only the frames queued by the
// time it was due.
//
// Several slots are called directly from the main loop's thread (emergency-stop mode, AC
// command, resets): the flags and the life counter are atomics or under a mutex, and the
// transmit list is safe across threads.

#include "Cartes/gestionnaire_can.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class QTimer;

class GestionCAN : public QObject {
    Q_OBJECT
public:
    static constexpr int PERIODE_MS = 5;

    // interface: "can0" in the station; variante: the product variant the AC board's frames
    // are read with (the product configuration's).
    explicit GestionCAN(std::string nomInterface = "can0", int variante = varianteProduit());
    ~GestionCAN() override;

    std::string get_nom() const { return tag; }
    bool estPret() const { return canPret; }
    int get_modeAru() const { return modeAru; }
    // The socket manager (null until process() created it).
    Gestionnaire_can* get_gestionnaire() const { return gestionnaire.load(); }

    // Queues the all-boards frame: reset bit 0, emergency-stop mode bit 1, life counter byte 7.
    void commander_all_Generique();
    bool rfid_commande_on() const { return rfidCommande; }
    // Next life-counter value: 1..256 then 0 (frames carry its low 8 bits).
    uint32_t compteurVieSuivant();

    // The thread's work, split so that a test can drive passes: start-up, then one pass (the
    // queued calls and the frames waiting, then the pass's own work).
    void demarrer();
    void passe();
    // Passes run so far.
    long get_nombrePasses() const { return nombrePasses; }
    // Ends process() after its current pass (the station never stops it); any thread.
    void arreter();
    // True once process() has done its last work (just before finished()): an owner that joined
    // the thread reads it before deleting this object, a hand-off that the thread sanitizer sees
    // (it does not see the one inside QThread::wait).
    bool estTermine() const { return termine.load(std::memory_order_acquire); }

signals:
    void finished();
    // The frame table is registered: slot_sendMessage now queues frames.
    void event_can_pret();

public slots:
    void process();
    void slot_sendMessage(uint identifiant, MessageCan_s message);
    void slot_CAN_commande_gpu();
    void slot_CAN_commande_gpu_off();
    void slot_CAN_commande_ac(uint groupe);
    void slot_commander_all_Reset();
    void slot_commander_all_modeAru_on();
    void slot_commander_all_modeAru_off();
    void slot_CAN_Periodique_resetHard_success();
    void slot_CAN_rfid_lancement();
    void slot_CAN_rfid_off();
    void RFID_set_commande(bool commande);
    void slot_CAN_rfid_commande();
    void slot_CAN_station_tors(u_int16_t station, bool aru, bool porte, bool d1, bool d7,
                               bool sessionDC);
    void slot_CAN_arm7_reset();

private:
    static int varianteProduit();
    void commanderGenerique(bool reset);
    void commanderModeAru(int mode);
    void mettreEnFile(uint32_t identifiant, Gestionnaire_can::Encodeur encodeur,
                      const MessageCan_s& message, uint8_t periodique = 0, int32_t periode = 1);
    bool pretSinonSignaler(const char* operation) const;
    void enregistrerTrames();
    // The pass's own work: silence check, all-boards frame once a second, dispatch, transmit
    // tick (counting the frames queued by `echeance`).
    void passeChronometree(std::chrono::steady_clock::time_point echeance);
    // Runs every pass due by now on the station clock.
    void rattraper();
    // Sleeps until the next pass with work, a frame, a queued call or a move of a test's clock.
    void attendre(QTimer& reveil);
    std::chrono::steady_clock::time_point echeancePasse(long passe) const;
    // The first pass due at or after that instant.
    long passeDueA(std::chrono::steady_clock::time_point instant) const;

    const std::string tag = "CAN";
    const std::string nomInterface;
    const int variante;
    std::unique_ptr<Gestionnaire_can> proprietaire;
    std::atomic<Gestionnaire_can*> gestionnaire{nullptr};
    std::mutex mutexGenerique;  // life counter and the mode it is sent with
    uint32_t compteurVie = 0;
    std::atomic<uint8_t> canPret{0};
    std::atomic<uint8_t> modeAru{0};
    std::atomic<uint8_t> rfidCommande{0};
    std::atomic<bool> enMarche{true};
    // Held by arreter() from the flag to the end of its wake-up, and taken by the thread once it
    // has left its loop: the thread never ends, its event dispatcher with it, while arreter() is
    // still waking it.
    std::mutex verrouArret;
    std::atomic<bool> termine{false};
    time_t derniereSeconde = 0;
    // The thread's schedule.
    std::chrono::steady_clock::time_point debut;
    long prochainePasse = 0;
    bool receptionSuspendue = false;
    std::atomic<long> nombrePasses{0};
};
