#pragma once
// A temporary station root for one test: STATION_ROOT points at it while the object lives, and
// it is removed afterwards. Files are named by their station path ("/home/root/x"). Its name
// holds the process's id, so that a root its process could not remove (killed, stopped by a
// sanitizer) is removed after it (scripts/remove_stale_roots.cmake).

#include "system/station_path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

class RacineStation {
public:
    RacineStation()
    {
        std::string modele = "/tmp/station-root-" + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(modele.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        racine = modele;
        ::setenv("STATION_ROOT", racine.c_str(), 1);
        std::filesystem::create_directories(racine + "/home/root");
    }
    // A root left by an earlier run (a program killed and started again on it): used as it is,
    // and kept afterwards; an empty name makes a temporary root as above.
    explicit RacineStation(const std::string& existante) : RacineStation()
    {
        if (existante.empty())
            return;
        std::error_code ignore;
        std::filesystem::remove_all(racine, ignore);
        racine = existante;
        garder = true;
        ::setenv("STATION_ROOT", racine.c_str(), 1);
    }
    ~RacineStation()
    {
        ::unsetenv("STATION_ROOT");
        std::error_code ignore;
        if (!garder)
            std::filesystem::remove_all(racine, ignore);
    }
    RacineStation(const RacineStation&) = delete;
    RacineStation& operator=(const RacineStation&) = delete;

    const std::string& chemin() const { return racine; }
    std::string chemin(const std::string& cheminStation) const
    {
        return plateforme::stationPath(cheminStation);
    }
    void ecrire(const std::string& cheminStation, const std::string& contenu) const
    {
        const std::filesystem::path p = chemin(cheminStation);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contenu;
    }
    std::string lire(const std::string& cheminStation) const
    {
        std::ifstream f(chemin(cheminStation), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool existe(const std::string& cheminStation) const
    {
        return std::filesystem::exists(chemin(cheminStation));
    }

private:
    std::string racine;
    bool garder = false;
};

inline int compter(const std::string& texte, const std::string& motif)
{
    int n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1))
        ++n;
    return n;
}
