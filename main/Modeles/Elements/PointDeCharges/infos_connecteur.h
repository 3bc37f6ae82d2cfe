#pragma once
// Records a connector owns besides its cables: what the screens show of it (socket icons), its
// power figures, its charging limit and the board that serves it. Each is named after its
// connector, the tag of its log lines. They are written by the build, the lane update, the
// screens and the central-system handling and read from other threads, hence the atomics and
// the mutexes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum IconePrise : int {
    ICONE_UNDEFINED = 0,
    ICONE_DC_CHADEMO = 1,
    ICONE_AC_TYPE2 = 2,
    ICONE_AC_TYPE3 = 3,
    ICONE_AC_EF = 4,
    ICONE_DC_COMBO = 5,
    ICONE_AC_TYPE1 = 6,
};

class InfosEcranConnecteur {
public:
    explicit InfosEcranConnecteur(const std::string& nom);

    void set_affiche(bool affiche);
    bool estAffiche() const { return affiche; }

    // Icon numbers count from 1; the next free number appends an icon.
    void set_icone(int code, unsigned numero);
    // The code at that number; 0 for number 0 or past the last icon.
    int get_icone(unsigned numero) const;
    unsigned get_nombreIcones() const;
    std::string texteIcone(unsigned numero) const;

private:
    const std::string nom;
    mutable std::mutex mutex;
    std::vector<int> icones;
    std::atomic<bool> affiche{true};
};

class InfosPuissance {
public:
    explicit InfosPuissance(const std::string& nom);

    // Watts; 0 means no wish.
    void set_puissanceMaxSouhaitee(unsigned watts);
    unsigned get_puissanceMaxSouhaitee() const { return puissanceMaxSouhaitee; }
    // Capped by the desired maximum; a value of 0 never clears the stored maximum.
    void set_puissanceMax(unsigned watts);
    unsigned get_puissanceMax() const { return puissanceMax; }

private:
    const std::string nom;
    std::atomic<unsigned> puissanceMaxSouhaitee{0};
    std::atomic<unsigned> puissanceMax{0};
};

class LimitesEnergie {
public:
    LimitesEnergie(unsigned numeroConnecteur, int valeurInitiale, unsigned limite);

    unsigned get_numeroConnecteur() const { return numeroConnecteur; }
    // Watts; written by smart charging and the charge-point set-up file.
    unsigned get_limite() const { return limite; }
    // The set-up file's pMax, which applies when no charging profile limits the connector.
    unsigned get_limiteInstallee() const { return limiteInstallee; }
    // Watts that the charging profiles in force allow (0: they hold the charge), none when no
    // profile limits the connector; the charge sequences cap the AC board's current and the
    // power unit's power with it.
    std::optional<unsigned> get_limiteProfils() const;
    void set_limiteProfils(std::optional<unsigned> watts);

    friend void set_limite_connecteur(LimitesEnergie& limites, unsigned watts);
// The set-up pMax: kept as such and made the current limit.
void set_limite_installee(LimitesEnergie& limites, unsigned watts);
    friend void set_limite_installee(LimitesEnergie& limites, unsigned watts);

private:
    const unsigned numeroConnecteur;
    // Carried, never read.
    const int valeurInitiale;
    std::atomic<unsigned> limite;
    std::atomic<unsigned> limiteInstallee{0};
    std::atomic<int64_t> limiteProfils{-1};  // -1: none
};

// Stores the power limit of a connector's charging-limit record, without a check.
void set_limite_connecteur(LimitesEnergie& limites, unsigned watts);

// Which board ("ac0", "dc0") and which data group (row of its register tables) serve the
// connector; empty when none.
class CarteLiee {
public:
    explicit CarteLiee(const std::string& tag);

    void set_uuid(const std::string& uuid);
    std::string get_uuid() const;
    void set_datagroup(unsigned groupe);
    unsigned get_datagroup() const { return datagroup; }
    bool estVide() const;

private:
    const std::string tag;
    mutable std::mutex mutex;
    std::string uuid;
    std::atomic<unsigned> datagroup{0};
};
