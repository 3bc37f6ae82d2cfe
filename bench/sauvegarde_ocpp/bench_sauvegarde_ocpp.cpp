// Cost of the saved-request file (/home/root/ocpp_save.xml) and its journal under a temporary
// station root, with 10, 100, 1,000 and 10,000 requests saved for one charge point: adding one,
// taking the oldest back (as the pump does once a pass), writing its counters back, and removing
// it once sent; each change is on disk (a synchronised journal record, or the whole file written
// atomically once the journal outgrows it) before the operation returns. Then the drain: the
// oldest taken and removed until the store is empty, as the pump sends them, timed whole, with
// the bytes written per request sent (journal records, the zeros laid down ahead of them, and
// whole-file writes). Each size is drained as many times as makes 10,000 requests sent, so that
// all are timed over the same work and stretch of the machine's load (the disk synchronisations
// of other programs lengthen some), in three rounds, the sizes in turn; the fastest round of each
// is kept. The summary checks one operation with 1,000 saved against 10 ms, and how the drain
// scales: the slope of its time against the number saved, on logarithmic scales, fitted over the
// four sizes (1 for linear work, 2 for quadratic), against 1.25, which leaves the machine's noise
// its room (a ratio of the two largest alone measured 8x to 11.4x for linear work). Exits with 2
// when a limit is passed.

#include "bancs_sans_journal.h"
#include "limite.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
constexpr double LIMITE_PENTE_VIDANGE = 1.25;
constexpr int ESSAIS_VIDANGE = 3;
constexpr int REQUETES_VIDANGE = 10000;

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
    std::filesystem::remove(chemin(n) + ".journal");
    ParseurXML_OCPP store(chemin(n));
    for (int i = 0; i < n; ++i)
        store.ajouter(*requete(i));
}

// Bytes the process has handed to write calls so far: the store's journal records, the zeros
// it lays down ahead of them, and its whole-file writes (its log lines go nowhere).
double octetsEcrits()
{
    std::ifstream io("/proc/self/io");
    std::string cle;
    double valeur = 0;
    while (io >> cle >> valeur)
        if (cle == "wchar:")
            return valeur;
    return 0;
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
    int drains = 0;
    double secondes = 0;  // of one drain, on average
    double octetsParEnvoi = 0;
};

// Drains stores of n saved requests, each prepared afresh, until REQUETES_VIDANGE have been sent,
// so that every size is timed over the same work and the same stretch of the machine's load: the
// oldest taken and removed, as the pump does once each is answered, until the store is empty (the
// store has loaded its file already, as the pump's store has).
Vidange vider(int n)
{
    Vidange v;
    double octets = 0;
    int envoyees = 0;
    for (; envoyees < REQUETES_VIDANGE; ++v.drains) {
        preparer(n);
        ParseurXML_OCPP store(chemin(n));
        benchmark::DoNotOptimize(store.charger_message("BORNE-A"));
        const double avant = octetsEcrits();
        const auto debut = std::chrono::steady_clock::now();
        while (const std::unique_ptr<MessageOCPP> m = store.charger_message("BORNE-A")) {
            store.supprimer(*m);
            ++envoyees;
        }
        v.secondes +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        octets += octetsEcrits() - avant;
    }
    v.secondes /= v.drains;
    v.octetsParEnvoi = octets / envoyees;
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
        const bool dedans = juger(std::string(operation) + " with 1,000 saved", ms, true,
                                  LIMITE_OPERATION_MS, "ms");
        dansLesLimites = dansLesLimites && dedans;
        rapportFlux << "  " << std::setw(12) << operation << " " << ms << " ms"
                    << (dedans ? " (within)" : " (OVER)") << "\n";
    }

    rapportFlux << "\ndrain, as many times as makes " << REQUETES_VIDANGE
                << " requests sent (fastest of " << ESSAIS_VIDANGE
                << " rounds), bytes written per request sent:\n";
    // The sizes in turn, round after round, so that each meets the same load of the machine.
    std::map<int, Vidange> vidanges;
    for (int essai = 0; essai < ESSAIS_VIDANGE; ++essai)
        for (int n : TAILLES) {
            const Vidange v = vider(n);
            if (essai == 0 || v.secondes < vidanges[n].secondes)
                vidanges[n] = v;
        }
    for (const auto& [n, v] : vidanges)
        rapportFlux << "  " << std::setw(6) << n << " saved: drained " << v.drains
                    << " times, " << std::setprecision(4) << v.secondes << " s each, "
                    << std::setprecision(0) << v.octetsParEnvoi
                    << " bytes written per request sent" << std::setprecision(2) << "\n";
    // Least squares of log(time) on log(size).
    double mx = 0, my = 0;
    for (const auto& [n, v] : vidanges) {
        mx += std::log(n) / vidanges.size();
        my += std::log(v.secondes) / vidanges.size();
    }
    double covariance = 0, variance = 0;
    for (const auto& [n, v] : vidanges) {
        covariance += (std::log(n) - mx) * (std::log(v.secondes) - my);
        variance += (std::log(n) - mx) * (std::log(n) - mx);
    }
    const double pente = covariance / variance;
    const bool dedans = juger("drain time against requests saved, log-log slope", pente, true,
                              LIMITE_PENTE_VIDANGE, "");
    dansLesLimites = dansLesLimites && dedans;
    rapportFlux << "  drain time against requests saved, slope on logarithmic scales: " << pente
                << " (1 linear, 2 quadratic; limit " << LIMITE_PENTE_VIDANGE << ")"
                << (dedans ? " (within)" : " (OVER)") << "\n";

    std::error_code ignore;
    std::filesystem::remove_all(racine, ignore);
    return dansLesLimites ? 0 : 2;
}
