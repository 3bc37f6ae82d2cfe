// Board protocol benchmarks on the simulated CAN bus (CAN_SIM_DIR under a temporary folder).
//  - BM_Absorption: frames per second of CPU that the socket manager dispatches from the bus
//    into the boards' register tables (drain, ring, handler look-up, table writes), with a
//    realistic mix of board frames; the protocol loop itself takes at most 20 per 5 ms pass.
//  - BM_CpuRalenti: CPU share of the protocol thread running its real 5 ms loop with no traffic.
//  - BM_CpuLimiteBus: the same while a peer sends at the limit of a 500 kbit/s bus (about 3,800
//    extended 8-byte frames a second), with the frames the loop dropped.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "gestion_can.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// The board frames of a station, in the proportions its boards send them.
const uint32_t melange[] = {0x1400000, 0x1400100, 0x1400200, 0x1400300, 0x1400500, 0x1400600,
                            0x1400700, 0xE000C8,  0xE002C8,  0xE003C8,  0xE004C8,  0xE005C8,
                            0xF002C8,  0xF003C8,  0x1800000, 0x1800100, 0x1800200, 0x1800300,
                            0x1800A00, 0x1800B00};

struct Environnement {
    Environnement()
    {
        char modele[] = "/tmp/bench-cartes-XXXXXX";
        dossier = ::mkdtemp(modele);
        ::setenv("CAN_SIM_DIR", dossier.c_str(), 1);
        static int argc = 1;
        static char nom[] = "bench_cartes";
        static char* argv[] = {nom, nullptr};
        application = new QCoreApplication(argc, argv);
        dc = new EsclaveDC("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
        listeEsclaves = {dc};
    }
    ~Environnement()
    {
        listeEsclaves.clear();
        delete dc;
        delete application;
        std::filesystem::remove_all(dossier);
    }
    std::string dossier;
    QCoreApplication* application;
    Esclave* dc;
};

Environnement& environnement()
{
    static Environnement e;
    return e;
}

// A handler like the board decoders: the 8 bytes into 8 registers of the DC board's table C.
void enregistrerDecodeurs(Gestionnaire_can& g)
{
    for (uint32_t id : melange)
        g.ajouterReception(id, [](Gestionnaire_can*, uint32_t i, uint8_t* d) {
            Esclave* carte = nullptr;
            get_esclave(&carte, 2);
            if (carte == nullptr)
                return;
            const int base = static_cast<int>((i >> 8) & 0x3) * 8;
            for (int k = 0; k < 8; ++k)
                carte->C().ecrire(0, base + k, d[k]);
        });
}

can_frame trame(std::size_t n)
{
    can_frame f{};
    f.can_id = melange[n % std::size(melange)] | CAN_EFF_FLAG;
    f.can_dlc = 8;
    f.data[7] = static_cast<uint8_t>(n);
    return f;
}

void BM_Absorption(benchmark::State& state)
{
    environnement();
    Gestionnaire_can g("can0");
    g.ouvrir();
    enregistrerDecodeurs(g);
    auto pair = plateforme::can::open("can0");
    const int lot = 400;  // under the simulated bus's socket buffer
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < lot; ++i)
            pair->write(trame(n++));
        state.ResumeTiming();
        g.recv_MSG();
        for (int i = 0; i < lot / Gestionnaire_can::TRAMES_PAR_PASSE; ++i)
            g.traiterReceptions();
    }
    state.SetItemsProcessed(state.iterations() * lot);
    state.counters["perdues"] = static_cast<double>(g.get_tramesPerdues());
}
BENCHMARK(BM_Absorption)->Unit(benchmark::kMicrosecond);

double tempsCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs the protocol thread for one second (optionally with a peer sending at debit frames/s)
// and reports the process's CPU share over it.
void mesurerCpu(benchmark::State& state, int debit)
{
    environnement();
    for (auto _ : state) {
        auto* can = new GestionCAN;
        auto* fil = new QThread;
        can->moveToThread(fil);
        QObject::connect(fil, &QThread::started, can, &GestionCAN::process);
        QObject::connect(can, &GestionCAN::finished, fil, &QThread::quit, Qt::DirectConnection);
        fil->start();
        while (can->get_gestionnaire() == nullptr || !can->estPret())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        enregistrerDecodeurs(*can->get_gestionnaire());

        // The peer is another process, so that only the station's CPU is counted here.
        pid_t pair = -1;
        if (debit > 0) {
            pair = ::fork();
            if (pair == 0) {
                auto e = plateforme::can::open("can0");
                const auto pas = std::chrono::nanoseconds(1000000000 / debit);
                const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
                auto prochain = std::chrono::steady_clock::now();
                for (std::size_t n = 0; prochain < fin; ++n) {
                    e->write(trame(n));
                    prochain += pas;
                    std::this_thread::sleep_until(prochain);
                }
                ::_exit(0);
            }
        }
        const double cpu0 = tempsCpu();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu = tempsCpu() - cpu0;
        const double duree =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pair > 0)
            ::waitpid(pair, nullptr, 0);
        Gestionnaire_can* g = can->get_gestionnaire();
        state.counters["cpu_pourcent"] = 100.0 * cpu / duree;
        state.counters["perdues_anneau"] = static_cast<double>(g->get_tramesPerdues());
        can->arreter();
        fil->wait();
        delete can;
        delete fil;
    }
}

void BM_CpuRalenti(benchmark::State& state)
{
    mesurerCpu(state, 0);
}
BENCHMARK(BM_CpuRalenti)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CpuLimiteBus(benchmark::State& state)
{
    mesurerCpu(state, 3800);
}
BENCHMARK(BM_CpuLimiteBus)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
