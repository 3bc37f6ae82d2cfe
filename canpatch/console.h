#pragma once
// Console lines of the patch tool. The prefix is the station's log-line prefix (date, marker,
// tag right-aligned on seven) with the tool's own markers: 2 and 3 point the other way
// (" >   ", "   < ") and 13 to 15 are shades. Every other part of the line layout is shared
// with common/log.h, which does the formatting.

#include <cstdint>
#include <string>

enum NiveauConsole : unsigned {
    CONSOLE_INFO = 0,
    CONSOLE_ERREUR = 1,
    CONSOLE_RECU = 2,
    CONSOLE_ENVOYE = 3,
    CONSOLE_DEFAUT_ON = 4,
    CONSOLE_DEFAUT_OFF = 5,
    CONSOLE_AJOUT = 6,
    CONSOLE_RETRAIT = 7,
    CONSOLE_ATTENTION = 8,
    CONSOLE_ARU = 9,
    CONSOLE_PROCEDURE = 10,
    CONSOLE_SMS = 11,
    CONSOLE_SEQUENCE = 12,
    CONSOLE_OMBRE_1 = 13,
    CONSOLE_OMBRE_2 = 14,
    CONSOLE_OMBRE_3 = 15,
};

// "[dd/mm/yyyy HH:MM:SS]" + marker + "[" + tag right-aligned on 7 + "] ".
// Any number outside 1 to 15 gets the marker of 0.
std::string formaterEnteteConsole(std::string tag, unsigned niveau);
std::string enteteConsoleSansTag();

// "suid " + the value right-aligned on 5 + two blanks.
std::string champSuid(uint32_t suid);
// "[ " + the name left-aligned on the width + "] ".
std::string champLogCrochets(const std::string& nom, unsigned largeur);

// Writes prefix + text + line end to standard output and flushes it. The whole line goes out
// in one write, so lines of the main thread and of the CAN thread never cut into each other.
void ecrireConsole(const std::string& tag, unsigned niveau, const std::string& texte);
// Same for a line whose prefix the caller built.
void ecrireLigne(const std::string& ligne);
