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
// loop launches the charge. The step that did not come, or empty once the charge runs.
std::string lancer(StationIntegree& station, unsigned id, const char* brancher)
{
    MEG* meg = station.contexte->get_meg();
    auto etat = [&](int n) { return station.tourner([&] { return meg->get_etat() == n; }); };
    const std::string voie = "connector " + std::to_string(id) + ": ";
    station.commander(brancher);
    if (!station.tourner([&] { return station.connecteur(id)->get_cables().estBranche(); }))
        return voie + "the vehicle is not seen plugged";
    if (!etat(AFF_PANNEAU__VEILLE__B))
        return voie + "the screens are not on standby (state " + std::to_string(meg->get_etat()) + ")";
    meg->set_session_BoutonRETOUR_appuye(true);
    if (!etat(TEST__PRISE__SELECTIONNEE))
        return voie + "no connector choice (state " + std::to_string(meg->get_etat()) + ")";
    meg->set_session_ID("BADGE-" + std::to_string(id));
    meg->set_session_VoieSelectionnee(static_cast<int>(id));
    if (!etat(TEST__SESSION__OUVERTE__PEUT_LANCER_CHARGE))
        return voie + "no session opened (state " + std::to_string(meg->get_etat()) + ")";
    const ServeurEVSE* serveur = station.connecteur(id)->get_session()->get_serveurEVSE();
    if (ServiceEMSEssai::pousser(serveur->get_port(), serveur->get_session_ref(), 20,
                                 serveur->get_ipAddr()) != 1)
        return voie + "the set-point was not taken";
    VoieDeCharge* v = station.voie(id);
    if (!station.tourner([&] { return v->get_chargeLancee(); }))
        return voie + "the charge was not launched (state " + std::to_string(meg->get_etat()) + ")";
    return {};
}

}  // namespace

int main(int argc, char* argv[])
{
    const int secondes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // The sessions' set-point servers on free ports, as in the tests and the run script: the
    // station's fixed 4300 + connector may be held by anything else on the machine (a station
    // that runs, another benchmark), and the sessions would then never open.
    ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
    Mesure ralenti, enCharge;
    long rssRalenti = 0;
    long rssEnCharge = 0;
    std::string echec;  // the step of the scenario that did not come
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
        echec = lancer(station, 12, "plug 12");
        if (echec.empty())
            echec = lancer(station, 32, "plug 32");
        if (echec.empty()) {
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
    // Without its two charges the scenario did not run: no figure of it stands.
    if (!echec.empty()) {
        std::fprintf(stderr, "bench_contexte: the two charges did not start, %s\n", echec.c_str());
        return 1;
    }
    std::printf("station controller, %d s windows:\n", secondes);
    afficher("idle", ralenti);
    afficher("2 charges", enCharge);
    std::printf("  resident memory: %ld kB at idle, %ld kB during the charges, %ld kB at most\n",
                rssRalenti, rssEnCharge, memoire("VmHWM"));
    const bool cpu = juger("whole controller idle, CPU", ralenti.cpu, true, 1.0, "% of one core");
    const bool reveils = juger("whole controller idle, wake-ups", ralenti.reveils, true, 100, "/s");
    return cpu && reveils ? 0 : 1;
}
