// The work of the two safety threads per pass, on the station's boards as the context builds
// them (variant 0: 108 declared faults).
//  - BM_PasseDefauts: one evaluation pass of the fault manager (every 50 ms in the station),
//    with no fault active, then with ten faults active (the lines of their activation are
//    written once, outside the measure).
//  - BM_PasseARU: one pass of the emergency-stop supervision (every 25 ms in the station).
//  - BM_CpuRalenti: the CPU share of one core that the workers take on their threads at rest,
//    at their station periods, over a window of 5 s: both (0), the fault manager alone (1), the
//    supervision alone (2). Nearly all of it is the cost of waking a thread, not the passes.

#include "Configuration/etat_global.h"
#include "Contexte/puissance.h"
#include "Esclaves/esclave.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_aru.h"
#include "Cartes/gestion_defauts.h"
#include "secondes_cpu.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <QtGlobal>

#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

// Standard output is dropped while it lives: the construction lines are not the measure.
class Muet {
public:
    Muet() : sortie(std::cout.rdbuf(rien.rdbuf())) {}
    ~Muet() { std::cout.rdbuf(sortie); }

private:
    std::ostringstream rien;
    std::streambuf* sortie;
};

// The boards with their faults declared, and the emergency-stop supervision with its
// collector and power manager; Qt's debug output is dropped meanwhile.
struct Station {
    Station()
    {
        qInstallMessageHandler(silence);
        Muet muet;
        ac = std::make_unique<EsclaveAC>("ac0", 1, 200, 1, "Borne", "1", &defauts, nullptr);
        dc = std::make_unique<EsclaveDC>("dc0", 2, 0, 1, "Borne", "1", &defauts, nullptr);
        gpu = std::make_unique<EsclaveGPU>("gpu0", 7, 0, 1, "Borne", "1", &defauts, nullptr);
        mbmu = std::make_unique<EsclaveMBMU>("mbmu0", 8, 0, 1, "Borne", "1", &defauts, nullptr);
        for (int g : {0, 1}) {
            ac->A().ecrire(g, 6, 1);
            ac->C().ecrire(g, 52, 1);
        }
        listeEsclaves = {dc.get(), ac.get(), gpu.get(), mbmu.get()};
        ac->declarerDefautsVariante(0);
        dc->declarerDefauts();
        gpu->declarerDefauts();
        mbmu->declarerDefauts();
        set_collecteurStation(&collecteur);
        puissance = std::make_unique<Puissance>(mbmu.get(), gpu.get(), nullptr);
        aru = std::make_unique<GestionARU>(std::deque<VoieDeCharge*>{}, puissance.get());
    }
    ~Station()
    {
        set_collecteurStation(nullptr);
        listeEsclaves.clear();
        qInstallMessageHandler(nullptr);
    }

    GestionDefauts defauts{nullptr};
    std::unique_ptr<EsclaveAC> ac;
    std::unique_ptr<EsclaveDC> dc;
    std::unique_ptr<EsclaveGPU> gpu;
    std::unique_ptr<EsclaveMBMU> mbmu;
    CollecteurStation collecteur;
    std::unique_ptr<Puissance> puissance;
    std::unique_ptr<GestionARU> aru;
};

void BM_PasseDefauts(benchmark::State& state)
{
    Station station;
    if (state.range(0) > 0) {
        for (int r : {20, 21, 22, 23, 24, 25, 26, 27})
            station.gpu->C().ecrire(0, r, 1);
        station.dc->C().ecrire(0, 15, 4);
        station.ac->C().ecrire(1, 8, 5);
    }
    station.defauts.repetable();
    for (auto _ : state)
        station.defauts.repetable();
    state.counters["declarations"] = static_cast<double>(station.defauts.get_defauts().size());
}
BENCHMARK(BM_PasseDefauts)->Arg(0)->Arg(10)->ArgName("actifs")->Unit(benchmark::kMicrosecond);

void BM_PasseARU(benchmark::State& state)
{
    Station station;
    station.aru->repetable();
    for (auto _ : state)
        station.aru->repetable();
}
BENCHMARK(BM_PasseARU)->Unit(benchmark::kMicrosecond);

void BM_CpuRalenti(benchmark::State& state)
{
    Station station;
    GestionARU& aru = *station.aru;
    QObject::connect(&station.defauts, &GestionDefauts::sigCommandebobineAMinima, &aru,
                     &GestionARU::bobineAMinima);
    QThread filDefauts, filARU;
    station.defauts.moveToThread(&filDefauts);
    aru.moveToThread(&filARU);
    QObject::connect(&filDefauts, &QThread::started, &station.defauts, &GestionDefauts::process);
    QObject::connect(&filARU, &QThread::started, &aru, &GestionARU::process);
    if (state.range(0) != 2)
        filDefauts.start();
    if (state.range(0) != 1)
        filARU.start();
    // Past the supervision's start delay.
    std::this_thread::sleep_for(GestionARU::DELAI_DEMARRAGE + std::chrono::milliseconds(100));
    for (auto _ : state) {
        const double debut = secondesCPU();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        state.SetIterationTime(5);
        state.counters["cpu_%"] = 100.0 * (secondesCPU() - debut) / 5;
    }
    station.defauts.arreter();
    aru.arreter();
    filDefauts.quit();
    filARU.quit();
    filDefauts.wait();
    filARU.wait();
}
BENCHMARK(BM_CpuRalenti)->Arg(0)->Arg(1)->Arg(2)->ArgName("fils")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
