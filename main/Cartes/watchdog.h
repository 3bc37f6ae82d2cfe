#pragma once
// Hardware watchdog of the board. Once the device is open the board restarts unless something
// is written to it regularly: a thread feeds it once a second for the first 10 s of the
// program, then only the touch screen's clock requests feed it (through the QML bridge), so a
// frozen screen restarts the station. The object must outlive its feeding thread (it is built
// once and kept for the whole run).

#include <atomic>
#include <string>

class Watchdog {
public:
    explicit Watchdog(const std::string& fichier);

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

    const std::string tag = "WTCHDG";
    const std::string fichier;
    std::atomic<bool> actif{false};
    int fd = -1;
};
