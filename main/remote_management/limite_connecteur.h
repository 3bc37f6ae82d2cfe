#pragma once
// The power limit that the stored profiles give one connector, now or over a coming span.
//
// A connector's limit is the smallest non-zero value among the ChargePointMaxProfile of its
// charge point, its transaction's TxProfile (else the TxDefaultProfile that covers it) and the
// set-up pMax; with no profile in force the set-up pMax applies again. For each purpose the
// valid profile of the highest stack level whose schedule imposes a limit at that time decides.

#include "remote_management/stock_profils_charge.h"

#include <optional>
#include <vector>

// What the limit of one connector depends on besides the profiles.
struct SituationConnecteur {
    uint32_t connecteur = 0;        // absolute number
    uint32_t pMaxInstallee = 0;     // set-up pMax, watts (0: none)
    std::optional<int32_t> transaction;    // transaction of the charge running on it
    std::optional<int64_t> secondesCharge;  // how long its charge has run
};

// Watts, 0 when neither a profile nor the set-up limits the connector.
uint32_t limiteConnecteur(const StockProfilsCharge& stock, const SituationConnecteur& s, Instant t);

// The schedule in force from t over duree seconds: periods (start from t, watts) where the
// limit changes, and the next change, none when it stays. Relative schedules run with the
// charge's time.
struct PeriodeComposite {
    int32_t debut;
    uint32_t watts;
};
std::vector<PeriodeComposite> planningComposite(const StockProfilsCharge& stock,
                                                const SituationConnecteur& s, Instant t,
                                                int32_t duree);

// The ids of the TxProfiles held on that connector for another transaction than the one
// charging there.
std::vector<int32_t> txProfilsPerimes(const StockProfilsCharge& stock, uint32_t connecteur,
                                      int32_t transaction);
