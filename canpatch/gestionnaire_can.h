#pragma once
// Access to one CAN interface: the endpoint of the bus, the receive descriptors the boards
// declare (which identifier goes to which decoder), the filters built from them, the ring of
// received frames waiting to be decoded and the queue of frames waiting to be sent.
// Identifiers are read as three fields kept in place: board base (bits 20-27), message code
// (bits 8-19) and board address (bits 0-7); an identifier is the OR of the three.

#include "can/can_bus.h"
#include "system/log_throttle.h"

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GestionnaireCAN;
class QSocketNotifier;

constexpr uint32_t MASQUE_CODE = 0xFFF00;
constexpr uint32_t MASQUE_BASE = 0xFF00000;
constexpr uint32_t MASQUE_ADRESSE = 0xFF;

struct TrameCAN {
    virtual ~TrameCAN() = default;
    uint32_t code = 0;
    uint32_t base = 0;
    uint32_t adresse = 0;
    uint8_t longueur = 0;
    uint8_t donnees[8] = {};

    uint32_t identifiant() const { return code | base | adresse; }
};

struct TrameCAN_Recue : TrameCAN {
    using Decodeur = void (*)(GestionnaireCAN* gestionnaire, TrameCAN_Recue* trame, void* proprietaire);
    void* proprietaire = nullptr;
    Decodeur decodeur = nullptr;
};

struct TrameCAN_AEmettre : TrameCAN {
    using Encodeur = void (*)(GestionnaireCAN* gestionnaire, TrameCAN_AEmettre* trame, int);
    uint32_t periode = 0;   // passes between two sends; 0 sends once
    uint32_t decompte = 0;  // passes left before the next send
    void* proprietaire = nullptr;
    Encodeur encodeur = nullptr;
};

// Error classes asked of the bus: controller problems and bus-off.
constexpr can_err_mask_t CLASSES_ERREUR_ECOUTEES = CAN_ERR_CRTL | CAN_ERR_BUSOFF;

class GestionnaireCAN : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned TAILLE_ANNEAU = 1000;
    static constexpr unsigned DECODAGES_PAR_TOUR = 100;
    // The worker retries a failed opening every few milliseconds: each failure line is written
    // when it first occurs (or the cause changes), then once per interval.
    static constexpr std::chrono::seconds INTERVALLE_ECHECS_OUVERTURE{10};

    explicit GestionnaireCAN(const std::string& interface);
    ~GestionnaireCAN() override;

    // 0 when the bus is open; -1 no endpoint or error filter refused, -2 unknown interface,
    // -3 notifier not enabled. May be called again after a failure.
    int init();

    // Takes a receive descriptor and lets its identifier in (compared on bits 0-23).
    void ajouter_filtre(std::unique_ptr<TrameCAN_Recue> descripteur);
    void ajouter_trame_a_emettre(std::unique_ptr<TrameCAN_AEmettre> trame);

    // Decodes up to DECODAGES_PAR_TOUR frames of the ring.
    void traiter_receptions();
    // One pass over the send queue. A frame that cannot be written stays where it is and the
    // pass ends, so nothing is lost and the order holds.
    void traiter_emissions();
    // Encodes and writes one frame; 0 when written, else the errno of the failure.
    int emettre_trame(TrameCAN_AEmettre& trame);

    void empiler_reception(std::unique_ptr<TrameCAN_Recue> trame);
    std::unique_ptr<TrameCAN_Recue> depiler_reception();
    unsigned trames_en_attente() const { return compte_; }

    // Restarts the interface (down then up) when the error qualifies: bus-off, or controller
    // byte 1 with error-passive or receive overflow.
    void redemarrer_interface(const std::string& interface, uint32_t classe, const uint8_t donnees[8]);
    // Restart without an error frame (a silent bus).
    void forcer_redemarrage();

    std::time_t derniere_reception() const { return derniere_reception_.load(); }
    void set_derniere_reception(std::time_t t) { derniere_reception_.store(t); }

public slots:
    void rec_trames();

private:
    enum class EchecOuverture { AUCUN, SOCKET, LIAISON, FILTRE_ERREURS };

    bool installer_filtres();
    // True when the failure line of this cause may be written now.
    bool echec_a_signaler(EchecOuverture cause);

    std::string interface_;
    std::unique_ptr<plateforme::can::CanEndpoint> bus_;
    QSocketNotifier* notificateur_ = nullptr;
    EchecOuverture dernier_echec_ = EchecOuverture::AUCUN;
    plateforme::LogThrottle echecs_ouverture_{INTERVALLE_ECHECS_OUVERTURE};

    std::mutex verrouReception_;  // descriptors and filters: declared by the main thread
    std::vector<std::unique_ptr<TrameCAN_Recue>> descripteurs_;
    std::vector<can_filter> filtres_;

    std::mutex verrouEmission_;  // send queue: filled by both threads, emptied by the worker
    std::list<std::unique_ptr<TrameCAN_AEmettre>> file_emission_;
    int derniere_erreur_emission_ = 0;

    std::atomic<std::time_t> derniere_reception_;

    std::array<std::unique_ptr<TrameCAN_Recue>, TAILLE_ANNEAU> anneau_;
    unsigned lecture_ = 0;
    unsigned ecriture_ = 0;
    unsigned compte_ = 0;
};

// Wall-clock seconds of the station clock (the tests drive it).
std::time_t maintenant();

// Lower-case hexadecimal without leading zeros.
std::string hexa(uint32_t valeur);

// True when the interface is up.
bool interface_active(const std::string& interface);

// Console block describing an error frame (class, then the details the data gives).
void decoder_trame_erreur(const std::string& tag, uint32_t classe, const uint8_t donnees[8]);
