#pragma once
// The station's local users lists, kept in one XML file (/home/root/users.xml): one
// administrator list for the whole station (charge-point id 0) and, for every charge point, a
// white list (identifiers granted, with an optional group identifier and end of validity: the
// local authorisation list and cache) and a black list (identifiers refused).
//
// The file is the only state: every operation reads it whole under the store's mutex, works
// on it and, when it changed something, writes it whole (atomically) and flushes the file
// systems. A file that cannot be read is replaced by the default document (the administrator
// list, then a white and a black list per charge point); one that is there but does not parse
// is first moved aside as users.xml.corrupt-<epoch>, so its users can still be recovered.
//
// Dates are written in local time with their offset ("%Y-%m-%dT%H:%M:%S%z") and read back
// with the offset taken into account, so an end of validity means the same instant whatever
// the zone or the season it is read in.

#include "Configuration/parseurxml.h"

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// List types.
constexpr int LISTE_ADMIN = 0;
constexpr int LISTE_BLANCHE = 1;
constexpr int LISTE_NOIRE = 2;

// One user of a list.
struct Utilisateur {
    std::string UID;     // the identifier, compared byte for byte
    std::string GID;     // group identifier (the OCPP parentIdTag); empty: none
    time_t update = 0;   // when the entry was written; 0: none
    time_t term = 0;     // end of validity; 0: none

    // The term is set and the current second (station clock) is at or past it.
    bool estExpire() const;
};

// The date text of the file: local time with its offset.
std::string formaterDateUtilisateur(time_t date);
// Reads a date text of the file, offset included; without offset it is local time. Empty
// when the text is not a date.
std::optional<time_t> lireDateUtilisateur(const std::string& texte);

class ParseurXML_Users : public ParseurXML {
public:
    explicit ParseurXML_Users(const std::string& chemin);

    std::string get_nom() const override;

    // The lines of one operation, printed as one console message.
    class Journal;

    // The "list" element of that type and charge point in the document (never null); loads
    // the file into it first. Runs inside an operation, under its lock.
    tinyxml2::XMLElement* RecupBaliseList(tinyxml2::XMLDocument& document, int type, int pdc,
                                          bool reset, Journal& journal);
    // Replaces the document by the default one and writes it; true when written.
    bool regenerer(tinyxml2::XMLDocument& document, Journal& journal);

    bool inscrire(const Utilisateur& utilisateur, int type, int pdc);
    bool supprimer(const Utilisateur& utilisateur, int type, int pdc, bool verrouDejaPris);
    // Fills the record's term from the white list. code: 0 validated, 1 absent or unknown
    // list, 2 expired (the expired entry is erased).
    bool valider(Utilisateur& utilisateur, int type, int* code, int pdc);
    int lireVersion(int type, int pdc);
    bool affecterVersion(int type, int version, int pdc);
    std::string lireGID(const Utilisateur& utilisateur, int type, int pdc);
    // Empties the list (version 0); false when the file could not be written.
    bool effacer(int type, int pdc);
    // Replaces the list whole, version included, in one write; false when the file could not
    // be written (the old list then stays).
    bool remplacer(int type, int pdc, int version, const std::vector<Utilisateur>& utilisateurs);
    // The charge point's lists refuse the identifier (black-listed, or expired in the white
    // list); the file is read only, nothing is erased.
    bool estRefuse(const Utilisateur& utilisateur, int pdc);

private:
    bool sauver(const tinyxml2::XMLDocument& document, const std::string& prefixe,
                Journal& journal);
    bool supprimerVerrouille(const Utilisateur& utilisateur, int type, int pdc);
    bool remplacerVerrouille(int type, int pdc, int version,
                             const std::vector<Utilisateur>& utilisateurs, Journal& journal);

    const std::string tag = "USERS";
    std::mutex mutex;
};

// The users lists of the station, on one file.
class ListeUtilisateurs {
public:
    explicit ListeUtilisateurs(const std::string& chemin);
    ~ListeUtilisateurs();
    ListeUtilisateurs(const ListeUtilisateurs&) = delete;
    ListeUtilisateurs& operator=(const ListeUtilisateurs&) = delete;

    ParseurXML_Users* get_parseur() const { return parseur.get(); }

private:
    std::unique_ptr<ParseurXML_Users> parseur;
};

// "Admin", "White", "Black"; empty for any other type (an unrecognised list).
std::string nom_type_liste_utilisateurs(int type);
bool liste_utilisateurs_existe(ListeUtilisateurs& liste, int type);
int liste_utilisateurs_lire_version(ListeUtilisateurs& liste, int type, int pdc);
bool liste_utilisateurs_ecrire_version(ListeUtilisateurs& liste, int type, int pdc, int version);
bool liste_utilisateurs_effacer(ListeUtilisateurs& liste, int type, int pdc);

// Writes the user (update stamp now; term: end of validity, none when absent).
bool liste_utilisateurs_inscrire(ListeUtilisateurs& liste, int type, const std::string& id,
                                 const std::string& gid, std::optional<time_t> term, int pdc);
bool liste_utilisateurs_remplacer(ListeUtilisateurs& liste, int type, int pdc, int version,
                                  const std::vector<Utilisateur>& utilisateurs);
bool liste_utilisateurs_supprimer(ListeUtilisateurs& liste, int type, const std::string& id,
                                  int pdc);
// The station's own service identifiers: never cached in the white list.
bool est_identifiant_special(const std::string& id);
// The white list after the central system's answer about id on charge point pdc (-1: none): a
// refusal removes it; an acceptance caches it (gid, term) unless it is a one-time code ("c/..."),
// a special identifier, or the cache is disabled. Each step is told to ligne (the text that
// follows the identifier in the caller's line).
void liste_utilisateurs_tenir_blanche(ListeUtilisateurs* liste, int pdc, const std::string& id,
                                      bool accepte, const std::string& gid,
                                      std::optional<time_t> term, bool cacheActive,
                                      const std::function<void(const std::string&)>& ligne);
bool liste_utilisateurs_valider(ListeUtilisateurs& liste, int type, const std::string& id, int pdc,
                                int* code = nullptr);
std::string liste_utilisateurs_lire_GID(ListeUtilisateurs& liste, int type, const std::string& id,
                                        int pdc);
// The given version is at least the stored one.
bool liste_utilisateurs_version_plus_recente(ListeUtilisateurs& liste, int version, int type,
                                             int pdc);
bool liste_utilisateurs_refuse(ListeUtilisateurs& liste, const std::string& id, int pdc);
