/*
 * Builds console prefixes on top of formaterEnteteLog and writes whole lines to standard output
 * under one mutex. Levels with a marker of the tool's own are formatted as level 0, and then that
 * marker is spliced over the level-0 one. Other levels go to the shared formatter as they are.
 */
#include "console.h"

#include "common/log.h"

#include <cstdio>
#include <mutex>

namespace {

// The markers in which the tool differs from the shared prefix.
const char* marqueurPropre(unsigned niveau)
{
    switch (niveau) {
    case CONSOLE_RECU: return " >   ";
    case CONSOLE_ENVOYE: return "   < ";
    case CONSOLE_OMBRE_1: return "[\u2591\u2591\u2591]";
    case CONSOLE_OMBRE_2: return "[\u2592\u2592\u2592]";
    case CONSOLE_OMBRE_3: return "[\u2593\u2593\u2593]";
    default: return nullptr;
    }
}

// Length in bytes of "[dd/mm/yyyy HH:MM:SS]" and of the marker of level 0 that follows it.
constexpr std::string::size_type longueurDate = 21;
constexpr std::string::size_type longueurMarqueurInfo = 5;

std::mutex sortieConsole;

}  // namespace

std::string formaterEnteteConsole(std::string tag, unsigned niveau)
{
    const char* propre = marqueurPropre(niveau);
    // Without an own marker, levels 0 to 12 pass unchanged and anything from 16 up falls back to
    // 0.
    if (!propre)
        return formaterEnteteLog(std::move(tag), niveau > CONSOLE_SEQUENCE ? CONSOLE_INFO : niveau);
    std::string entete = formaterEnteteLog(std::move(tag), CONSOLE_INFO);
    // Overwrites the five marker bytes after the 21-byte date. Each shade marker is longer in
    // UTF-8 bytes, so the line grows.
    entete.replace(longueurDate, longueurMarqueurInfo, propre);
    return entete;
}

std::string enteteConsoleSansTag()
{
    return formaterEnteteConsole(std::string(), CONSOLE_INFO);
}

std::string champSuid(uint32_t suid)
{
    return "suid " + champLogDroite(std::to_string(suid), 5) + ' ';
}

std::string champLogCrochets(const std::string& nom, unsigned largeur)
{
    std::string champ = "[ " + nom;
    // Names at or past the width are kept whole: "ab" on 4 gives "[ ab  ] ", and a nine-letter
    // name on 4 is not cut.
    if (nom.size() < largeur)
        champ.append(largeur - nom.size(), ' ');
    return champ + "] ";
}

void ecrireLigne(const std::string& ligne)
{
    // The line is built before locking, so the lock covers only the write and the flush.
    const std::string complete = ligne + '\n';
    std::lock_guard<std::mutex> verrou(sortieConsole);
    std::fwrite(complete.data(), 1, complete.size(), stdout);
    std::fflush(stdout);
}

void ecrireConsole(const std::string& tag, unsigned niveau, const std::string& texte)
{
    ecrireLigne(formaterEnteteConsole(tag, niveau) + texte);
}
