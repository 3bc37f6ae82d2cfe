/*
 * Feeds the board's hardware watchdog device. initialiser opens the device write-only and, when
 * that succeeds, starts a named thread that feeds it ten times, one second apart. rafraichir
 * writes a single zero byte, and only while the device is open. The destructor sets arret, wakes
 * the sleeper and joins the thread.
 */
#include "Cartes/watchdog.h"

#include "common/log.h"
#include "system/clock.h"
#include "system/nom_fil.h"

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <thread>
#include <unistd.h>

Watchdog::Watchdog(const std::string& fichier_) : fichier(fichier_)
{
    std::cout << (enteteLog(tag, NIVEAU_INFO) + "déclaré en " + fichier + '\n') << std::flush;
}

Watchdog::~Watchdog()
{
    // arret is set before the wake, so the woken thread's predicate sees the stop and ends its
    // loop.
    arret = true;
    dormeur.reveiller();
    if (thread.joinable())
        thread.join();
}

void Watchdog::log(const std::string& texte) const
{
    // One insertion per line: the feeding thread logs while the context thread starts up.
    std::cout << (enteteLogSansTag() + tag + texte + '\n') << std::flush;
}

bool Watchdog::ouvrir()
{
    // With O_CLOEXEC, a program started by exec does not inherit the descriptor. actif records
    // whether the open succeeded.
    fd = ::open(fichier.c_str(), O_WRONLY | O_CLOEXEC);
    actif = fd >= 0;
    return actif;
}

void Watchdog::initialiser()
{
    log("initialisation - début");
    if (!ouvrir()) {
        log(" échec de l'ouverture");
    } else {
        log("autonomie de 10sec: ON");
        thread = std::thread(&Watchdog::nourrirAuDemarrage, this);
        plateforme::nommerFil(thread.native_handle(), "watchdog");
    }
    log("initialisation - fin");
}

void Watchdog::nourrirAuDemarrage()
{
    // On the station clock, so that a test drives the ten seconds.
    auto echeance = plateforme::horloge().monotonic();
    // Each deadline is one second after the previous one, not after the feed, so the time spent
    // logging and writing does not add up. A false result from dormirJusqua ends the thread early,
    // without the OFF line.
    for (int tick = 1; tick <= 10; ++tick) {
        log("autonomie tick -> " + std::to_string(tick));
        rafraichir();
        echeance += std::chrono::seconds(1);
        if (!dormeur.dormirJusqua(echeance, [this] { return arret.load(); }))
            return;
    }
    log("autonomie de 10sec: OFF");
}

void Watchdog::rafraichir()
{
    // Nothing is written while the device is not open, so calls before a successful ouvrir are
    // harmless no-ops.
    if (!actif)
        return;
    const char octet = 0x00;
    if (::write(fd, &octet, 1) != 1)
        std::cout << (enteteLog(tag, NIVEAU_ERREUR) + " échec de l'écriture\n") << std::flush;
}
