// The station controller composed in one process as the integration test does, for the power-cut
// test, which kills it with SIGKILL and starts it again on the same station root.
//
//   station_coupure <root> <central-system URL> charger     starts a charge on connectors 12 and
//       22 (charge points 10 and 20) through their lanes, writes <root>/pret once both run and
//       their StartTransactions are saved, then runs its main loop until it is killed;
//   station_coupure <root> <central-system URL> reprendre   composes the station again on the
//       root (the saved charges are restored) and runs its main loop, on the station's manual
//       clock, until it is killed;
//   station_coupure <root> <central-system URL> enchainer <seed>   composes the station on the
//       root (the saved charges are restored), then charges on connectors 12 and 22 one charge
//       after the other until it is killed: both started, meter values every second, after a
//       random time (up to 4 s, from the seed) stopped then unplugged, or every other time (at
//       random) unplugged while they charge, each unplug first noted as one line in
//       <root>/debranchements.txt; again.

#include "ocpp/gestion_ocpp.h"
#include "sauvegarde_essai.h"
#include "station_integree.h"

#include "Contexte/puissance.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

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

constexpr std::pair<unsigned, const char*> kCharges[] = {{12, "BADGE-10"}, {22, "BADGE-20"}};

// Charges on both connectors, one after the other, until killed; 1 when one does not start or
// stop.
int enchainer(StationIntegree& station, unsigned graine)
{
    for (unsigned pdc : {10u, 20u})
        station.contexte->get_modele()->get_PDC(pdc)->get_infosOCPP()->set_meterValueSampleInterval(
            1, false);
    std::mt19937 hasard(graine);
    Puissance* puissance = station.contexte->get_puissance();
    for (;;) {
        for (const auto& [id, badge] : kCharges)
            if (!lancer(station, id, badge)) {
                std::cerr << "charge " << id << " not started\n";
                return 1;
            }
        const auto duree = std::chrono::milliseconds(hasard() % 4000);
        const auto fin = std::chrono::steady_clock::now() + duree;
        station.tourner([&] { return std::chrono::steady_clock::now() >= fin; }, duree * 2);
        // The vehicles leave: after a stop, or while they charge.
        const bool arret = hasard() % 2 == 0;
        for (const auto& [id, badge] : kCharges)
            if (arret)
                station.voie(id)->set_commande(COMMANDE_ARRET);
        for (const auto& [id, badge] : kCharges) {
            if (arret && !station.tourner([&] { return station.voie(id)->get_finSequenceEnCours(); })) {
                std::cerr << "charge " << id << " not stopped\n";
                return 1;
            }
            std::ofstream(station.racine.chemin() + "/debranchements.txt", std::ios::app)
                << id << std::endl;
            station.commander(("unplug " + std::to_string(id)).c_str());
        }
        if (!station.tourner([&] { return puissance->get_voiesEnCharge().empty(); })) {
            std::cerr << "sequences not ended\n";
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool enchaine = argc == 5 && std::strcmp(argv[3], "enchainer") == 0;
    if (!enchaine && (argc != 4 || (std::strcmp(argv[3], "charger") != 0 &&
                                    std::strcmp(argv[3], "reprendre") != 0))) {
        std::cerr << "usage: station_coupure <root> <url> charger|reprendre|enchainer <seed>\n";
        return 2;
    }
    const std::string url = argv[2];
    const bool charger = enchaine || std::strcmp(argv[3], "charger") == 0;
    // Started again, the station runs on its manual clock, ten times faster than real time: the
    // link's waits after the failed attempts of the first run pass quickly.
    StationIntegree station(
        [&](StationIntegree& s) {
            s.infos.set_url_OCPP(url, false);
            // The simulated bus's folder, for the test to remove once this process is killed.
            std::ofstream(s.racine.chemin() + "/bus.txt") << std::getenv("CAN_SIM_DIR");
        },
        !charger, argv[1]);
    if (enchaine)
        return enchainer(station, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    if (charger) {
        for (const auto& [id, badge] : kCharges) {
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
