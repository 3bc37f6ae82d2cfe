// The station controller composed in one process as the integration test does, for the power-cut
// test, which kills it with SIGKILL and starts it again on the same station root.
//
//   station_coupure <root> <central-system URL> charger     starts a charge on connectors 12 and
//       22 (charge points 10 and 20) through their lanes, writes <root>/pret once both run and
//       their StartTransactions are saved, then runs its main loop until it is killed;
//   station_coupure <root> <central-system URL> reprendre   composes the station again on the
//       root (the saved charges are restored) and runs its main loop, on the station's manual
//       clock, until it is killed.

#include "ocpp/gestion_ocpp.h"
#include "sauvegarde_essai.h"
#include "station_integree.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Session, plug, then the lane's start command, as the screen gives it; true once the charge runs.
bool lancer(StationIntegree& station, unsigned id, const std::string& badge)
{
    if (!station.ouvrirSession(id, badge, 16))
        return false;
    station.commander(("plug " + std::to_string(id)).c_str());
    Connecteur* c = station.connecteur(id);
    if (!station.tourner([&] { return c->get_cables().estBranche(); }))
        return false;
    VoieDeCharge* voie = station.voie(id);
    voie->get_infosCharge()->set_idTag(badge);
    voie->set_commande(COMMANDE_LANCEMENT);
    return station.tourner([&] { return voie->get_chargeLancee(); });
}

// The StartTransaction of that badge is saved on disk.
bool startSauve(StationIntegree& station, const std::string& badge)
{
    for (const std::unique_ptr<MessageOCPP>& m :
         messagesSauves(station.racine.chemin("/home/root/ocpp_save.xml")))
        if (m->get_type() == "StartTransaction" && vueRequete(*m).idTag == badge)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[3], "charger") != 0 && std::strcmp(argv[3], "reprendre") != 0)) {
        std::cerr << "usage: station_coupure <root> <url> charger|reprendre\n";
        return 2;
    }
    const std::string url = argv[2];
    const bool charger = std::strcmp(argv[3], "charger") == 0;
    // Started again, the station runs on its manual clock, ten times faster than real time: the
    // link's waits after the failed attempts of the first run pass quickly.
    StationIntegree station(
        [&](StationIntegree& s) {
            s.infos.set_url_OCPP(url, false);
            // The simulated bus's folder, for the test to remove once this process is killed.
            std::ofstream(s.racine.chemin() + "/bus.txt") << std::getenv("CAN_SIM_DIR");
        },
        !charger, argv[1]);
    if (charger) {
        for (const auto& [id, badge] : {std::pair<unsigned, const char*>{12, "BADGE-10"},
                                        std::pair<unsigned, const char*>{22, "BADGE-20"}}) {
            if (!lancer(station, id, badge) ||
                !station.tourner([&] { return startSauve(station, badge); })) {
                std::cerr << "charge " << id << " not started\n" << station.console();
                return 1;
            }
        }
        std::ofstream(station.racine.chemin() + "/pret") << "1\n";
    }
    // Until killed. The link's threads wait on the real clock: on the manual one they are woken
    // at every cycle, which moves the clock.
    GestionOCPP* ocpp = station.contexte->get_gestionOCPP();
    station.tourner(
        [&] {
            if (!charger)
                ocpp->reveiller();
            return false;
        },
        std::chrono::hours(1));
    return 0;
}
