#pragma once
// One charging profile of smart charging: its schedule and periods, the rule by which it covers
// a connector, its validity, the limit it imposes at a given time, and its description.
//
// Times are seconds since 1970 in 64 bits. A profile is valid while validFrom <= t < validTo
// (each bound when given), evaluated at each use, so a profile starts and expires on time.
// Connector numbers are absolute: a profile held on a charge point's own number (a multiple of
// ten) covers that charge point and its connectors. Profiles never change once built, so a
// reader may keep one while the store replaces it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Instant = int64_t;

enum ButProfil { CHARGE_POINT_MAX = 0, TX_DEFAULT = 1, TX_PROFILE = 2 };
enum TypeProfil { ABSOLU = 0, RECURRENT = 1, RELATIF = 2 };
enum UniteProfil { UNITE_W = 0, UNITE_A = 1 };
enum Recurrence { QUOTIDIENNE = 0, HEBDOMADAIRE = 1 };

// Volts of one phase, for a limit in amperes.
constexpr uint32_t TENSION_PHASE = 230;

struct PeriodeCharge {
    int32_t debut = 0;   // seconds from the start of the schedule
    uint32_t limite = 0;  // in the schedule's unit, its whole part; 0 holds the charge
    std::optional<int32_t> nombrePhases;
    uint32_t dixiemes = 0;  // the limit's tenth (0 to 9), the finest step a limit is given in

    // The limit in watts, rounded down, for a schedule of that unit on a connector drawing from
    // that many phases: a limit in amperes is per phase, on the connector's phases (fewer when
    // the period names fewer).
    uint32_t watts(int unite, uint32_t phasesConnecteur) const;
    // The limit as the profile file and the log write it: "16", "6.5".
    std::string texteLimite() const;
    // Reads a decimal limit ("16", "6.5", "+.5"), figures past the tenth dropped; false, the
    // period unchanged, for a text that is not a decimal number of zero or more.
    bool lireLimite(const char* texte);
};

struct PlanningCharge {
    int unite = UNITE_W;
    std::vector<PeriodeCharge> periodes;
    std::optional<int32_t> duree;
    std::optional<Instant> debut;
    std::optional<std::string> tauxMinimum;
};

// What a profile is built from (a request, or an element of the profile file).
struct DonneesProfil {
    int32_t id = 0;
    int32_t priorite = 0;  // stack level, 0 to 10
    int but = CHARGE_POINT_MAX;
    int type = ABSOLU;
    uint32_t idConnecteur = 0;
    PlanningCharge planning;
    std::optional<int32_t> idTransaction;
    std::optional<Instant> debutValidite;
    std::optional<Instant> finValidite;
    std::optional<int> recurrence;
};

class ProfilCharge {
public:
    static constexpr int32_t PRIORITE_MAX = 10;

    // Why a profile cannot be held, empty when it can: a stack level outside 0 to 10, a purpose
    // outside 0 to 2, a kind outside 0 to 2, a schedule without period, a Recurring profile
    // without its recurrency kind.
    static std::string refus(const DonneesProfil& d);
    // The transaction id is kept for a TxProfile only. Check refus() first.
    explicit ProfilCharge(DonneesProfil d);

    int32_t get_id() const { return d.id; }
    int32_t get_priorite() const { return d.priorite; }
    int get_but() const { return d.but; }
    int get_type() const { return d.type; }
    uint32_t get_idConnecteur() const { return d.idConnecteur; }
    const PlanningCharge& get_planning() const { return d.planning; }
    const std::optional<int32_t>& get_idTransaction() const { return d.idTransaction; }
    const std::optional<Instant>& get_debutValidite() const { return d.debutValidite; }
    const std::optional<Instant>& get_finValidite() const { return d.finValidite; }
    const std::optional<int>& get_recurrence() const { return d.recurrence; }

    bool couvreConnecteur(uint32_t connecteur) const;
    bool estValide(Instant t) const;

    // The period in force at t and the time it ends (none: the schedule's end or never), or
    // none when the schedule imposes nothing at t. secondesCharge: how long the connector's
    // charge has run, for a Relative profile (none: no charge, nothing imposed).
    struct EnVigueur {
        const PeriodeCharge* periode;
        std::optional<Instant> fin;
    };
    std::optional<EnVigueur> periodeEnVigueur(Instant t,
                                              std::optional<int64_t> secondesCharge) const;
    // The limit in watts at t for a connector drawing from that many phases (0: the charge is
    // held), none when the profile imposes none (not valid, outside its schedule).
    std::optional<uint32_t> limiteActuelle(Instant t, std::optional<int64_t> secondesCharge,
                                           uint32_t phasesConnecteur) const;

    // The description written to the log when the profile is added.
    std::string decrire() const;

private:
    DonneesProfil d;
};

// A time as the profile file and the log write it: local time with its offset
// ("2016-05-04T13:00:00+0200"); and back, the offset applied (none for a text of another form).
std::string texteDate(Instant t);
std::optional<Instant> lireDate(const std::string& texte);
