/*
 * Computes the power limit that the stored profiles and the set-up pMax give one connector.
 * `Lignes` copies the three purpose lines of the store. `limiteBut` picks, for each purpose, the
 * profile that decides at a given time, and `plusPetite` keeps the smallest of the limits found.
 * `planningComposite` repeats that computation at each instant where some concerned profile's
 * limit may change, using `prochainChangement` to find the next such instant. `txProfilsPerimes`
 * lists the TxProfiles left by another transaction.
 */
#include "remote_management/limite_connecteur.h"

#include <algorithm>

namespace {

constexpr int64_t JOUR = 86400;
constexpr int64_t SEMAINE = 7 * JOUR;
// Periods of a composite schedule at most.
constexpr size_t PERIODES_MAX = 1000;

// Profiles of the other purposes apply through `couvreConnecteur` (their own connector, or all of
// its tens when the id ends in 0). A TxProfile must name this connector and the running
// transaction, so with no transaction no TxProfile applies.
bool concerne(const ProfilCharge& p, const SituationConnecteur& s)
{
    if (p.get_but() != TX_PROFILE)
        return p.couvreConnecteur(s.connecteur);
    return p.get_idConnecteur() == s.connecteur && s.transaction &&
           p.get_idTransaction() == s.transaction;
}

using Limite = std::optional<uint32_t>;

// The limit of the profile of that purpose in force at t (0 holds the charge), none when none.
Limite limiteBut(const StockProfilsCharge::Ligne& ligne, const SituationConnecteur& s, Instant t)
{
    // The line is read from its end, so later entries take precedence. A profile that imposes
    // nothing at `t` (not valid, or no period in force) is skipped, so an earlier one can still
    // decide.
    for (auto it = ligne.rbegin(); it != ligne.rend(); ++it) {
        const StockProfilsCharge::Profil& p = *it;
        if (p == nullptr || !concerne(*p, s))
            continue;
        if (const Limite l = p->limiteActuelle(t, s.secondesCharge, s.phases))
            return l;
    }
    return std::nullopt;
}

// The smallest of the limits given, none when none is.
Limite plusPetite(std::initializer_list<Limite> limites)
{
    // Empty limits are ignored and 0 counts as a limit: {none, 5000, 3000} gives 3000, {0, 5000}
    // gives 0 and {none, none} gives none.
    Limite resultat;
    for (const Limite& l : limites)
        if (l && (!resultat || *l < *resultat))
            resultat = l;
    return resultat;
}

struct Lignes {
    StockProfilsCharge::Ligne max, defaut, tx;
    explicit Lignes(const StockProfilsCharge& stock)
        : max(stock.get_ligne(CHARGE_POINT_MAX)), defaut(stock.get_ligne(TX_DEFAULT)),
          tx(stock.get_ligne(TX_PROFILE))
    {
    }
    Limite limiteProfils(const SituationConnecteur& s, Instant t) const
    {
        // The TxDefault line is consulted only when no TxProfile imposes a limit.
        Limite charge = limiteBut(tx, s, t);
        if (!charge)
            charge = limiteBut(defaut, s, t);
        return plusPetite({limiteBut(max, s, t), charge});
    }
    Limite limite(const SituationConnecteur& s, Instant t) const
    {
        return plusPetite({limiteProfils(s, t),
                           s.pMaxInstallee != 0 ? Limite(s.pMaxInstallee) : std::nullopt});
    }
};

// The first instant after t at which that profile's limit can change.
std::optional<Instant> prochainChangement(const ProfilCharge& p, Instant t,
                                          std::optional<int64_t> secondesCharge)
{
    // Collects the candidates strictly after `t`: the validity bounds, the end of the period in
    // force and, when none is in force, the start of the first period. For example, for a daily
    // profile starting at 1000 with its first period at 0, t = 90000 gives (89000 / 86400 + 1) *
    // 86400 + 1000 + 0 = 173800.
    std::optional<Instant> prochain;
    auto retenir = [&](Instant instant) {
        if (instant > t && (!prochain || instant < *prochain))
            prochain = instant;
    };
    if (p.get_debutValidite())
        retenir(*p.get_debutValidite());
    if (p.get_finValidite())
        retenir(*p.get_finValidite());
    const PlanningCharge& planning = p.get_planning();
    if (const auto v = p.periodeEnVigueur(t, secondesCharge)) {
        if (v->fin)
            retenir(*v->fin);
    } else if (planning.debut && p.get_type() != RELATIF && !planning.periodes.empty()) {
        const int32_t premier = planning.periodes.front().debut;
        if (*planning.debut > t) {
            retenir(*planning.debut + premier);
        } else if (p.get_type() == RECURRENT && p.get_recurrence()) {
            const int64_t r = *p.get_recurrence() == HEBDOMADAIRE ? SEMAINE : JOUR;
            retenir(*planning.debut + ((t - *planning.debut) / r + 1) * r + premier);
        }
    }
    return prochain;
}

}  // namespace

std::optional<uint32_t> limiteConnecteur(const StockProfilsCharge& stock,
                                         const SituationConnecteur& s, Instant t)
{
    return Lignes(stock).limite(s, t);
}

std::optional<uint32_t> limiteProfils(const StockProfilsCharge& stock,
                                      const SituationConnecteur& s, Instant t)
{
    return Lignes(stock).limiteProfils(s, t);
}

uint32_t amperesParPhase(uint32_t watts, uint32_t phases)
{
    // 0 phases counts as 1, so there is no division by zero.
    return watts / (std::max(phases, 1u) * TENSION_PHASE);
}

uint32_t dixiemesAmpereParPhase(uint32_t watts, uint32_t phases)
{
    // Works in 64 bits so that `watts * 10` cannot overflow; adding half the divisor rounds to the
    // nearest tenth.
    const uint64_t diviseur = static_cast<uint64_t>(std::max(phases, 1u)) * TENSION_PHASE;
    return static_cast<uint32_t>((static_cast<uint64_t>(watts) * 10 + diviseur / 2) / diviseur);
}

PlanningComposite planningComposite(const StockProfilsCharge& stock, const SituationConnecteur& s,
                                    Instant t, int32_t duree)
{
    const Lignes lignes(stock);
    std::vector<StockProfilsCharge::Profil> concernes;
    for (const auto* ligne : {&lignes.max, &lignes.defaut, &lignes.tx})
        for (const StockProfilsCharge::Profil& p : *ligne)
            if (p != nullptr && concerne(*p, s))
                concernes.push_back(p);
    std::vector<PeriodeComposite> periodes;
    // A negative `duree` gives an empty span and so no period at all.
    const Instant fin = t + std::max<int32_t>(duree, 0);
    Instant instant = t;
    // `PERIODES_MAX` bounds the loop even when profiles keep announcing changes.
    while (instant < fin && periodes.size() < PERIODES_MAX) {
        SituationConnecteur a = s;
        // The charge time moves forward with the instant, so relative schedules advance over the
        // span.
        if (s.secondesCharge)
            a.secondesCharge = *s.secondesCharge + (instant - t);
        const Limite w = lignes.limite(a, instant);
        // A limit equal to the previous period's is merged into it rather than starting a new
        // period.
        if (periodes.empty() || periodes.back().watts != w)
            periodes.push_back({static_cast<int32_t>(instant - t), w});
        std::optional<Instant> prochain;
        for (const StockProfilsCharge::Profil& p : concernes) {
            const std::optional<Instant> c = prochainChangement(*p, instant, a.secondesCharge);
            if (c && (!prochain || *c < *prochain))
                prochain = c;
        }
        // When no profile announces a change, the last period lasts to the end of the span.
        if (!prochain)
            break;
        instant = *prochain;
    }
    return {std::move(periodes), s.phases};
}

std::vector<int32_t> txProfilsPerimes(const StockProfilsCharge& stock, uint32_t connecteur,
                                      int32_t transaction)
{
    std::vector<int32_t> ids;
    // A TxProfile on the connector that carries no transaction id also differs from `transaction`
    // and is listed.
    for (const StockProfilsCharge::Profil& p : stock.get_ligne(TX_PROFILE))
        if (p != nullptr && p->get_idConnecteur() == connecteur &&
            p->get_idTransaction() != std::optional<int32_t>(transaction))
            ids.push_back(p->get_id());
    return ids;
}
