#pragma once
// The charging profiles that the station holds, at most one per purpose and stack level and
// never two with the same id, kept in /home/root/profiles.xml so that they survive a restart.
//
// The table is read by the main loop and changed by the threads that serve the central system:
// it is guarded by a mutex with shared ownership, and its profiles are shared, so a reader keeps
// the profiles it copied even when they are replaced meanwhile. After each change the file is
// written again from the table, atomically, so file and table never differ. At start-up an
// element that cannot be held is logged and left out, and the file is written again from the
// profiles accepted; a file that is not XML is moved aside by the parser base.

#include "Configuration/parseurxml.h"
#include "remote_management/profil_charge.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class StockProfilsCharge;

// Reads and writes the profile file for its store: root "PROFILES", one "profile" element per
// profile, the newest first.
class ParseurXML_SmartCharging : public ParseurXML {
public:
    ParseurXML_SmartCharging(const std::string& chemin, StockProfilsCharge& stock);
    // The profiles of the file go to the store (without writing); 1 when an element was
    // refused or the root is missing, else 0.
    int lireDocument(tinyxml2::XMLDocument& document) override;
    // The store's profiles, the newest first.
    int ecrireDocument(tinyxml2::XMLDocument& document) override;

private:
    // The profile's values read from an element; none (and a log line) when it cannot be held.
    std::optional<DonneesProfil> lireProfil(const tinyxml2::XMLElement* element, int rang) const;
    StockProfilsCharge& stock;
};

class StockProfilsCharge {
public:
    using Profil = std::shared_ptr<const ProfilCharge>;
    // One row of the table: one slot per stack level, empty ones included.
    using Ligne = std::array<Profil, ProfilCharge::PRIORITE_MAX + 1>;

    // Loads the file (a path of the station root); rewrites it when anything was left out.
    explicit StockProfilsCharge(const std::string& chemin = "/home/root/profiles.xml");
    StockProfilsCharge(const StockProfilsCharge&) = delete;
    StockProfilsCharge& operator=(const StockProfilsCharge&) = delete;

    // Adds a profile that ProfilCharge::refus accepts: the profile with its id and the one in
    // its slot go; with enregistrer, the file is written again. 0 when added, -1 when refused.
    int ajouter(Profil profil, bool enregistrer);
    // Clears the profiles that match every criterion given: the id alone when it is given;
    // else the purpose, the stack level and the connector (a charge point's own number selects
    // its connectors too). 0 when a profile was removed, -1 otherwise (also without criterion).
    int supprimer(std::optional<int32_t> id, std::optional<uint32_t> connecteur,
                  std::optional<int32_t> priorite, std::optional<int> but);

    // A copy of the row of that purpose.
    Ligne get_ligne(int but) const;
    // Every profile, the newest first.
    std::vector<Profil> get_profils() const;
    std::string get_nom() const { return nom; }

private:
    // Writes the file from the table; only one writer at a time, so the last one written holds
    // the last change.
    void enregistrer();
    void log(int niveau, const std::string& texte) const;

    const std::string nom = "PROFIL";
    mutable std::shared_mutex mutex;
    std::array<Ligne, 3> table;
    // Order of addition of each slot's profile, for the file's order.
    std::array<std::array<uint64_t, ProfilCharge::PRIORITE_MAX + 1>, 3> ordres{};
    uint64_t dernierOrdre = 0;
    std::mutex mutexFichier;
    std::unique_ptr<ParseurXML_SmartCharging> parseur;
};
