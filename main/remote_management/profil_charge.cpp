/*
 * Implements charging profiles: `refus` checks incoming data, and `couvreConnecteur` and
 * `estValide` decide where and when a profile applies. `limiteActuelle` chains `estValide`,
 * `periodeEnVigueur` and `PeriodeCharge::watts` to give the watts in force. `periodeEnVigueur`
 * turns an absolute, recurring or relative schedule into the seconds elapsed in it, and finds the
 * period and the instant it ends. `decrire` builds a dotted text table, and `texteDate` and
 * `lireDate` write and read timestamps in the same 24-character form with a numeric offset.
 */
#include "remote_management/profil_charge.h"

#include "common/log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace {

constexpr int64_t JOUR = 86400;
constexpr int64_t SEMAINE = 7 * JOUR;

std::string formater(Instant t, const char* format)
{
    const time_t secondes = static_cast<time_t>(t);
    // The text is in the station's local time, through `localtime_r`.
    struct tm local {};
    localtime_r(&secondes, &local);
    char texte[40];
    std::strftime(texte, sizeof texte, format, &local);
    return texte;
}

// One item of the description: the label filled with dots to 25, the value right-aligned and
// filled with dots to 25, then " | ".
std::string item(const std::string& libelle, const std::string& valeur)
{
    // Counts only the bytes that do not start with bits 10 (UTF-8 continuation bytes), so
    // "Priorité" counts 8 characters, not 9 bytes, and gets 17 dots.
    auto visibles = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80 ? 1 : 0;
        return n;
    };
    const size_t l = visibles(libelle);
    const size_t v = visibles(valeur);
    return libelle + std::string(l < 25 ? 25 - l : 0, '.') + std::string(v < 25 ? 25 - v : 0, '.') +
           valeur + " | ";
}

const char* texteBut(int but)
{
    static const char* const textes[] = {"Charge point max profile", "Tx default profile",
                                         "Tx profile"};
    // Values outside 0 to 2 give an empty text.
    return but >= 0 && but <= 2 ? textes[but] : "";
}

const char* texteType(int type)
{
    static const char* const textes[] = {"Absolute", "Recurring", "Relative"};
    return type >= 0 && type <= 2 ? textes[type] : "";
}

}  // namespace

uint32_t PeriodeCharge::watts(int unite, uint32_t phasesConnecteur) const
{
    if (unite != UNITE_A)
        return limite;
    // For amperes, a period's own phase count that is above 0 can only lower the connector's
    // phases. The value is computed in tenths: 16.5 A is (16 * 10 + 5) * phases * `TENSION_PHASE`
    // / 10, capped at `UINT32_MAX`.
    uint32_t phases = phasesConnecteur;
    if (nombrePhases && *nombrePhases > 0)
        phases = std::min(phases, static_cast<uint32_t>(*nombrePhases));
    const uint64_t w = (static_cast<uint64_t>(limite) * 10 + dixiemes) * phases * TENSION_PHASE / 10;
    return w > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(w);
}

std::string PeriodeCharge::texteLimite() const
{
    return std::to_string(limite) + (dixiemes != 0 ? "." + std::to_string(dixiemes) : "");
}

// Accepts an optional '+', digits, then an optional '.' with digits; only the first decimal digit
// is kept, so "16.57" gives 16 and 5. ".5" and "16." are accepted, a '-' or a trailing character
// is refused, and the fields are untouched on failure.
bool PeriodeCharge::lireLimite(const char* texte)
{
    if (texte == nullptr)
        return false;
    const char* c = texte;
    if (*c == '+')
        ++c;
    uint64_t entier = 0;
    uint32_t dixieme = 0;
    bool chiffre = false;
    for (; *c >= '0' && *c <= '9'; ++c, chiffre = true)
        entier = std::min<uint64_t>(entier * 10 + static_cast<uint64_t>(*c - '0'), UINT32_MAX);
    if (*c == '.') {
        ++c;
        if (*c >= '0' && *c <= '9')
            dixieme = static_cast<uint32_t>(*c - '0');
        for (; *c >= '0' && *c <= '9'; ++c)
            chiffre = true;
    }
    if (!chiffre || *c != '\0')
        return false;
    limite = static_cast<uint32_t>(entier);
    dixiemes = entier == UINT32_MAX ? 0 : dixieme;
    return true;
}

// The checks run in this order and the first that fails gives the reason; an empty string means
// accepted.
std::string ProfilCharge::refus(const DonneesProfil& d)
{
    if (d.priorite < 0 || d.priorite > PRIORITE_MAX)
        return "stackLevel hors de 0 à 10";
    if (d.but < CHARGE_POINT_MAX || d.but > TX_PROFILE)
        return "purpose inconnu";
    if (d.type < ABSOLU || d.type > RELATIF)
        return "kind inconnu";
    if (d.planning.periodes.empty())
        return "planning sans période";
    if (d.type == RECURRENT && !d.recurrence)
        return "recurrencyKind manquant";
    return {};
}

ProfilCharge::ProfilCharge(DonneesProfil donnees) : d(std::move(donnees))
{
    // Only a TxProfile keeps a transaction id, so the transaction comparisons elsewhere see none
    // for other purposes.
    if (d.but != TX_PROFILE)
        d.idTransaction.reset();
}

bool ProfilCharge::couvreConnecteur(uint32_t connecteur) const
{
    // An id ending in 0 covers every connector of the same tens: 20 covers 20, 21 and 22, while 21
    // covers only 21.
    return d.idConnecteur == connecteur ||
           (d.idConnecteur % 10 == 0 && d.idConnecteur / 10 == connecteur / 10);
}

bool ProfilCharge::estValide(Instant t) const
{
    // The validity window is half-open: the start is included and the end excluded.
    return (!d.debutValidite || *d.debutValidite <= t) && (!d.finValidite || t < *d.finValidite);
}

std::optional<ProfilCharge::EnVigueur> ProfilCharge::periodeEnVigueur(
    Instant t, std::optional<int64_t> secondesCharge) const
{
    const PlanningCharge& p = d.planning;
    // Seconds since the start of the schedule, and the instant it started.
    int64_t ecoule = 0;
    if (d.type == ABSOLU) {
        if (!p.debut || t < *p.debut)
            return std::nullopt;
        ecoule = t - *p.debut;
    } else if (d.type == RECURRENT) {
        if (!p.debut || !d.recurrence || t < *p.debut)
            return std::nullopt;
        // A recurring schedule restarts each day or week. For example, daily from 0 with t = 90000
        // gives 3600 elapsed, and the schedule began at 86400.
        ecoule = (t - *p.debut) % (*d.recurrence == HEBDOMADAIRE ? SEMAINE : JOUR);
    } else {
        // A relative schedule needs a running charge; a negative charge time gives nothing.
        if (!secondesCharge || *secondesCharge < 0)
            return std::nullopt;
        ecoule = *secondesCharge;
    }
    if (p.duree && ecoule >= *p.duree)
        return std::nullopt;
    const Instant debutPlanning = t - ecoule;
    const PeriodeCharge* enVigueur = nullptr;
    std::optional<Instant> fin;
    if (p.duree)
        fin = debutPlanning + *p.duree;
    if (d.type == RECURRENT) {
        const Instant finRecurrence =
            debutPlanning + (*d.recurrence == HEBDOMADAIRE ? SEMAINE : JOUR);
        fin = fin ? std::min(*fin, finRecurrence) : finRecurrence;
    }
    // Periods are taken in their stored order: the last one started by `ecoule` is in force, and
    // the first one after it ends it. If the first period starts later, nothing is in force.
    for (const PeriodeCharge& periode : p.periodes) {
        if (periode.debut <= ecoule) {
            enVigueur = &periode;
        } else if (enVigueur != nullptr) {
            const Instant finPeriode = debutPlanning + periode.debut;
            fin = fin ? std::min(*fin, finPeriode) : finPeriode;
            break;
        }
    }
    if (enVigueur == nullptr)
        return std::nullopt;
    return EnVigueur{enVigueur, fin};
}

std::optional<uint32_t> ProfilCharge::limiteActuelle(Instant t,
                                                     std::optional<int64_t> secondesCharge,
                                                     uint32_t phasesConnecteur) const
{
    if (!estValide(t))
        return std::nullopt;
    const std::optional<EnVigueur> v = periodeEnVigueur(t, secondesCharge);
    if (!v)
        return std::nullopt;
    return v->periode->watts(d.planning.unite, phasesConnecteur);
}

std::string ProfilCharge::decrire() const
{
    // Both dates are written without the offset.
    const auto date = [](Instant t) { return formater(t, "%Y-%m-%dT%H:%M:%S"); };
    std::string s = item("ID connecteur", std::to_string(d.idConnecteur)) + "\n";
    s += item("ID", std::to_string(d.id)) + item("Priorité", std::to_string(d.priorite)) + "\n";
    s += item("But", texteBut(d.but)) + item("Type", texteType(d.type)) + "\n";
    if (d.recurrence)
        s += item("Récurrence", *d.recurrence == HEBDOMADAIRE ? "Weekly" : "Daily") + "\n";
    if (d.debutValidite)
        s += item("Début de validité:", date(*d.debutValidite));
    if (d.finValidite)
        s += item("Fin de validité", date(*d.finValidite)) + "\n";
    if (d.idTransaction)
        s += item("ID de transaction", std::to_string(*d.idTransaction)) + "\n";
    const PlanningCharge& p = d.planning;
    s += item("Unité", p.unite == UNITE_W ? "W" : p.unite == UNITE_A ? "A" : "") + "\n";
    if (p.debut)
        s += item("Début", date(*p.debut)) + "\n";
    if (p.duree)
        s += item("Durée", std::to_string(*p.duree)) + "\n";
    if (p.tauxMinimum)
        s += item("Taux minimum de charge", texteAffichable(*p.tauxMinimum)) + "\n";
    for (const PeriodeCharge& periode : p.periodes) {
        s += item("Début", std::to_string(periode.debut)) +
             item("Puissance max", periode.texteLimite()) + "\n";
        if (periode.nombrePhases)
            s += item("Nombre de phases", std::to_string(*periode.nombrePhases)) + "\n";
    }
    return s;
}

std::string texteDate(Instant t)
{
    return formater(t, "%Y-%m-%dT%H:%M:%S%z");
}

std::optional<Instant> lireDate(const std::string& texte)
{
    int an, mois, jour, heure, minute, seconde, lus = 0;
    char signe = 0;
    int decalage = 0;
    // Requires exactly "YYYY-MM-DDTHH:MM:SS" followed by a sign and four offset digits (24
    // characters, the form `texteDate` writes); %n must reach the end, so "Z" or "+02:00" are
    // refused. A leap second 60 is let through.
    if (std::sscanf(texte.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%4d%n", &an, &mois, &jour, &heure,
                    &minute, &seconde, &signe, &decalage, &lus) != 8 ||
        static_cast<size_t>(lus) != texte.size() || (signe != '+' && signe != '-') ||
        texte.size() != 24 || mois < 1 || mois > 12 || jour < 1 || jour > 31 || heure > 23 ||
        minute > 59 || seconde > 60 || decalage % 100 > 59)
        return std::nullopt;
    struct tm champs {};
    champs.tm_year = an - 1900;
    champs.tm_mon = mois - 1;
    champs.tm_mday = jour;
    champs.tm_hour = heure;
    champs.tm_min = minute;
    champs.tm_sec = seconde;
    // The sign is read by %c, so the digits are positive: +0130 gives 5400 seconds, subtracted
    // from the UTC reading of the fields by `timegm`, while -0500 adds 18000.
    const int64_t offset = (decalage / 100 * 3600 + decalage % 100 * 60) * (signe == '-' ? -1 : 1);
    return static_cast<Instant>(timegm(&champs)) - offset;
}
