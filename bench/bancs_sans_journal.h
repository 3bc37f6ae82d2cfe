#pragma once
// What the benchmarks of the station's stores share: a temporary station root, and a run of the
// registered benchmarks whose times are kept by name while the code's own log lines (on
// standard output) go nowhere; the report keeps the real standard output, `rapport`.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// A new folder from the mkdtemp pattern, set as STATION_ROOT; empty when it cannot be made.
inline std::string racineTemporaire(std::string modele)
{
    if (::mkdtemp(modele.data()) == nullptr)
        return {};
    ::setenv("STATION_ROOT", modele.c_str(), 1);
    return modele;
}

class BancsSansJournal {
public:
    BancsSansJournal(int* argc, char** argv) : rapport(std::cout.rdbuf())
    {
        benchmark::Initialize(argc, argv);
        std::cout.rdbuf(nulle.rdbuf());
    }
    ~BancsSansJournal()
    {
        benchmark::Shutdown();
        std::cout.rdbuf(rapport.rdbuf());
    }
    BancsSansJournal(const BancsSansJournal&) = delete;
    BancsSansJournal& operator=(const BancsSansJournal&) = delete;

    // Runs them; the mean real time of each, by benchmark name ("Name/arg").
    std::map<std::string, double> lancer()
    {
        Temps temps;
        temps.SetOutputStream(&rapport);
        temps.SetErrorStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(&temps);
        return temps.parNom;
    }

    std::ostream rapport;

private:
    class Temps : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& r : runs)
                if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                    parNom[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, double> parNom;
    };

    std::ofstream nulle{"/dev/null"};
};
