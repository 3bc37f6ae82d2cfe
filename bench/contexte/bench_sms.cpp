// Idle CPU share of one core and wake-ups of the station controller in one process (as
// bench_contexte composes it) with the reader of the SMS decoder's segment on, against the same
// station with the command path off, each over a window (60 s unless given in seconds as the
// first argument). The reader looks at the segment every 100 to 300 ms, taking the lock without
// waiting; the goal is an idle CPU within 0.2 point of one core of the station without it.
// One command (the test) is also carried through the segment to show that the reader runs.

#include "mesure_station.h"
#include "remote_management/commandes_sms.h"
#include "remote_management/gestion_sms.h"
#include "limite.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// The station past its start-up delay, then its idle window.
Mesure mesurerRalenti(int secondes, const std::string& segment, const std::string& verrou,
                      bool* commandeLue)
{
    StationIntegree station([&](StationIntegree& s) {
        if (!segment.empty()) {
            s.infos.set_sms_shm_name(segment, false);
            s.infos.set_sms_shm_lock(verrou, false);
        }
    });
    station.tourner([] { return false; }, std::chrono::seconds(11));
    const Mesure m = mesurer(station, secondes);
    if (commandeLue != nullptr) {
        CommandesSMS* commandes = station.contexte->get_commandesSMS();
        *commandeLue = false;
        if (commandes->lecteurActif()) {
            const int fd = ::shm_open(segment.c_str(), O_RDWR, 0);
            void* zone = fd >= 0 ? ::mmap(nullptr, 501, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                 : MAP_FAILED;
            if (zone != MAP_FAILED) {
                std::memcpy(zone, "0;", 3);
                ::munmap(zone, 501);
            }
            if (fd >= 0)
                ::close(fd);
            *commandeLue = station.tourner([&] { return station.console().find("[ACTION][TEST]") !=
                                                        std::string::npos; },
                                           std::chrono::seconds(5));
        }
    }
    return m;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int secondes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::string segment = "/bench-sms-" + std::to_string(::getpid());
    char dossier[] = "/tmp/bench-sms-XXXXXX";
    if (::mkdtemp(dossier) == nullptr)
        return 1;
    const std::string verrou = std::string(dossier) + "/lock";

    const Mesure sans = mesurerRalenti(secondes, "", "", nullptr);
    bool commandeLue = false;
    const Mesure avec = mesurerRalenti(secondes, segment, verrou, &commandeLue);
    ::shm_unlink(segment.c_str());
    std::filesystem::remove_all(dossier);

    const double ecart = avec.cpu - sans.cpu;
    std::printf("station controller at idle, %d s windows:\n", secondes);
    afficher("SMS command path off", sans);
    afficher("SMS reader on", avec);
    std::printf("  difference: %+.2f point of one core (goal: at most +0.20); a command read "
                "through the segment: %s\n",
                ecart, commandeLue ? "yes" : "NO");
    const bool dedans =
        juger("SMS reader on, CPU beyond the station without it", ecart, true, 0.2, "point of one core");
    return commandeLue && dedans ? 0 : 1;
}
