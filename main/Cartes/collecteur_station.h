#pragma once
// The station-input collector. The stations of one installation share their safety inputs on
// the CAN bus (station-inputs frame): emergency stop, door, breakers D1 and D7, and "a DC
// session is in progress". The collector keeps one image of these five bits per station id,
// feeds its own station's image from the local inputs, derives the installation-wide value of
// each bit (set when any station reports it) and sends its own station's bits every 500 ms and
// at once when a local input changes.
//
// Threads: the collector lives on the context thread, which steps it (actualiser). The CAN
// thread's decoders set bits of the local image and hand received frames to
// slot_reception_trame_station directly, and the installation-wide bits are worked out again
// there and then: the emergency-stop supervision reads them from its own thread, so a press is
// seen whatever holds the main loop. Images hold their bits under a mutex, the list is
// under the collector's mutex, the installation-wide bits are atomics, and the 500 ms send
// period is a deadline on the station's monotonic clock.

#include "Outils/liste_chainee.h"

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// One station's five input bits, each kept for five sources (0 to 4).
class MAP_Dev : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned NOMBRE_SOURCES = 5;

    explicit MAP_Dev(u_int16_t id);

    // A source above 4 or an unchanged value is ignored; a change is logged and signalled.
    void set_aru(bool valeur, unsigned source);
    void set_porte(bool valeur, unsigned source);
    void set_d1(bool valeur, unsigned source);
    void set_d7(bool valeur, unsigned source);
    void set_session_dc(bool valeur, unsigned source);

    // True when the bit is set for at least one source.
    bool get_aru() const;
    bool get_porte() const;
    bool get_d1() const;
    bool get_d7() const;
    bool get_session_dc() const;

    u_int16_t get_id() const { return id; }
    std::string get_nom() const { return nom; }

signals:
    void event_maj_aru(bool valeur);
    void event_maj_porte(bool valeur);
    void event_maj_d1(bool valeur);
    void event_maj_d7(bool valeur);
    void event_maj_session_dc(bool valeur);

protected:
    // The log line of a changed bit.
    virtual void journaliserChangement(const std::string& libelle, unsigned source, bool valeur);

    std::string nom = "DEV";

private:
    enum Bit { ARU, PORTE, D1, D7, SESSION_DC, NOMBRE_BITS };
    void changer(Bit bit, bool valeur, unsigned source);
    bool lire(Bit bit) const;

    const u_int16_t id;
    mutable std::mutex mutex;
    std::array<std::array<bool, NOMBRE_SOURCES>, NOMBRE_BITS> bits{};
};

// The own station's image.
class MAP_Local : public MAP_Dev {
    Q_OBJECT
public:
    explicit MAP_Local(u_int16_t id);

protected:
    void journaliserChangement(const std::string& libelle, unsigned source, bool valeur) override;
};

class CollecteurStation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PERIODE_ENVOI{500};

    // idStation: this station's id in the installation (1 unless configured otherwise).
    explicit CollecteurStation(u_int16_t idStation = 1);
    ~CollecteurStation() override;

    // The own station's image, which the board decoders and the context write.
    MAP_Local& get_mapDev() { return mapLocale; }

    // Installation-wide bits.
    bool get_aru() const { return aru; }
    bool get_porte() const { return porte; }
    bool get_d1() const { return d1; }
    bool get_d7() const { return d7; }
    bool get_sessionDC() const { return session_dc; }
    void set_aru(bool valeur) { aru = valeur; }
    void set_porte(bool valeur) { porte = valeur; }
    void set_d1(bool valeur) { d1 = valeur; }
    void set_d7(bool valeur) { d7 = valeur; }
    void set_sessionDC(bool valeur) { session_dc = valeur; }

    // Station ids with an image, in list order.
    std::vector<u_int16_t> get_idsConnus() const;

    // The step, once per main-loop cycle: the installation-wide bits worked out again, and the
    // own bits sent when the 500 ms period has run out.
    void actualiser();
    // The installation-wide bits worked out from every image, the own one taken afresh; also run
    // on the thread of any change (a local input, a received frame).
    void recalculer();
    // (Re)starts the 500 ms send period.
    void relancerMinuterie();

signals:
    void event_maj_trame_envoyee(u_int16_t id, bool aru, bool porte, bool d1, bool d7,
                                 bool sessionDC);
    void event_envoi_trame(u_int16_t id, bool aru, bool porte, bool d1, bool d7, bool sessionDC);

public slots:
    // A station-inputs frame received from the bus. A frame that carries this station's own id
    // is ignored: only the local inputs make this station's image.
    void slot_reception_trame_station(u_int16_t id, bool aru, bool porte, bool d1, bool d7,
                                      bool sessionDC);
    // A local input changed: send the own bits now (each the OR of its sources).
    void slot_maj_aru_trame_envoi(bool valeur);
    void slot_maj_porte_trame_envoi(bool valeur);
    void slot_maj_d1_trame_envoi(bool valeur);
    void slot_maj_d7_trame_envoi(bool valeur);
    void slot_maj_session_dc_trame_envoi(bool valeur);
    void slot_envoi_trame_station(u_int16_t id, bool aru, bool porte, bool d1, bool d7,
                                  bool sessionDC);

private:
    // Stores the five bits of one station at source 1, creating its image when new; under
    // mutexListe.
    void integrer(u_int16_t id, bool aru, bool porte, bool d1, bool d7, bool sessionDC);
    // Each installation-wide bit set when any image has it; under mutexListe, so that two
    // threads' results land in the order of their images.
    void deduireBitsInstallation();
    void envoyerImmediatement();
    bool minuterieEnCours() const;

    const std::string tag = "STATION";
    MAP_Local mapLocale;
    mutable std::mutex mutexListe;
    ListeChainee<MAP_Dev>* listeMAP;
    std::atomic<bool> aru{false};
    std::atomic<bool> porte{false};
    std::atomic<bool> d1{false};
    std::atomic<bool> d7{false};
    std::atomic<bool> session_dc{false};
    mutable std::mutex mutexMinuterie;
    bool minuterieLancee = false;
    std::chrono::steady_clock::time_point echeanceEnvoi{};
    std::atomic<bool> idPropreSignale{false};
};
