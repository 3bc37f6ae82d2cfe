// canpatch on real SocketCAN (realcan tests, inside scripts/vm-can.sh): the tool opens the
// kernel's can0, candump watches what it sends and cansend plays the DC board and the power unit.

#include "can/can_bus.h"
#include "realcan_essai.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

class CanpatchReel : public realcan::Test {
protected:
    void SetUp() override
    {
        realcan::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        candump = std::make_unique<realcan::Candump>(dossier());
        ASSERT_TRUE(candump->pret());
    }
    void TearDown() override
    {
        canpatch.reset();
        candump.reset();
        realcan::Test::TearDown();
    }
    void lancer(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{CANPATCH_BINAIRE};
        argv.insert(argv.end(), options.begin(), options.end());
        canpatch = std::make_unique<realcan::Programme>(argv, dossier() + "/canpatch.txt");
    }
    static void cansend(const std::string& trame) { ASSERT_EQ(realcan::executer({"cansend", "can0", trame}), 0) << trame; }
    // Number of frames candump saw whose text starts with the prefix.
    size_t vues(const std::string& prefixe) const
    {
        size_t n = 0;
        for (const std::string& ligne : candump->lignes())
            n += ligne.rfind("can0 " + prefixe, 0) == 0;
        return n;
    }
    bool attendreVues(const std::string& prefixe, size_t nombre)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (vues(prefixe) < nombre) {
            if (std::chrono::steady_clock::now() >= fin)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::unique_ptr<realcan::Candump> candump;
    std::unique_ptr<realcan::Programme> canpatch;
};

}  // namespace

TEST_F(CanpatchReel, SendsItsPeriodicFrameAndStopsAHotDcBoard)
{
    lancer({});
    ASSERT_TRUE(canpatch->attendreTexte("[  GUARD] Mappage IO/CAN GPU associé"));
    EXPECT_TRUE(attendreVues("01A00000#", 2)) << "the generic frame, once a second";

    cansend("01400700#0001000000000000");  // global state 0
    cansend("01400100#0506000000000000");  // CHAdeMO: no charge
    cansend("01400300#0206000000000000");  // Combo charge state 2
    cansend("01400500#000C001800320000");  // 50 °C
    cansend("01800700#0000002850000000");  // fan duty 80 %
    EXPECT_TRUE(attendreVues("01600100#0002020064000000", 1)) << "the DC board's stop command";
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[  GUARD] nouvel état: SECURITY_ON\n")) << canpatch->texte();
    EXPECT_EQ(canpatch->texte().find("[ X ]"), std::string::npos) << canpatch->texte();
}

TEST_F(CanpatchReel, RestartsTheSilentInterfaceWithIpAndRecovers)
{
    const auto observateur = plateforme::can::open("can0");
    ASSERT_TRUE(observateur);
    lancer({"--resetcan"});
    ASSERT_TRUE(canpatch->attendreTexte("( ! )[   can0] raz interface gérée\n"));
    EXPECT_TRUE(canpatch->attendreTexte("( ! )[   can0] timeout: réceptions\n", 30000)) << canpatch->texte();
    // The restart took the kernel's interface down (ip link set can0 down, then up).
    bool restart = false;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    can_frame trame{};
    while (!restart && std::chrono::steady_clock::now() < fin)
        restart = observateur->read(trame, 100) < 0 && errno == ENETDOWN;
    EXPECT_TRUE(restart);
    bool remonte = false;
    while (!remonte && std::chrono::steady_clock::now() < fin) {
        remonte = plateforme::can::interfaceUp("can0");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(remonte);
    // And the tool goes on sending on the restarted interface. A frame due while the interface
    // was down (between the two ip commands) failed with the error marker and went out after.
    const size_t avant = vues("01A00000#");
    EXPECT_TRUE(attendreVues("01A00000#", avant + 2)) << canpatch->texte();
    std::istringstream lignes(canpatch->texte());
    for (std::string ligne; std::getline(lignes, ligne);) {
        if (ligne.find("[ X ]") != std::string::npos) {
            EXPECT_NE(ligne.find("erreur sur émission trame 0x1a00000: Network is down"), std::string::npos) << ligne;
        }
    }
}
