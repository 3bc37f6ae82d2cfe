#pragma once
// The recording stand-in of a machine command (tools/stub_commande), installed as
// <root>/sbin/<name> (or any path of the station): it appends its arguments as one line to
// <path>.log, prints <path>.sortie<first argument> or else <path>.sortie when that file exists,
// waits <path>.pause seconds first when that file exists, then as long as <path>.bloque exists
// (a command so held creates <path>.fini once let go), and ends with status 0. Targets that use
// it link commande_essai.
#include "racine_station.h"

#include <filesystem>
#include <string>

// Put in place whole, by a rename over what stands there: the station may be running the command
// at that path (a file being run cannot be opened for writing), or start it meanwhile (a file
// still being written cannot be run).
inline void installerStandIn(const RacineStation& racine, const std::string& cheminStation)
{
    const std::filesystem::path chemin = racine.chemin(cheminStation);
    std::filesystem::create_directories(chemin.parent_path());
    const std::filesystem::path provisoire = chemin.string() + ".installation";
    std::filesystem::copy_file(STUB_COMMANDE, provisoire,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(provisoire, chemin);
}

inline void installerCommandeEssai(const RacineStation& racine, const std::string& nom)
{
    installerStandIn(racine, "/sbin/" + nom);
}

// The argument lines the command was run with, in order.
inline std::string appelsCommandeEssai(const RacineStation& racine, const std::string& nom)
{
    return racine.lire("/sbin/" + nom + ".log");
}
