#pragma once
// The power limit that the stored profiles give one connector, now or over a coming span.
//
// A connector's limit is the smallest of the ChargePointMaxProfile of its charge point, its
// transaction's TxProfile (else the TxDefaultProfile that covers it) and the set-up pMax (0:
// none), each when it imposes one; with no profile in force the set-up pMax applies again. For
// each purpose the valid profile of the highest stack level whose schedule imposes a limit at
// that time decides. A limit of 0 is one: it holds the charge.
// Limits in amperes are per phase, turned into watts on the connector's own phases at
// TENSION_PHASE volts, and back the same way.

#include "remote_management/stock_profils_charge.h"

#include <optional>
#include <vector>

// What the limit of one connector depends on besides the profiles.
struct SituationConnecteur {
    uint32_t connecteur = 0;        // absolute number
    uint32_t phases = 3;            // the grid phases it draws from
    uint32_t pMaxInstallee = 0;     // set-up pMax, watts (0: none)
    std::optional<int32_t> transaction;    // transaction of the charge running on it
    std::optional<int64_t> secondesCharge;  // how long its charge has run
};

// Watts, none when neither a profile nor the set-up limits the connector.
std::optional<uint32_t> limiteConnecteur(const StockProfilsCharge& stock,
                                         const SituationConnecteur& s, Instant t);
// The part of it the profiles impose, without the set-up pMax: none when no profile limits it.
std::optional<uint32_t> limiteProfils(const StockProfilsCharge& stock,
                                      const SituationConnecteur& s, Instant t);

// A limit in watts as amperes per phase of a connector drawing from that many phases: whole
// amperes rounded down (never above the limit), or tenths rounded to the nearest.
uint32_t amperesParPhase(uint32_t watts, uint32_t phases);
uint32_t dixiemesAmpereParPhase(uint32_t watts, uint32_t phases);

// The schedule in force from t over duree seconds: periods (start from t, watts, none when
// nothing limits the connector) where the limit changes. Relative schedules run with the
// charge's time. The connector's phases go with it, for a schedule asked in amperes.
struct PeriodeComposite {
    int32_t debut;
    std::optional<uint32_t> watts;
};
struct PlanningComposite {
    std::vector<PeriodeComposite> periodes;
    uint32_t phases = 3;
};
PlanningComposite planningComposite(const StockProfilsCharge& stock, const SituationConnecteur& s,
                                    Instant t, int32_t duree);

// The ids of the TxProfiles held on that connector for another transaction than the one
// charging there.
std::vector<int32_t> txProfilsPerimes(const StockProfilsCharge& stock, uint32_t connecteur,
                                      int32_t transaction);
