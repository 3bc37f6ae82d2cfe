// CPU share of one core, wake-ups and resident memory of the station controller in one process:
// the context manager composed as at start-up with its 100 ms loop, the CAN and Modbus workers,
// the lanes and the sessions, against the board simulator on the simulated CAN bus. Measured over
// a window (60 s unless given in seconds as the first argument) at idle, then while an AC charge
// (connector 12) and a DC charge (CCS Combo 32) run. The simulator's own CPU is not counted.
// Wake-ups are the voluntary context switches of all the process's threads; the threads that
// wake most are listed. References at idle: 1 % of one core, 100 wake-ups per second.

#include "Contexte/puissance.h"
#include "modele_essai.h"
#include "mesure_station.h"
#include "station_integree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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
    Mesure ralenti, enCharge;
    long rssRalenti = 0;
    long rssEnCharge = 0;
    bool chargesLancees = false;
    {
        StationIntegree station;
        // Past the start-up delay, so that every step of the loop runs.
        station.tourner([] { return false; }, std::chrono::seconds(11));
        ralenti = mesurer(station, secondes);
        rssRalenti = memoire("VmRSS");
        chargesLancees = lancer(station, 12, "plug 12") && lancer(station, 32, "plug 32");
        if (chargesLancees) {
            enCharge = mesurer(station, secondes);
            rssEnCharge = memoire("VmRSS");
        }
        station.voie(12)->set_commande(COMMANDE_ARRET);
        station.voie(32)->set_commande(COMMANDE_ARRET);
        station.commander("unplug 12");
        station.commander("unplug 32");
        station.tourner([&] { return station.contexte->get_puissance()->get_voiesEnCharge().empty(); });
    }
    std::printf("station controller, %d s windows:\n", secondes);
    afficher("idle", ralenti);
    if (chargesLancees)
        afficher("2 charges", enCharge);
    else
        std::printf("  2 charges: not measured (the charges did not start)\n");
    std::printf("  resident memory: %ld kB at idle, %ld kB during the charges, %ld kB at most\n",
                rssRalenti, rssEnCharge, memoire("VmHWM"));
    return chargesLancees && ralenti.cpu <= 1.0 && ralenti.reveils <= 100 ? 0 : 1;
}
