#pragma once
// The recording stand-in of a machine command (tools/stub_commande), installed as
// <root>/sbin/<name>: it appends its arguments as one line to <root>/sbin/<name>.log, prints
// <root>/sbin/<name>.sortie when that file exists, and ends with status 0. Targets that use it
// define STUB_COMMANDE and depend on stub_commande.
#include "racine_station.h"

#include <filesystem>
#include <string>

inline void installerCommandeEssai(const RacineStation& racine, const std::string& nom)
{
    std::filesystem::create_directories(racine.chemin("/sbin"));
    std::filesystem::copy_file(STUB_COMMANDE, racine.chemin("/sbin/" + nom),
                               std::filesystem::copy_options::overwrite_existing);
}

// The argument lines the command was run with, in order.
inline std::string appelsCommandeEssai(const RacineStation& racine, const std::string& nom)
{
    return racine.lire("/sbin/" + nom + ".log");
}
