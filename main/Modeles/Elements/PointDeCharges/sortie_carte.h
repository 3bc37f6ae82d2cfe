#pragma once
// The board's own word on a connector's output, as its registers hold it now.

#include <string>

struct SortieCarte {
    enum Etat { coupee, active, inconnue };
    Etat etat = inconnue;
    // What the board reported, for a log line ("état socle 2, courant 16 A").
    std::string valeurs;
};
