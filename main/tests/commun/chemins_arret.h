#pragma once
// The stop paths that a station's user or its operator reaches a lane's charge by, and that act on
// the calling thread: the SMS STOPCHARGE of the lane's connector and STOPALLTRANSACTIONS (left
// for the lane's command step), the user's badge through the screens, and the central system's
// RemoteStopTransaction (both at once). The lanes of the global list, the published model.

#include "Boucle/charges_differees.h"
#include "Boucle/echange_ecran_contexte.h"
#include "Cartes/screen_buffer.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "ocpp/gestion_ocpp.h"
#include "remote_management/actions_sms.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct CheminArret {
    const char* nom;
    std::function<void()> arreter;
    int raison;  // the stop reason it gives a charge it reaches
};

// For the charge of user `idTag` on `voie`, of transaction `transactionId` on charge point `pdc`
// (0: no transaction yet, and so no RemoteStopTransaction); `ocpp` answers the central system.
inline std::vector<CheminArret> cheminsArret(const VoieDeCharge& voie, GestionOCPP& ocpp,
                                             const std::string& idTag, int32_t transactionId,
                                             unsigned pdc)
{
    const unsigned connecteur = voie.get_id();
    std::vector<CheminArret> chemins = {
        {"SMS STOPCHARGE", [connecteur] { ASMS_Charge_Stop(nullptr, connecteur).executer(); },
         RAISON_REMOTE},
        {"SMS STOPALLTRANSACTIONS", [] { ASMS_Transaction_ArreterToutes(nullptr).executer(); },
         RAISON_REMOTE},
        {"the user's badge through the screens",
         [idTag] {
             EsclaveECRAN ecran("scrn0", 200, 0, 1, "Borne", "1", nullptr, nullptr);
             ScreenBuffer tampon(&ecran);
             ChargesDifferees charges;
             tampon.set_session_ID(idTag);
             tampon.set_commandeCharge_stop(true);
             traiterEchangeEcran(tampon, nullptr, charges);
         },
         RAISON_LOCAL},
    };
    if (transactionId != 0)
        chemins.push_back({"RemoteStopTransaction",
                           [&ocpp, transactionId, pdc] {
                               ocpp.traiter_RemoteStopTransaction(
                                   "OCPP", "[RemoteStopTransaction] ", transactionId, pdc);
                           },
                           RAISON_REMOTE});
    return chemins;
}

// The reset's stop of the lanes (arreterVoiesPourReset, what the main loop's reset step gives
// before the reboot), on a running charge and on one already in its end phase (which the
// energy-management service's set-point of 0 ended, reason Other): the stop reason the charge
// keeps.
struct CasReset {
    const char* nom;
    bool finie;
    int raison;
};
inline const CasReset CAS_RESET[] = {{"Running", false, RAISON_SOFT_RESET},
                                     {"InItsEndPhase", true, RAISON_OTHER}};
inline void PrintTo(const CasReset& c, std::ostream* os)
{
    *os << c.nom;
}
inline std::string nomCasReset(const testing::TestParamInfo<CasReset>& i)
{
    return i.param.nom;
}
