#pragma once
// The station's three boards for the tests of the board protocol: the AC board on node 200, the
// DC board and the power unit, put in the global board list in the station's order (DC, AC,
// power unit). The boards log their creation: capture the output around the call.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"

#include <memory>

inline void creerCartes(std::unique_ptr<Esclave>& ac, std::unique_ptr<Esclave>& dc,
                        std::unique_ptr<EsclaveGPU>& gpu)
{
    ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
    gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
    listeEsclaves = {dc.get(), ac.get(), gpu.get()};
}
