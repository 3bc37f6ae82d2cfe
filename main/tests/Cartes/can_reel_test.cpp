// The station's board layer on real SocketCAN (realcan tests, inside scripts/vm-can.sh): the
// socket manager and the board protocol against the board simulator on the same vcan, both
// opening can0 through the kernel, with candump and cangen as the independent peers.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "bus_can_simule.h"
#include "cartes_essai.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_can.h"
#include "realcan_essai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

namespace {

class CartesSurCanReel : public realcan::Test, protected CartesSurCan {
protected:
    void SetUp() override
    {
        realcan::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        applicationQt();
        plateforme::installerHorloge(&horloge);
        demarrerCartes();
    }
    void TearDown() override
    {
        arreterCartes();
        plateforme::installerHorloge(nullptr);
        realcan::Test::TearDown();
    }
    bool attendre(const std::function<bool()>& condition, int delaiS = 30)
    {
        return passerJusqua(condition, std::chrono::seconds(delaiS), std::chrono::milliseconds(GestionCAN::PERIODE_MS));
    }

    // The silence rule is the station clock's: it stays still here.
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1700000000)};
};

bool contient(const std::vector<std::string>& lignes, const std::string& prefixe)
{
    return std::any_of(lignes.begin(), lignes.end(),
                       [&](const std::string& l) { return l.rfind(prefixe, 0) == 0; });
}

}  // namespace

TEST_F(CartesSurCanReel, ADcChargeStartsAgainstTheBoardSimulator)
{
    realcan::Candump candump(dossier());
    ASSERT_TRUE(candump.pret());
    const std::string scenario = dossier() + "/scenario.txt";
    std::ofstream(scenario) << "plug 31\n";
    realcan::Programme simulateur({BOARD_SIM, "--no-stdin", "--script", scenario}, dossier() + "/board_sim.txt");
    ASSERT_TRUE(simulateur.attendreTexte("ready on can0"));

    ASSERT_NO_FATAL_FAILURE(
        commanderChargeDC([&](const std::function<bool()>& condition) { return attendre(condition); }));

    // What went on the wire, as candump saw it: the station's launch and power commands, the
    // boards' answers.
    const std::vector<std::string> lignes = candump.lignes();
    EXPECT_TRUE(contient(lignes, "can0 01600100#0001")) << "DC launch of side 0";
    EXPECT_TRUE(contient(lignes, "can0 02000000#004E20")) << "power unit: 20,000 W";
    EXPECT_TRUE(contient(lignes, "can0 004003C8#")) << "AC command";
    EXPECT_TRUE(contient(lignes, "can0 01400100#")) << "DC board status";
    EXPECT_TRUE(contient(lignes, "can0 01800000#")) << "power unit status";
}

// The protocol thread dispatches every waiting frame at each 5 ms pass: under 8,000 frames/s
// (twice a saturated 500 kbit/s bus) no frame may be lost to the full ring, nor dispatched out of
// its order. A machine that cannot send that fast (an emulated one) still judges what it sent,
// then reports the flood itself as not played.
TEST_F(CartesSurCanReel, EveryFrameOfAnEightThousandFramesPerSecondFloodIsDispatched)
{
    constexpr uint32_t kIdentifiant = 0x1234567;
    constexpr int kTrames = 24000;  // three seconds at 8,000 frames/s
    uint64_t recues = 0;
    uint64_t horsSuite = 0;
    can.get_gestionnaire()->ajouterReception(kIdentifiant, [&](Gestionnaire_can*, uint32_t, uint8_t* d) {
        uint64_t valeur = 0;  // cangen -D i: a counter from 0, little-endian over the 8 bytes
        for (int i = 7; i >= 0; --i)
            valeur = valeur << 8 | d[i];
        if (valeur != recues)
            ++horsSuite;
        ++recues;
    });
    realcan::Programme cangen({"cangen", "can0", "-g", "0.125", "-e", "-I", "1234567", "-L", "8", "-D", "i", "-n",
                               std::to_string(kTrames)},
                              dossier() + "/cangen.txt");
    const auto debut = std::chrono::steady_clock::now();
    ASSERT_TRUE(attendre([&] { return cangen.attendreFin(0) >= 0; }, 60));
    const double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    ASSERT_EQ(cangen.attendreFin(), 0) << cangen.texte();
    attendre([&] { return recues == kTrames; }, 5);
    std::printf("cangen: %d frames in %.1f s (%.0f frames/s); dispatched up to %llu, %llu out of sequence, "
                "%llu lost to the full ring\n",
                kTrames, duree, kTrames / duree, static_cast<unsigned long long>(recues),
                static_cast<unsigned long long>(horsSuite),
                static_cast<unsigned long long>(can.get_gestionnaire()->get_tramesPerdues()));
    EXPECT_EQ(can.get_gestionnaire()->get_tramesPerdues(), 0u) << "frames lost to the full ring";
    EXPECT_EQ(recues, static_cast<uint64_t>(kTrames));
    EXPECT_EQ(horsSuite, 0u);
    // An emulated machine (TCG) sends far slower: the flood itself was not played. A frame lost
    // or out of order above is a failure all the same.
    if (kTrames / duree < 7200) {
        GTEST_SKIP() << "cangen reached " << static_cast<int>(kTrames / duree)
                     << " frames/s only on this machine: the 8,000 frames/s case needs KVM";
    }
}
