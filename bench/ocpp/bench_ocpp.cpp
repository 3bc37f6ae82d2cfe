// The OCPP link's cost: the CPU share of one core of this process while both charge points are
// registered and heartbeat (interval 10 s) against the scripted central system and nothing else
// happens, over a window (30 s unless given in seconds as the first argument); then the
// Authorize requests per second that the link carries to that peer on loopback, one at a time
// as the queue sends them. Compare the idle figure with bench_contexte's.

#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_ocpp.h"
#include "ocpp_essai.h"
#include "secondes_cpu.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> reponses{0};
void compter(FileMessagesOCPP*, MessageOCPP*) { ++reponses; }

// The test fixture's station, driven by hand, on the real clock.
class Banc : public OcppEssai {
public:
    void TestBody() override {}
    void monter() { SetUp(); plateforme::installerHorloge(nullptr); }
    void demonter() { TearDown(); }
    void preparer(GestionOCPP*& ocpp, CentraleOCPP*& centrale)
    {
        centrale = new CentraleOCPP(racine.chemin());
        centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}]})");
        infos.set_url_OCPP(centrale->url(), false);
        ocpp = new GestionOCPP(nullptr, &infos);
        ocpp->demarrer();
    }
    bool accepte() const
    {
        return pdcA()->get_infosOCPP()->get_drapeauOCPP() && pdcB()->get_infosOCPP()->get_drapeauOCPP();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int fenetre = argc > 1 ? std::atoi(argv[1]) : 30;
    Banc banc;
    banc.monter();
    GestionOCPP* ocpp = nullptr;
    CentraleOCPP* centrale = nullptr;
    banc.preparer(ocpp, centrale);
    if (!attendreQue([&] { return banc.accepte(); }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "bench_ocpp: the charge points were not accepted\n");
        return 1;
    }
    const double debut = secondesCPU();
    std::this_thread::sleep_for(std::chrono::seconds(fenetre));
    const double cpu = 100.0 * (secondesCPU() - debut) / fenetre;

    const int n = 500;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        ocpp->envoyer_Authorize(nullptr, &compter, &compter, "BADGE" + std::to_string(i), false,
                                i % 2 ? "BORNE-A" : "BORNE-B");
    attendreQue([&] { return reponses == n; }, std::chrono::seconds(120));
    const double duree =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    delete ocpp;
    delete centrale;
    banc.demonter();
    std::printf("OCPP link idle, 2 charge points heartbeating every 10 s: %.2f %% of one core over %d s\n",
                cpu, fenetre);
    std::printf("Authorize to the central system on loopback: %d answered in %.2f s, %.0f requests/s\n",
                reponses.load(), duree, reponses / duree);
    return 0;
}
