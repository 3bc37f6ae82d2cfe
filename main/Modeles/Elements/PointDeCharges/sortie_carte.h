#pragma once
// The board's own word on a connector's output, as its registers hold it now. Read on every pass
// of the main loop and every look of an unlock's wait: it keeps the two register values it was
// read from, and puts them in words only for a log line.

#include <string>

struct SortieCarte {
    enum Etat { coupee, active, inconnue };
    // What the values are: an AC side's socket state and current, a DC group's error state and
    // charge phase; none when nothing was read.
    enum Lecture { aucune, socleAC, groupeDC };

    Etat etat = inconnue;
    Lecture lecture = aucune;
    int premier = 0;
    int second = 0;
    // Unknown because the board has not reported these registers since the start: the values
    // are the program's own defaults (a lane writes an AC side's socket state 1, a DC group's
    // error state 1), not the board's word.
    bool pasEncoreEntendue = false;

    // "état socle 2, courant 16 A", "erreur 0, phase 1"; empty when nothing was read.
    std::string decrire() const
    {
        switch (lecture) {
        case socleAC:
            return "état socle " + std::to_string(premier) + ", courant " + std::to_string(second) +
                   " A";
        case groupeDC:
            return "erreur " + std::to_string(premier) + ", phase " + std::to_string(second);
        default:
            return {};
        }
    }
};
