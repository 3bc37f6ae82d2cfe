// Cost of the users lists on files of 100, 1,000 and 10,000 white-listed users under a temporary
// station root: one lookup (the last user, so the whole list is walked) and one insert (written
// atomically and synced), against the reference of one tinyxml2 parse of the same file. A
// lookup may cost at most 1.5 times the parse; the summary prints each ratio against that limit.

#include "bancs_sans_journal.h"
#include "identification/liste_utilisateurs.h"
#include "limite.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr double LIMITE = 1.5;
const int TAILLES[] = {100, 1000, 10000};

std::string racine;

std::string identifiant(int i)
{
    std::ostringstream id;
    id << "04A1" << std::setw(6) << std::setfill('0') << i;
    return id.str();
}

std::string chemin(int utilisateurs)
{
    return racine + "/users-" + std::to_string(utilisateurs) + ".xml";
}

// A users file as the station writes it: the administrator list, then the white and black lists
// of two charge points; the first white list holds the users.
void ecrireFichier(int utilisateurs)
{
    std::ofstream f(chemin(utilisateurs));
    f << "<USERS>\n    <list type=\"admin\" version=\"0\"/>\n"
         "    <list type=\"white\" version=\"4\" pdc=\"10\">\n";
    for (int i = 0; i < utilisateurs; ++i)
        f << "        <user update=\"2024-06-01T14:00:00+0200\" term=\"2030-01-01T00:00:00+0100\" "
             "UID=\"" << identifiant(i) << "\" GID=\"GROUPE-" << i % 17 << "\"/>\n";
    f << "    </list>\n    <list type=\"black\" version=\"0\" pdc=\"10\"/>\n"
         "    <list type=\"white\" version=\"0\" pdc=\"20\"/>\n"
         "    <list type=\"black\" version=\"0\" pdc=\"20\"/>\n</USERS>\n";
}

void Analyse(benchmark::State& state)
{
    const std::string fichier = chemin(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        benchmark::DoNotOptimize(document.LoadFile(fichier.c_str()));
    }
}

void Recherche(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ListeUtilisateurs liste(chemin(n));
    const std::string dernier = identifiant(n - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(liste_utilisateurs_valider(liste, LISTE_BLANCHE, dernier, 10));
}

void Inscription(benchmark::State& state)
{
    ListeUtilisateurs liste(chemin(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            liste_utilisateurs_inscrire(liste, LISTE_BLANCHE, "NOUVEAU", "GRP", std::nullopt, 10));
        state.PauseTiming();
        liste_utilisateurs_supprimer(liste, LISTE_BLANCHE, "NOUVEAU", 10);
        state.ResumeTiming();
    }
}

BENCHMARK(Analyse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Recherche)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Inscription)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Keeps the mean time per iteration of every run, by name.

}  // namespace

int main(int argc, char** argv)
{
    racine = racineTemporaire("/tmp/bench-users-XXXXXX");
    if (racine.empty())
        return 1;
    for (int n : TAILLES)
        ecrireFichier(n);

    // The lists' log lines go nowhere; the report keeps the real standard output.
    BancsSansJournal bancs(&argc, argv);
    std::map<std::string, double> temps = bancs.lancer();
    std::ostream& rapportFlux = bancs.rapport;

    rapportFlux << "\nlookup against one tinyxml2 parse of the same file (limit " << LIMITE
                << "x):\n";
    bool dansLaLimite = true;
    for (int n : TAILLES) {
        const std::string suffixe = "/" + std::to_string(n);
        const double analyse = temps["Analyse" + suffixe];
        const double recherche = temps["Recherche" + suffixe];
        const double inscription = temps["Inscription" + suffixe];
        if (analyse <= 0.0)
            continue;
        const double ratio = recherche / analyse;
        const bool dedans = juger("lookup against one parse, " + std::to_string(n) + " users",
                                  ratio, true, LIMITE, "x");
        dansLaLimite = dansLaLimite && dedans;
        rapportFlux << std::fixed << std::setprecision(1) << "  " << std::setw(6) << n
                    << " users: parse " << analyse << " us, lookup " << recherche
                    << " us, ratio " << std::setprecision(2) << ratio
                    << (dedans ? " (within)" : " (OVER)") << std::setprecision(1)
                    << ", insert " << inscription << " us\n";
    }
    std::error_code ignore;
    std::filesystem::remove_all(racine, ignore);
    return dansLaLimite ? 0 : 2;
}
