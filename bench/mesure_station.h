#pragma once
// What the benchmarks of the composed station controller measure over a window of its main
// loop: the CPU share of one core of the whole process, the wake-ups (voluntary context
// switches) of each thread, and the resident memory.

#include "secondes_cpu.h"
#include "station_integree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>


// Voluntary context switches of each thread of this process, with the thread's name.
inline std::map<std::string, long> reveilsParFil()
{
    std::map<std::string, long> reveils;
    for (const auto& tache : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(tache.path() / "status");
        std::string ligne, nom;
        long n = 0;
        while (std::getline(status, ligne)) {
            if (ligne.rfind("Name:", 0) == 0)
                nom = ligne.substr(ligne.find_first_not_of(" \t", 5));
            else if (ligne.rfind("voluntary_ctxt_switches:", 0) == 0)
                n = std::atol(ligne.c_str() + 24);
        }
        reveils[nom + " (" + tache.path().filename().string() + ")"] = n;
    }
    return reveils;
}

struct Mesure {
    double cpu = 0;      // % of one core
    double reveils = 0;  // per second
    std::vector<std::pair<double, std::string>> parFil;
};

// The main loop for that long; the CPU share of one core it took with every worker, and the
// wake-ups of every thread.
inline Mesure mesurer(StationIntegree& station, int secondes)
{
    const auto avant = reveilsParFil();
    const double debut = secondesCPU();
    station.tourner([] { return false; }, std::chrono::seconds(secondes));
    Mesure m;
    m.cpu = 100.0 * (secondesCPU() - debut) / secondes;
    for (const auto& [fil, n] : reveilsParFil()) {
        const auto a = avant.find(fil);
        const double parSeconde =
            static_cast<double>(n - (a == avant.end() ? 0 : a->second)) / secondes;
        m.reveils += parSeconde;
        m.parFil.emplace_back(parSeconde, fil);
    }
    std::sort(m.parFil.rbegin(), m.parFil.rend());
    return m;
}

inline void afficher(const char* quand, const Mesure& m)
{
    std::printf("  %s: CPU %5.2f %% of one core (reference 1 %%), %6.1f wake-ups/s (reference 100)\n",
                quand, m.cpu, m.reveils);
    for (std::size_t i = 0; i < m.parFil.size() && i < 6 && m.parFil[i].first >= 0.5; ++i)
        std::printf("      %6.1f/s  %s\n", m.parFil[i].first, m.parFil[i].second.c_str());
}

