#pragma once
// The station's three boards for the tests of the board protocol: the AC board on node 200, the
// DC board and the power unit, put in the global board list in the station's order (DC, AC,
// power unit). The boards log their creation: capture the output around the call.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_can.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

inline void creerCartes(std::unique_ptr<Esclave>& ac, std::unique_ptr<Esclave>& dc,
                        std::unique_ptr<EsclaveGPU>& gpu)
{
    ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
    gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
    listeEsclaves = {dc.get(), ac.get(), gpu.get()};
}

// The station's board layer on can0, for a fixture: the three boards, the collector that tables
// their frames and the CAN manager. demarrerCartes() starts them; arreterCartes() ends them with
// the station's global state.
class CartesSurCan {
protected:
    void demarrerCartes()
    {
        testing::internal::CaptureStdout();
        creerCartes(ac, dc, gpu);
        set_collecteurStation(&collecteur);
        can.demarrer();
        testing::internal::GetCapturedStdout();
    }
    void arreterCartes()
    {
        listeEsclaves.clear();
        set_collecteurStation(nullptr);
        razEtatGlobal();
    }
    // Protocol passes, as the protocol thread runs them, `pause` apart, until the condition holds
    // (true) or `limite` has passed (false). Their output is dropped.
    bool passerJusqua(const std::function<bool()>& condition, std::chrono::seconds limite,
                      std::chrono::milliseconds pause)
    {
        const auto fin = std::chrono::steady_clock::now() + limite;
        testing::internal::CaptureStdout();
        bool atteint = false;
        while (!atteint && std::chrono::steady_clock::now() < fin) {
            can.passe();
            atteint = condition();
            std::this_thread::sleep_for(pause);
        }
        testing::internal::GetCapturedStdout();
        return atteint;
    }

    // A DC charge against the board simulator with a vehicle on connector 31: both boards heard,
    // CHAdeMO launched, then the power unit commanded to 400 V and seen delivering 400 V 50 A.
    // Each step waits through `attendre`, the fixture's passes until a condition holds.
    void commanderChargeDC(const std::function<bool(const std::function<bool()>&)>& attendre)
    {
        ASSERT_TRUE(attendre([&] { return gpu->get_compteurVieRecu() != 0 && dc->get_compteurVieRecu() != 0; }));
        dc->B().ecrire(0, 0, 1);  // launch CHAdeMO
        ASSERT_TRUE(attendre([&] { return dc->C().lire(0, 25) == 1; }));
        gpu->B().ecrire(0, 16, 20000);
        gpu->B().ecrire(0, 19, 1);
        can.slot_CAN_commande_gpu();
        ASSERT_TRUE(attendre([&] {
            return gpu->C().lire(0, 58) == 3 && gpu->C().lire(0, 43) == 400 && gpu->C().lire(0, 45) == 50;
        }));
    }

    std::unique_ptr<Esclave> ac, dc;
    std::unique_ptr<EsclaveGPU> gpu;
    CollecteurStation collecteur;
    GestionCAN can{"can0", 0};
};
