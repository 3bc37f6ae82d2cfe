#include "Configuration/verrou_fichiers.h"

#include <map>

std::mutex& verrouPourFichier(const std::string& chemin)
{
    static std::mutex garde;
    // std::map keeps its nodes in place, so a returned mutex stays valid for the whole run.
    static std::map<std::string, std::mutex> verrous;
    std::lock_guard<std::mutex> verrou(garde);
    return verrous[chemin];
}
