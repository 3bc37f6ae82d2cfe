// Board protocol on the simulated CAN bus (CAN_SIM_DIR under a temporary folder), each figure
// printed against its reference:
//  - dispatch: frames per CPU-second that the socket manager takes from the bus into the boards'
//    register tables (drain, ring, handler look-up, decoders); reference 500,000;
//  - the protocol thread as the station runs it, at idle: CPU share and wake-ups per second;
//  - a peer process sending board frames at 8,000 and at 16,000 frames/s (the first is twice a
//    saturated 500 kbit/s bus): frames sent, dispatched and dropped (none may be), the period of
//    the DC command (11 passes of 5 ms: 55 ms within 3 %), and the CPU of the protocol thread
//    against a minimal receiver on the same bus that blocks in poll() and reads every frame (at
//    most 1.2 times).
//
//   bench_cartes [seconds]     length of each flood, 60 by default

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "protocole_cartes.h"
#include "Cartes/trames_cartes.h"
#include "limite.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;

// The DC command's period on the bus: 11 passes of 5 ms, which the boards rely on under any flood.
constexpr double PERIODE_DC_MS = 55;

// Where the figures go: the console, while the protocol's own log lines go to /dev/null.
std::FILE* figures = stdout;

// Board frames of the station, as its boards send them.
const uint32_t melange[] = {0x1400000, 0x1400100, 0x1400200, 0x1400300, 0x1400500,
                            0x1400600, 0x1400700, 0xE000C8,  0xE002C8,  0xE003C8,
                            0xE004C8,  0xE005C8,  0xF002C8,  0xF003C8,  0x1800000,
                            0x1800100, 0x1800200, 0x1800300, 0x1800A00, 0x1800B00};

can_frame trame(long n)
{
    can_frame f{};
    f.can_id = melange[n % static_cast<long>(std::size(melange))] | CAN_EFF_FLAG;
    f.can_dlc = 8;
    f.data[7] = static_cast<uint8_t>(n);
    return f;
}

// CPU time of a thread, in seconds.
double secondesCpu(pthread_t fil)
{
    clockid_t horloge;
    timespec t{};
    if (pthread_getcpuclockid(fil, &horloge) != 0 || clock_gettime(horloge, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Voluntary context switches of a thread of this process: how often it went to sleep.
long reveils(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string ligne;
    while (std::getline(status, ligne))
        if (ligne.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(ligne.c_str() + 24);
    return -1;
}

// The peer: a process forked before any thread starts, which floods the bus when told through
// its pipe (rate, seconds) and answers with the number of frames it sent.
class Pair {
public:
    Pair()
    {
        int ordres[2], comptes[2];
        if (::pipe(ordres) != 0 || ::pipe(comptes) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::close(ordres[1]);
            ::close(comptes[0]);
            servir(ordres[0], comptes[1]);
            ::_exit(0);
        }
        ::close(ordres[0]);
        ::close(comptes[1]);
        versPair = ordres[1];
        duPair = comptes[0];
    }
    ~Pair()
    {
        ::close(versPair);
        ::waitpid(pid, nullptr, 0);
        ::close(duPair);
    }
    void lancer(int debit, int secondes)
    {
        const int ordre[2] = {debit, secondes};
        if (::write(versPair, ordre, sizeof ordre) != sizeof ordre)
            std::abort();
    }
    long attendreFin()
    {
        long envoyees = 0;
        if (::read(duPair, &envoyees, sizeof envoyees) != sizeof envoyees)
            return -1;
        return envoyees;
    }

private:
    static void servir(int ordres, int comptes)
    {
        int ordre[2];
        while (::read(ordres, ordre, sizeof ordre) == sizeof ordre) {
            auto e = plateforme::can::open("can0");
            const int parMs = ordre[0] / 1000;
            const auto debut = Horloge::now();
            long envoyees = 0;
            for (long ms = 0; ms < ordre[1] * 1000L; ++ms) {
                std::this_thread::sleep_until(debut + std::chrono::milliseconds(ms));
                for (int i = 0; i < parMs; ++i)
                    if (e->write(trame(envoyees)) > 0)
                        ++envoyees;
            }
            if (::write(comptes, &envoyees, sizeof envoyees) != sizeof envoyees)
                return;
        }
    }

    pid_t pid = -1;
    int versPair = -1;
    int duPair = -1;
};

// The minimal receiver: blocks in poll() on its endpoint and reads every frame.
class Recepteur {
public:
    Recepteur()
        : e(plateforme::can::open("can0")), fil([this] { tourner(); })
    {
        while (!pret)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Recepteur()
    {
        fin = true;
        fil.join();
    }
    double cpu() { return secondesCpu(fil.native_handle()); }
    long recues() const { return compte; }

private:
    void tourner()
    {
        pret = true;
        pollfd p{e->fd(), POLLIN, 0};
        can_frame f{};
        while (!fin) {
            if (::poll(&p, 1, 100) <= 0)
                continue;
            while (e->read(f, 0) > 0)
                ++compte;
        }
    }

    std::unique_ptr<plateforme::can::CanEndpoint> e;
    std::atomic<bool> pret{false};
    std::atomic<bool> fin{false};
    std::atomic<long> compte{0};
    std::thread fil;
};

// The protocol thread as the station starts it, with its CPU time and its sleeps.
class Protocole {
public:
    Protocole()
    {
        protocole.attendrePret();
        QMetaObject::invokeMethod(
            protocole.get(),
            [this] {
                natif = pthread_self();
                tid = ::gettid();
            },
            Qt::BlockingQueuedConnection);
    }
    Gestionnaire_can& gestionnaire() const { return *protocole.get()->get_gestionnaire(); }
    double cpu() const { return secondesCpu(natif); }
    long sommeils() const { return reveils(tid); }

private:
    ProtocoleCartes protocole;
    pthread_t natif{};
    pid_t tid = 0;
};

void mesurerDispatch()
{
    Gestionnaire_can g("can0");
    g.ouvrir();
    trames::enregistrerDC(g);
    trames::enregistrerAC(g, 0);
    trames::enregistrerGPU(g);
    auto pair = plateforme::can::open("can0");
    const int lot = 400;  // under the simulated bus's socket buffer
    double cpu = 0;
    long n = 0;
    while (cpu < 2.0) {
        for (int i = 0; i < lot; ++i)
            pair->write(trame(n++));
        const double avant = secondesCpu(pthread_self());
        g.recv_MSG();
        g.traiterReceptions();
        cpu += secondesCpu(pthread_self()) - avant;
    }
    std::fprintf(figures, "dispatch: %.0f frames per CPU-second (reference 500000), %llu dispatched, "
                "%llu dropped\n",
                static_cast<double>(g.get_tramesTraitees()) / cpu,
                static_cast<unsigned long long>(g.get_tramesTraitees()),
                static_cast<unsigned long long>(g.get_tramesPerdues() +
                                                g.get_tramesSansTraitement()));
}

void mesurerRalenti()
{
    Protocole protocole;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = protocole.cpu();
    const long sommeils0 = protocole.sommeils();
    const auto t0 = Horloge::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double duree = std::chrono::duration<double>(Horloge::now() - t0).count();
    std::fprintf(figures, "protocol thread at idle: %.3f %% of one core, %.0f wake-ups/s "
                "(frames to send: DC every 55 ms, AC every 155 ms, all boards every second)\n",
                100.0 * (protocole.cpu() - cpu0) / duree,
                static_cast<double>(protocole.sommeils() - sommeils0) / duree);
}

bool mesurerFlot(Pair& pair, int debit, int secondes)
{
    Protocole protocole;
    Recepteur reference;
    // The DC command as the boards see it: its period in passes must hold under the flood.
    auto ecoute = plateforme::can::open("can0");
    ecoute->setFilters({{0x1600100 | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_EFF_MASK}});
    Gestionnaire_can& g = protocole.gestionnaire();
    const double cpu0 = protocole.cpu();
    const double cpuReference0 = reference.cpu();
    const uint64_t traitees0 = g.get_tramesTraitees();
    pair.lancer(debit, secondes);
    std::vector<Horloge::time_point> commandesDC;
    can_frame f{};
    const auto fin = Horloge::now() + std::chrono::seconds(secondes);
    while (Horloge::now() < fin)
        if (ecoute->read(f, 100) > 0)
            commandesDC.push_back(Horloge::now());
    const long envoyees = pair.attendreFin();
    const auto limite = Horloge::now() + std::chrono::seconds(5);
    while ((g.get_tramesTraitees() - traitees0 < static_cast<uint64_t>(envoyees) ||
            reference.recues() < envoyees) &&
           Horloge::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double cpu = protocole.cpu() - cpu0;
    const double cpuReference = reference.cpu() - cpuReference0;
    const long traitees = static_cast<long>(g.get_tramesTraitees() - traitees0);
    const long perdues = envoyees - traitees;
    const double periode =
        commandesDC.size() > 1
            ? std::chrono::duration<double, std::milli>(commandesDC.back() - commandesDC.front())
                      .count() /
                  static_cast<double>(commandesDC.size() - 1)
            : 0;
    std::fprintf(figures, "%d frames/s for %d s: sent %ld, dispatched %ld, dropped %ld "
                "(ring full %llu, without handler %llu); reference receiver read %ld\n",
                debit, secondes, envoyees, traitees, perdues,
                static_cast<unsigned long long>(g.get_tramesPerdues()),
                static_cast<unsigned long long>(g.get_tramesSansTraitement()), reference.recues());
    std::fprintf(figures, "  DC command period: %.2f ms (reference %.0f ms, 11 passes, within 3 %%)\n",
                 periode, PERIODE_DC_MS);
    std::fprintf(figures, "  CPU: protocol thread %.2f %% of one core, reference receiver %.2f %%: "
                "ratio %.2f (at most 1.2)\n",
                100.0 * cpu / secondes, 100.0 * cpuReference / secondes, cpu / cpuReference);
    const std::string debitTexte = std::to_string(debit) + " frames/s";
    const bool aucunePerdue = juger("board frames dropped at " + debitTexte,
                                    static_cast<double>(perdues), true, 0, "");
    // No DC command heard at all gives a period of 0: outside the band too.
    const bool periodeTenue = jugerAutour("DC command period at " + debitTexte, periode,
                                          PERIODE_DC_MS, 3, "ms");
    const bool cpuTenu = juger("CAN thread CPU at " + debitTexte + " against a poll() receiver",
                               cpu / cpuReference, true, 1.2, "x");
    return aucunePerdue && periodeTenue && cpuTenu;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int secondes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    char modele[] = "/tmp/bench-cartes-XXXXXX";
    const std::string dossier = ::mkdtemp(modele);
    ::setenv("CAN_SIM_DIR", dossier.c_str(), 1);
    bool tenu = true;
    {
        Pair pair;  // before any thread
        std::fflush(stdout);
        figures = ::fdopen(::dup(STDOUT_FILENO), "w");
        std::setvbuf(figures, nullptr, _IOLBF, 0);
        const int nul = ::open("/dev/null", O_WRONLY);
        ::dup2(nul, STDOUT_FILENO);
        ::close(nul);
        QCoreApplication application(argc, argv);
        EsclaveAC ac("ac0", 1, 200, 1, "Borne", "1", nullptr, nullptr);
        EsclaveDC dc("dc0", 2, 0, 1, "Borne", "1", nullptr, nullptr);
        EsclaveGPU gpu("gpu0", 7, 0, 1, "Borne", "1", nullptr, nullptr);
        listeEsclaves = {&dc, &ac, &gpu};
        mesurerDispatch();
        mesurerRalenti();
        tenu = mesurerFlot(pair, 8000, secondes) && tenu;
        tenu = mesurerFlot(pair, 16000, secondes) && tenu;
        listeEsclaves.clear();
    }
    std::fclose(figures);
    std::filesystem::remove_all(dossier);
    return tenu ? 0 : 1;
}
