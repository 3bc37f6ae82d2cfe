// Cost of the saved-request file (/home/root/ocpp_save.xml) and its journal under a temporary
// station root, with 10, 100, 1,000 and 10,000 requests saved for one charge point: adding one,
// taking the oldest back (as the pump does once a pass), writing its counters back, and removing
// it once sent; each change is on disk (a synchronised journal record, or the whole file written
// atomically once the journal outgrows it) before the operation returns. Then the drain: the
// oldest taken and removed until the store is empty, as the pump sends them, timed whole, with
// the bytes written per request sent (journal records and whole-file writes); each drain is run
// five times, the sizes in turn, and the fastest kept, as the disk synchronisations of the other
// programs on the machine lengthen some runs. The summary checks one operation with 1,000 saved against 10 ms, and the
// drain of 10,000 against ten times the drain of 1,000. Exits with 2 when a limit is passed.

#include "bancs_sans_journal.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace {

const int TAILLES[] = {10, 100, 1000, 10000};
constexpr double LIMITE_OPERATION_MS = 10.0;
constexpr double LIMITE_VIDANGE = 10.0;
constexpr int ESSAIS_VIDANGE = 5;

std::string racine;

std::string chemin(int n)
{
    return racine + "/ocpp_save-" + std::to_string(n) + ".xml";
}

std::unique_ptr<MessageOCPP> requete(int i)
{
    return std::make_unique<MessageOCPP_StopTransaction>(
        "BORNE-A", "http://cs.example/ocpp", nullptr, nullptr, 1000 + i, 1750000000 + i, 12345,
        "BADGE-" + std::to_string(i), 2, 3, false);
}

// A file of n saved requests, written once through the store.
void preparer(int n)
{
    std::filesystem::remove(chemin(n));
    ParseurXML_OCPP store(chemin(n));
    for (int i = 0; i < n; ++i)
        store.ajouter(*requete(i));
}

long taille(const std::string& fichier)
{
    struct stat etat {};
    return ::stat(fichier.c_str(), &etat) == 0 ? static_cast<long>(etat.st_size) : 0;
}

// The bytes the store wrote since the sizes last seen: a journal that grew took a record; one
// that shrank was emptied after the file was written whole.
long ecrits(const std::string& fichier, long& tailleJournal)
{
    const long journal = taille(fichier + ".journal");
    const long octets = journal > tailleJournal ? journal - tailleJournal : taille(fichier) + journal;
    tailleJournal = journal;
    return octets;
}

void Ajout(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ParseurXML_OCPP store(chemin(n));
    const std::unique_ptr<MessageOCPP> nouvelle = requete(n);
    for (auto _ : state) {
        store.ajouter(*nouvelle);
        state.PauseTiming();
        store.supprimer(*nouvelle);
        state.ResumeTiming();
    }
}

void Reprise(benchmark::State& state)
{
    ParseurXML_OCPP store(chemin(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.charger_message("BORNE-A"));
}

void MiseAJour(benchmark::State& state)
{
    ParseurXML_OCPP store(chemin(static_cast<int>(state.range(0))));
    const std::unique_ptr<MessageOCPP> premiere = store.charger_message("BORNE-A");
    for (auto _ : state)
        store.mettre_a_jour(*premiere);
}

void Suppression(benchmark::State& state)
{
    ParseurXML_OCPP store(chemin(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<MessageOCPP> premiere = store.charger_message("BORNE-A");
        state.ResumeTiming();
        store.supprimer(*premiere);
        state.PauseTiming();
        store.ajouter(*premiere);  // back at the end: the file keeps its size
        state.ResumeTiming();
    }
}

BENCHMARK(Ajout)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Reprise)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(MiseAJour)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Suppression)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct Vidange {
    int envoyees = 0;
    double secondes = 0;
    double octetsParEnvoi = 0;
};

// Takes and removes the oldest request, as the pump does once each is answered, until the store
// is empty; the store has loaded the file already, as the pump's store has.
Vidange vider(int n)
{
    preparer(n);
    ParseurXML_OCPP store(chemin(n));
    benchmark::DoNotOptimize(store.charger_message("BORNE-A"));
    long tailleJournal = taille(chemin(n) + ".journal");
    Vidange v;
    double octets = 0;
    const auto debut = std::chrono::steady_clock::now();
    while (const std::unique_ptr<MessageOCPP> m = store.charger_message("BORNE-A")) {
        store.supprimer(*m);
        octets += static_cast<double>(ecrits(chemin(n), tailleJournal));
        ++v.envoyees;
    }
    v.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    v.octetsParEnvoi = v.envoyees > 0 ? octets / v.envoyees : 0;
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    racine = racineTemporaire("/tmp/bench-ocpp-save-XXXXXX");
    if (racine.empty())
        return 1;
    for (int n : TAILLES)
        preparer(n);

    // The store's log lines go nowhere; the report keeps the real standard output.
    BancsSansJournal bancs(&argc, argv);
    std::map<std::string, double> temps = bancs.lancer();
    std::ostream& rapportFlux = bancs.rapport;

    rapportFlux << std::fixed << std::setprecision(2)
                << "\none operation with 1,000 saved (limit " << LIMITE_OPERATION_MS << " ms):\n";
    bool dansLesLimites = true;
    for (const char* operation : {"Ajout", "Reprise", "MiseAJour", "Suppression"}) {
        const double ms = temps[std::string(operation) + "/1000"];
        dansLesLimites = dansLesLimites && ms <= LIMITE_OPERATION_MS;
        rapportFlux << "  " << std::setw(12) << operation << " " << ms << " ms"
                    << (ms <= LIMITE_OPERATION_MS ? " (within)" : " (OVER)") << "\n";
    }

    rapportFlux << "\ndrain (fastest of " << ESSAIS_VIDANGE
                << " runs), bytes written per request sent:\n";
    // The sizes in turn, round after round, so that each meets the same load of the machine.
    std::map<int, Vidange> vidanges;
    for (int essai = 0; essai < ESSAIS_VIDANGE; ++essai)
        for (int n : TAILLES) {
            const Vidange v = vider(n);
            if (essai == 0 || v.secondes < vidanges[n].secondes)
                vidanges[n] = v;
        }
    for (const auto& [n, v] : vidanges)
        rapportFlux << "  " << std::setw(6) << n << " saved: " << v.envoyees << " sent in "
                    << v.secondes << " s, " << std::setprecision(0) << v.octetsParEnvoi
                    << " bytes written per request sent" << std::setprecision(2) << "\n";
    const double ratio = vidanges[10000].secondes / vidanges[1000].secondes;
    dansLesLimites = dansLesLimites && ratio <= LIMITE_VIDANGE;
    rapportFlux << "  drain of 10,000 against drain of 1,000: " << ratio << "x (limit "
                << LIMITE_VIDANGE << "x)" << (ratio <= LIMITE_VIDANGE ? " (within)" : " (OVER)")
                << "\n";

    std::error_code ignore;
    std::filesystem::remove_all(racine, ignore);
    return dansLesLimites ? 0 : 2;
}
