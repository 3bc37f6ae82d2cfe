#pragma once
// The CAN socket manager: everything between the raw CAN endpoint of one interface ("can0") and
// the board protocol. Received frames go into a fixed ring and are handed to the handler
// registered for their identifier, every waiting frame at each dispatch; a frame lost on the way,
// at the endpoint's full receive queue or at the full ring, is counted. Frames to send sit in a
// transmit list of periodic and one-shot entries, each with an optional encoder that fills the
// data just before sending. Controller error frames and a silent bus restart the interface; the
// restart's commands are bounded, so the thread that drives the manager never waits on them for
// long.
//
// It has no thread of its own: the board protocol's thread drives it once per 5 ms pass. The
// receive ring and the transmit list are nevertheless safe across threads, since other threads
// queue frames while the protocol thread sends; a frame queued from another thread wakes the
// owner's thread, which may be asleep until its next frame is due.

#include "can/can_bus.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QSocketNotifier;

// The CAN frame record of the whole program, passed by value in queued signals.
struct MessageCan_s {
    uint32_t id = 0;  // 29-bit extended identifier, no flag bits
    uint8_t dlc = 8;
    uint8_t data[8] = {};
};
Q_DECLARE_METATYPE(MessageCan_s)

class Gestionnaire_can : public QObject {
    Q_OBJECT
public:
    // Handler of a received frame: (manager, identifier, the frame's 8 data bytes).
    using Traitement = std::function<void(Gestionnaire_can*, uint32_t, uint8_t*)>;
    // Encoder of a frame to send: writes the 8 data bytes just before each sending.
    using Encodeur = std::function<void(Gestionnaire_can*, uint32_t, uint8_t*)>;

    static constexpr int TAILLE_ANNEAU = 2000;
    static constexpr time_t SILENCE_MAX_S = 2;

    explicit Gestionnaire_can(const std::string& nomInterface);
    ~Gestionnaire_can() override;

    // Opens the endpoint, installs the error mask and the receive filters, and watches the
    // endpoint with a socket notifier of the calling thread. 1 when done, -1 when the endpoint
    // cannot be opened (retry later by calling it again). Already open: 1.
    int ouvrir();
    bool estOuvert() const;

    void ajouterReception(uint32_t identifiant, Traitement traitement, uint8_t drapeau = 1);
    void ajouterEmission(uint32_t identifiant, Encodeur encodeur, uint8_t actif,
                         uint8_t periodique, int32_t periode, MessageCan_s message);

    // Writes one extended frame now: 1 when written, -1 when not (failures are counted and
    // logged at most once per 10 s).
    int envoyer(uint32_t identifiant, const uint8_t data[8]);

    // Hands every frame waiting in the ring to its handler; a frame without handler is counted
    // and skipped.
    void traiterReceptions();
    // One tick of the transmit list. The tick of a pass that runs late counts only the entries
    // queued by the time the pass was due (station monotonic clock); the later ones start
    // counting at the next tick, as they would have if the pass had been on time.
    void traiterEmissions();
    void traiterEmissions(std::chrono::steady_clock::time_point echeancePasse);
    // Ticks that only count down before the next one that sends a frame (0: the next tick
    // sends); -1 when nothing is to be sent.
    int ticksAvantEmission() const;
    // Watches the endpoint with the socket notifier (the default once open) or stops watching
    // it; recv_MSG still drains it when called.
    void set_receptionSurveillee(bool surveillee);
    void gererTimeout();
    void traiterErreur(const std::string& nomInterface, uint32_t classe, const uint8_t data[8]);

    time_t get_derniereReception() const { return derniereReception; }
    void set_derniereReception(time_t t) { derniereReception = t; }
    time_t get_echeanceSilence() const { return derniereReception + SILENCE_MAX_S; }
    void set_redemarrageAutorise(bool valeur) { redemarrageAutorise = valeur; }
    bool get_redemarrageAutorise() const { return redemarrageAutorise; }
    std::string get_nom() const { return tag; }

    // Frames stored in the ring and frames handed to a handler so far.
    uint64_t get_tramesRecues() const { return tramesRecues; }
    uint64_t get_tramesTraitees() const { return tramesTraitees; }
    // What went wrong so far, for supervision and tests.
    uint64_t get_tramesPerdues() const { return tramesPerdues; }       // ring full
    // Lost before the ring: the endpoint's receive queue was full (this thread read too late).
    uint64_t get_tramesPerduesSocket() const { return tramesPerduesSocket; }
    uint64_t get_tramesSansTraitement() const { return tramesSansTraitement; }
    uint64_t get_echecsEmission() const { return echecsEmission; }
    uint64_t get_redemarrages() const { return redemarrages; }
    std::size_t get_nombreEmissions() const;

    // Current calendar time in whole seconds (the station clock).
    static time_t maintenant();

public slots:
    // Drains the endpoint into the ring (the notifier's activated signal).
    void recv_MSG();

private:
    struct EntreeReception {
        uint32_t identifiant;
        Traitement traitement;
        uint8_t drapeau;
    };
    struct EntreeEmission {
        uint32_t identifiant;
        uint8_t actif;
        uint8_t periodique;
        int32_t compteur;
        int32_t periode;
        Encodeur encodeur;
        MessageCan_s message;
        std::chrono::steady_clock::time_point depuis;  // queued at (station monotonic clock)
    };

    void appliquerFiltres();
    void redemarrerInterface(const std::string& nom);
    void log(int niveau, const std::string& texte) const;

    const std::string tag = "CAN";
    const std::string nomInterface;
    std::unique_ptr<plateforme::can::CanEndpoint> endpoint;
    std::unique_ptr<QSocketNotifier> notifier;
    bool ouvertureSignalee = false;

    mutable std::mutex mutexAnneau;
    std::vector<MessageCan_s> anneau;
    int indexLecture = 0;
    int indexEcriture = 0;

    mutable std::mutex mutexReception;  // handlers and filters
    std::vector<EntreeReception> receptions;
    std::vector<can_filter> filtres;

    mutable std::mutex mutexEmission;
    std::list<EntreeEmission> emissions;

    std::atomic<time_t> derniereReception;
    std::atomic<bool> redemarrageAutorise{true};
    std::atomic<uint64_t> tramesRecues{0};
    std::atomic<uint64_t> tramesTraitees{0};
    std::atomic<uint64_t> tramesPerdues{0};
    std::atomic<uint64_t> tramesPerduesSocket{0};
    uint32_t pertesSocketVues = 0;  // the endpoint's count at the last read (it wraps around)
    std::atomic<uint64_t> tramesSansTraitement{0};
    std::atomic<uint64_t> echecsEmission{0};
    std::atomic<uint64_t> redemarrages{0};
    std::mutex mutexJournalEmission;
    bool echecEmissionJournalise = false;
    std::chrono::steady_clock::time_point dernierJournalEmission{};
    uint64_t echecsNonJournalises = 0;
};
