// CPU share of one core and resident memory of the station controller in one process: the
// context manager composed as at start-up with its 100 ms loop, the CAN and Modbus workers, the
// lanes and the sessions, against the board simulator on the simulated CAN bus. Measured over
// a window (60 s unless given in seconds as the first argument) at idle, then while an AC
// charge (connector 12) and a DC charge (CCS Combo 32) run. The simulator's own CPU is not
// counted.

#include "Contexte/puissance.h"
#include "modele_essai.h"
#include "station_integree.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

double secondesCPU()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "VmRSS" or "VmHWM" of this process, in kB.
long memoire(const std::string& cle)
{
    std::ifstream status("/proc/self/status");
    std::string ligne;
    while (std::getline(status, ligne))
        if (ligne.rfind(cle + ":", 0) == 0)
            return std::atol(ligne.c_str() + cle.size() + 1);
    return -1;
}

// The main loop for that long; the CPU share of one core it took with every worker.
double mesurer(StationIntegree& station, int secondes)
{
    const double debut = secondesCPU();
    station.tourner([] { return false; }, std::chrono::seconds(secondes));
    return 100.0 * (secondesCPU() - debut) / secondes;
}

bool lancer(StationIntegree& station, unsigned id, const char* brancher)
{
    if (!station.ouvrirSession(id, "BADGE-" + std::to_string(id), 20))
        return false;
    station.commander(brancher);
    VoieDeCharge* voie = station.voie(id);
    if (!station.tourner([&] { return station.connecteur(id)->get_cables().estBranche(); }))
        return false;
    voie->get_infosCharge()->set_idTag("BADGE-" + std::to_string(id));  // as the screen does
    voie->set_commande(COMMANDE_LANCEMENT);
    return station.tourner([&] { return voie->get_chargeLancee(); });
}

}  // namespace

int main(int argc, char* argv[])
{
    const int secondes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    double ralenti = 0;
    double enCharge = 0;
    long rssRalenti = 0;
    bool chargesLancees = false;
    {
        StationIntegree station;
        // Past the start-up delay, so that every step of the loop runs.
        station.tourner([] { return false; }, std::chrono::seconds(11));
        ralenti = mesurer(station, secondes);
        rssRalenti = memoire("VmRSS");
        chargesLancees = lancer(station, 12, "plug 12") && lancer(station, 32, "plug 32");
        if (chargesLancees)
            enCharge = mesurer(station, secondes);
        station.voie(12)->set_commande(COMMANDE_ARRET);
        station.voie(32)->set_commande(COMMANDE_ARRET);
        station.commander("unplug 12");
        station.commander("unplug 32");
        station.tourner([&] { return station.contexte->get_puissance()->get_voiesEnCharge().empty(); });
    }
    std::printf("station controller, %d s windows:\n", secondes);
    std::printf("  CPU at idle:          %5.2f %% of one core\n", ralenti);
    if (chargesLancees)
        std::printf("  CPU during 2 charges: %5.2f %% of one core\n", enCharge);
    else
        std::printf("  CPU during 2 charges: not measured (the charges did not start)\n");
    std::printf("  resident memory:      %ld kB at idle, %ld kB at most\n", rssRalenti,
                memoire("VmHWM"));
    return chargesLancees ? 0 : 1;
}
