#pragma once
// Hardware watchdog of the board. Once the device is open the board restarts unless something
// is written to it regularly: a thread feeds it once a second for the first 10 s of the
// program, then only the touch screen's clock requests feed it (through the QML bridge), so a
// frozen screen restarts the station. The feeding thread belongs to the object: destroying it
// stops the thread at once (it sleeps on the station clock, woken by the stop) and waits for its
// end, so the thread never outlives what it uses. The device is never closed: the driver's
// time-out keeps running for the life of the program.

#include "system/clock.h"

#include <atomic>
#include <string>
#include <thread>

class Watchdog {
public:
    explicit Watchdog(const std::string& fichier);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Opens the device and starts the 10-second feeding thread.
    void initialiser();
    bool ouvrir();
    // One feed: one byte 0x00 (never 'V', which would disarm the watchdog).
    void rafraichir();
    bool estActif() const { return actif; }
    std::string get_fichier() const { return fichier; }
    std::string get_tag() const { return tag; }

private:
    void log(const std::string& texte) const;
    // The feeding thread's work: ten feeds a second apart, unless stopped.
    void nourrirAuDemarrage();

    const std::string tag = "WTCHDG";
    const std::string fichier;
    std::atomic<bool> actif{false};
    int fd = -1;
    // The feeding thread sleeps there; the destructor sets arret and wakes it.
    plateforme::Dormeur dormeur;
    std::atomic<bool> arret{false};
    std::thread thread;
};
