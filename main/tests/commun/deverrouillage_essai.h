#pragma once
// An UnlockConnector of the central system, answered on a thread of its own while the test plays
// what the station does meanwhile (its main loop, or only its clock while the loop is held). The
// side-hatch group's part is played as the request comes: the request is taken, and whether the
// lane's power was on at that moment is noted.

#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "ocpp/gestion_ocpp.h"

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

struct Deverrouillage {
    int reponse = -1;
    bool prise = false;        // the side-hatch group took the open request
    bool sousTension = false;  // ... while the lane's power was on
};

// `jusqua` plays the station until the condition it is given holds (false: its limit passed);
// `sousTension` says whether the lane's power is on now; `liberer` ends the unlock's wait when
// the answer did not come (it moves the station clock past the unlock's bound).
inline Deverrouillage deverrouillerPendant(GestionOCPP& ocpp, Connecteur& connecteur, unsigned id,
                                           const std::function<bool(const std::function<bool()>&)>& jusqua,
                                           const std::function<bool()>& sousTension,
                                           const std::function<void()>& liberer)
{
    std::atomic<int> reponse{-1};
    std::thread appel([&] { reponse = ocpp.traiter_UnlockConnector("OCPP", "[UnlockConnector] ", id); });
    Deverrouillage d;
    const bool fini = jusqua([&] {
        if (connecteur.prendreDemandeOuverture()) {
            d.prise = true;
            d.sousTension = d.sousTension || sousTension();
        }
        return reponse.load() != -1;
    });
    if (!fini)
        liberer();
    appel.join();
    EXPECT_TRUE(fini) << "no answer to the unlock of connector " << id;
    d.reponse = reponse;
    return d;
}
