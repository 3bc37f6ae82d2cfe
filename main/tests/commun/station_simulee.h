#pragma once
// What the end-to-end charge tests share: the board simulator (tools/board_sim) as a process on
// the test's simulated CAN bus, commanded through its standard input, and the station's board
// protocol on a thread of its own. Create them after the bus (bus_can_simule.h).

#include "processus_essai.h"
#include "protocole_cartes.h"

#include <gtest/gtest.h>

class SimulateurCartes : public ProcessusEssai {
public:
    SimulateurCartes() : ProcessusEssai(BOARD_SIM, {"--interface", "can0"})
    {
        pret = demarre && attendre("ready on can0");
    }

    bool estPret() const { return pret; }

    void commander(const char* commande) { ecrire(commande); }

private:
    bool pret = false;
};
