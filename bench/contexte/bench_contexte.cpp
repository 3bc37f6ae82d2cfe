// CPU share of one core, wake-ups and resident memory of the station controller in one process:
// the context manager composed as at start-up with its 100 ms loop, the CAN and Modbus workers,
// the lanes and the sessions, against the board simulator on the simulated CAN bus. Measured over
// a window (60 s unless given in seconds as the first argument) at idle, then while an AC charge
// (connector 12) and a DC charge (CCS Combo 32) run, each started through the screens as a user
// starts it: the badge, the plug, the session opened and given its set-point, the launch by the
// main loop. The simulator's own CPU is not counted.
// Wake-ups are the voluntary context switches of all the process's threads; the threads that
// wake most are listed. References at idle: 1 % of one core, 100 wake-ups per second.

#include "Contexte/puissance.h"
#include "ihm/config_ihm.h"
#include "ihm/meg.h"
#include "modele_essai.h"
#include "mesure_station.h"
#include "station_integree.h"
#include "limite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The administrator's badge BADGE-<id> read on the connector chosen from standby, the vehicle
// plugged: the screens open the session, the scripted service gives it its set-point, the main
// loop launches the charge.
bool lancer(StationIntegree& station, unsigned id, const char* brancher)
{
    MEG* meg = station.contexte->get_meg();
    auto etat = [&](int n) { return station.tourner([&] { return meg->get_etat() == n; }); };
    station.commander(brancher);
    if (!station.tourner([&] { return station.connecteur(id)->get_cables().estBranche(); }) ||
        !etat(AFF_PANNEAU__VEILLE__B))
        return false;
    meg->set_session_BoutonRETOUR_appuye(true);
    if (!etat(TEST__PRISE__SELECTIONNEE))
        return false;
    meg->set_session_ID("BADGE-" + std::to_string(id));
    meg->set_session_VoieSelectionnee(static_cast<int>(id));
    if (!etat(TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE))
        return false;
    const ServeurEVSE* serveur = station.connecteur(id)->get_session()->get_serveurEVSE();
    if (ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 20,
                                 serveur->get_ipAddr()) != 1)
        return false;
    VoieDeCharge* voie = station.voie(id);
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
        StationIntegree station([](StationIntegree& s) {
            s.infos.set_delayed_charges_enable(false, false);
            s.racine.ecrire("/home/root/users.xml",
                            "<USERS><list type=\"admin\" version=\"0\"><user UID=\"BADGE-12\"/>"
                            "<user UID=\"BADGE-32\"/></list></USERS>");
        });
        ConfigIHM config(station.racine.chemin("/home/root/setup.xml"));
        set_configIHM(&config);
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
        set_configIHM(nullptr);
    }
    std::printf("station controller, %d s windows:\n", secondes);
    afficher("idle", ralenti);
    if (chargesLancees)
        afficher("2 charges", enCharge);
    else
        std::printf("  2 charges: not measured (the charges did not start)\n");
    std::printf("  resident memory: %ld kB at idle, %ld kB during the charges, %ld kB at most\n",
                rssRalenti, rssEnCharge, memoire("VmHWM"));
    const bool cpu = juger("whole controller idle, CPU", ralenti.cpu, true, 1.0, "% of one core");
    const bool reveils = juger("whole controller idle, wake-ups", ralenti.reveils, true, 100, "/s");
    return chargesLancees && cpu && reveils ? 0 : 1;
}
