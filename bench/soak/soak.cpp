// The soak of the whole station: the site of the end-to-end scenarios (every program a process
// under one station root, the controller on an Xvfb display) charging again and again through
// the screens on socket 12 in real time, with random stops (badge or unplug), central-system
// outages, and the controller killed with SIGKILL every `--coupure` charges. At the end it prints
// the charges done, the transaction messages the station queued and had acknowledged, the lost
// and duplicated ones at the central system, and the controller's resident memory, CPU share,
// descriptors and threads.
//   soak_station [--minutes N] [--charges N] [--coupure N] [--graine N]

#include "site.h"
#include "verificateur_ocpp.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>

using namespace std::chrono_literals;

namespace {

const std::string badge = "04A1B2C3";

// A field of /proc/<pid>/status ("VmRSS", "Threads"), as a number.
long statut(pid_t pid, const std::string& champ)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind(champ + ":", 0) == 0)
            return std::strtol(ligne.c_str() + champ.size() + 1, nullptr, 10);
    return -1;
}

long descripteurs(pid_t pid)
{
    long n = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// CPU time (s) of the process so far.
double secondesCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string texte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto fin = texte.rfind(')');
    if (fin == std::string::npos)
        return 0;
    std::istringstream champs(texte.substr(fin + 2));
    std::string v;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && champs >> v; ++i) {
        if (i == 14)
            utime = std::stol(v);
        if (i == 15)
            stime = std::stol(v);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Mesure {
    long rssKo = 0;
    long fds = 0;
    long threads = 0;
};

Mesure mesurer(pid_t pid)
{
    return {statut(pid, "VmRSS"), descripteurs(pid), statut(pid, "Threads")};
}

}  // namespace

int main(int argc, char** argv)
{
    long minutes = 60;
    long chargesVisees = 500;
    long coupure = 50;
    unsigned graine = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long valeur = std::strtol(argv[i + 1], nullptr, 10);
        if (option == "--minutes")
            minutes = valeur;
        else if (option == "--charges")
            chargesVisees = valeur;
        else if (option == "--coupure")
            coupure = valeur;
        else if (option == "--graine")
            graine = static_cast<unsigned>(valeur);
        else {
            std::cerr << "usage: soak_station [--minutes N] [--charges N] [--coupure N] [--graine N]\n";
            return 2;
        }
    }
    ::setenv("STATION_EVSE_PORT_BASE", "0", 1);
    Site::Options options;
    options.ecran = true;
    options.transactions.clear();
    for (int id = 1; id <= 2000; ++id)
        options.transactions.push_back(id);
    Site site("soak", options);
    site.demarrerStation();
    if (!site.attendreRequetes("StatusNotification", 2, "DEMO-AC")) {
        std::cerr << "soak: the station did not register; see " << site.sorties() << "\n";
        return 1;
    }
    std::mt19937 hasard(graine);
    const auto debut = std::chrono::steady_clock::now();
    const auto limite = debut + std::chrono::minutes(minutes);
    long charges = 0;
    long echecs = 0;
    long coupures = 0;
    long pannesCentrale = 0;
    // The controller's figures are taken on its last run, from the end of its first charge.
    bool premiereDuLancement = true;
    Mesure depart;
    double cpuDepart = 0;
    auto debutMesure = std::chrono::steady_clock::now();
    while (charges < chargesVisees && std::chrono::steady_clock::now() < limite) {
        // One charge in four meets a central system away for its whole length.
        const bool centraleAbsente = hasard() % 4 == 0;
        if (centraleAbsente) {
            site.centrale->couper();
            ++pannesCentrale;
        }
        if (!site.chargerAuxEcrans(badge)) {
            ++echecs;
            site.cartes("unplug 12");
            if (centraleAbsente)
                site.centrale->reprendre();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2 + hasard() % 6));
        if ((charges + 1) % coupure == 0) {
            // The power cut, then the station started again with the central system back.
            const int veilles = compter(site.console(), "Panneau affiché: VEILLE\n");
            site.tuerStation();
            ++coupures;
            site.cartes("unplug 12");
            if (centraleAbsente)
                site.centrale->reprendre();
            site.demarrerStation();
            site.attendreConsole("Panneau affiché: VEILLE\n", veilles + 1);
            premiereDuLancement = true;
        } else {
            // Stopped by the badge then unplugged, or unplugged at once.
            if (hasard() % 2 == 0 && !site.arreterAuxEcrans(badge))
                ++echecs;
            site.cartes("unplug 12");
            if (centraleAbsente)
                site.centrale->reprendre();
        }
        ++charges;
        if (premiereDuLancement && site.pidStation() > 0) {
            premiereDuLancement = false;
            depart = mesurer(site.pidStation());
            cpuDepart = secondesCpu(site.pidStation());
            debutMesure = std::chrono::steady_clock::now();
        }
    }
    // Everything the station queued reaches the central system.
    std::this_thread::sleep_for(20s);
    const Mesure fin = mesurer(site.pidStation());
    const double cpu = secondesCpu(site.pidStation()) - cpuDepart;
    const double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debutMesure).count();

    const std::string console = site.console();
    long envoyes = 0;
    long acquittes = 0;
    for (const char* action : {"StartTransaction", "StopTransaction", "MeterValues"}) {
        envoyes += compter(console, std::string("[") + action + "] - NEW - ");
        acquittes += compter(console, std::string("[") + action + "] - OK  - ");
    }
    const std::vector<Json::Value> journal = site.centrale->requetes();
    long departs = 0;
    long arrets = 0;
    for (const Json::Value& r : journal) {
        departs += r["action"].asString() == "StartTransaction";
        arrets += r["action"].asString() == "StopTransaction";
    }
    long doublons = 0;
    long autresFautes = 0;
    for (const std::string& faute : verifierEchange(journal, options.transactions))
        (faute.find("received twice") != std::string::npos ? doublons : autresFautes) += 1;
    const auto minutesFaites = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count() / 60;
    std::printf("soak: %.1f min, %ld charges (%ld failed to start or stop), %ld SIGKILL, %ld central-system outages\n",
                minutesFaites, charges, echecs, coupures, pannesCentrale);
    std::printf("transaction messages queued %ld, acknowledged %ld (across the runs)\n", envoyes, acquittes);
    std::printf("at the central system: %ld StartTransaction, %ld StopTransaction, lost %ld, duplicates %ld, "
                "other faults %ld\n",
                departs, arrets, departs - arrets, doublons, autresFautes);
    std::printf("controller's last run, from its first charge to the end: RSS %ld kB -> %ld kB (%+.1f %%), "
                "CPU %.1f %% of one core\n",
                depart.rssKo, fin.rssKo,
                depart.rssKo > 0 ? 100.0 * static_cast<double>(fin.rssKo - depart.rssKo) / static_cast<double>(depart.rssKo) : 0.0,
                duree > 0 ? 100.0 * cpu / duree : 0.0);
    std::printf("descriptors %ld after its first charge, %ld at the end; threads %ld, then %ld\n",
                depart.fds, fin.fds, depart.threads, fin.threads);
    std::printf("outputs in %s\n", site.sorties().c_str());
    return 0;
}
