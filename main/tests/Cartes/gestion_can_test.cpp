// The board protocol over the simulated bus, driven pass by pass with a hand-moved clock: the
// all-boards frame and its life counter, the badge reader frames, each slot's frame bytes, the
// station's periodic frames, the silence restart, and the thread as the station runs it.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "bus_can_simule.h"
#include "cartes_essai.h"
#include "Cartes/gestion_can.h"
#include "protocole_cartes.h"
#include "racine_station.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Trames = std::vector<std::string>;

class ProtocoleCan : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureStdout();
        creerCartes(ac, dc, gpu);
        GetCapturedStdout();
    }
    void TearDown() override { listeEsclaves.clear(); }
    void demarrer()
    {
        CaptureStdout();
        can.demarrer();
        GetCapturedStdout();
        tramesRecues(*pair);
    }
    // Runs passes and returns the frames the bus saw, filtered on an identifier prefix.
    Trames passes(int n, const std::string& prefixe = "")
    {
        Trames vues;
        for (int i = 0; i < n; ++i) {
            can.passe();
            for (const auto& t : tramesRecues(*pair))
                if (t.rfind(prefixe, 0) == 0)
                    vues.push_back(t);
        }
        return vues;
    }
    Trames seconde(const std::string& prefixe)
    {
        bus.horloge.advance(std::chrono::seconds(1));
        return passes(2, prefixe);
    }

    BusCanSimule bus;
    std::unique_ptr<plateforme::can::CanEndpoint> pair = plateforme::can::open("can0");
    std::unique_ptr<Esclave> ac, dc;
    std::unique_ptr<EsclaveGPU> gpu;
    GestionCAN can;
};

}  // namespace

TEST_F(ProtocoleCan, SlotsBeforeReadinessLogAndQueueNothing)
{
    CaptureStdout();
    can.slot_CAN_commande_gpu();
    can.slot_CAN_commande_gpu_off();
    can.slot_CAN_commande_ac(0);
    can.commander_all_Generique();
    can.slot_CAN_Periodique_resetHard_success();
    can.slot_CAN_rfid_lancement();
    can.slot_CAN_rfid_off();
    can.slot_CAN_rfid_commande();
    can.slot_CAN_station_tors(1, true, true, true, true, true);
    can.slot_sendMessage(0x123, MessageCan_s{});
    can.slot_CAN_arm7_reset();  // no manager yet: refused, not a crash
    const std::string sortie = GetCapturedStdout();
    for (const char* texte :
         {"-> slot_CAN_commande_gpu -> can non pret", "-> slot_CAN_commande_ac -> can non pret",
          "-> event_creer_trame_commande_all_Generique -> can non pret",
          "-> event_creer_trame_resetHard_success -> can non pret",
          "-> slot_CAN_rfid_lancement -> can non pret", "-> slot_CAN_rfid_off -> can non pret",
          "-> slot_CAN_station_tors -> can non pret"})
        EXPECT_EQ(compter(sortie, std::string("[ X ][    CAN] ") + texte), 1) << texte;
    EXPECT_EQ(compter(sortie, "can non pret"), 7) << sortie;
    EXPECT_EQ(compter(sortie, "slot_CAN_arm7_reset"), 1) << sortie;
    EXPECT_FALSE(can.estPret());
    EXPECT_EQ(can.get_gestionnaire(), nullptr);
}

TEST_F(ProtocoleCan, AllBoardsFrameOnceASecondWithTheLifeCounter)
{
    demarrer();
    EXPECT_TRUE(can.estPret());
    EXPECT_TRUE(passes(5, "01E00000").empty());  // same second: nothing yet
    for (int s = 1; s <= 3; ++s)
        EXPECT_EQ(seconde("01E00000"),
                  Trames{"01E00000#00000000000000" + std::string(s < 10 ? "0" : "") +
                         std::to_string(s)});
}

TEST(ProtocoleCanCompteur, LifeCounterRunsTo255ThenZeroTwice)
{
    GestionCAN can;
    std::vector<int> octets;
    for (int i = 0; i < 259; ++i)
        octets.push_back(static_cast<int>(can.compteurVieSuivant() & 0xFF));
    EXPECT_EQ(octets[0], 1);
    EXPECT_EQ(octets[254], 255);
    EXPECT_EQ(octets[255], 0);
    EXPECT_EQ(octets[256], 0);
    EXPECT_EQ(octets[257], 1);
}

TEST_F(ProtocoleCan, ReaderOffEverySecondUntilCommandedOn)
{
    demarrer();
    EXPECT_EQ(seconde("004010C8"), Trames{"004010C8#0000000000000000"});
    can.RFID_set_commande(true);
    can.RFID_set_commande(true);
    EXPECT_EQ(passes(2, "004010C8"), Trames{"004010C8#0100000000000000"});
    EXPECT_TRUE(seconde("004010C8").empty());
    can.RFID_set_commande(false);
    EXPECT_EQ(passes(2, "004010C8"), Trames{"004010C8#0000000000000000"});
    EXPECT_EQ(seconde("004010C8"), Trames{"004010C8#0000000000000000"});
    can.slot_CAN_rfid_lancement();
    EXPECT_EQ(passes(2, "004010C8"), Trames{"004010C8#0166000000000000"});
}

TEST_F(ProtocoleCan, EmergencyStopModeGoesOutAtOnceAndOnlyOnChange)
{
    demarrer();
    can.slot_commander_all_modeAru_on();
    can.slot_commander_all_modeAru_on();
    EXPECT_EQ(passes(2, "01E00000"), Trames{"01E00000#0200000000000001"});
    EXPECT_EQ(seconde("01E00000"), Trames{"01E00000#0200000000000002"});
    can.slot_commander_all_modeAru_off();
    can.slot_commander_all_modeAru_off();
    EXPECT_EQ(passes(2, "01E00000"), Trames{"01E00000#0000000000000003"});
}

TEST_F(ProtocoleCan, ResetBitOnlyInTheResetFrame)
{
    demarrer();
    can.slot_commander_all_Reset();
    EXPECT_EQ(passes(2, "01E00000"), Trames{"01E00000#0100000000000001"});
    EXPECT_EQ(seconde("01E00000"), Trames{"01E00000#0000000000000002"});
}

TEST_F(ProtocoleCan, CommandSlotsFrameBytes)
{
    demarrer();
    ac->B().ecrire(0, 1, 0x1AB);
    ac->B().ecrire(1, 1, 0x22);
    gpu->B().ecrire(0, 16, 0x1234);
    gpu->B().ecrire(0, 20, 0xABCD);
    gpu->B().ecrire(0, 19, 0x55);
    gpu->B().ecrire(0, 21, 0x66);
    gpu->set_commande1(true);
    gpu->set_commande2(true);
    gpu->set_commande3(true);

    can.slot_CAN_commande_ac(2);
    EXPECT_TRUE(passes(2, "004003C8").empty());
    can.slot_CAN_commande_ac(0);
    can.slot_CAN_commande_ac(1);
    EXPECT_EQ(passes(2, "004003C8"),
              (Trames{"004003C8#03AB000000000000", "004003C8#0322000000000001"}));

    can.slot_CAN_commande_gpu();
    can.slot_CAN_commande_gpu_off();
    // Flags 1 and 3 go out once; flag 2 stays.
    EXPECT_EQ(passes(2, "02000000"),
              (Trames{"02000000#071234ABCD556600", "02000000#021234ABCD000000"}));
    EXPECT_FALSE(gpu->get_commande1());
    EXPECT_TRUE(gpu->get_commande2());

    can.slot_CAN_station_tors(258, true, false, true, false, true);
    EXPECT_EQ(passes(2, "01C00100"), Trames{"01C00100#0102050100000000"});

    can.slot_CAN_arm7_reset();
    EXPECT_EQ(passes(2, "004003C8"), Trames{"004003C8#0701000000000000"});

    MessageCan_s led;
    led.data[0] = 0xDE;
    led.data[7] = 0xAD;
    can.slot_sendMessage(0x1A01100, led);
    EXPECT_EQ(passes(2, "01A01100"), Trames{"01A01100#DE000000000000AD"});
}

TEST_F(ProtocoleCan, HardResetFramesAddUpEvery201Passes)
{
    demarrer();
    can.slot_CAN_Periodique_resetHard_success();
    can.slot_CAN_Periodique_resetHard_success();
    EXPECT_EQ(passes(201, "02000200"),
              (Trames{"02000200#0100000000000055", "02000200#0100000000000055"}));
    EXPECT_EQ(passes(201, "02000200").size(), 2u);
}

TEST_F(ProtocoleCan, PeriodicBoardFramesCarryTheTables)
{
    dc->B().ecrire(0, 0, 0x11);
    dc->B().ecrire(1, 0, 0x22);
    dc->B().ecrire(0, 9, 1);
    dc->B().ecrire(0, 10, 0x10);
    dc->B().ecrire(0, 8, 0x44);
    ac->B().ecrire(0, 0, 0x30);
    ac->B().ecrire(1, 0, 0x31);
    ac->B().ecrire(0, 1, 0x32);
    ac->B().ecrire(1, 1, 0x33);
    ac->B().ecrire(0, 2, 1);
    demarrer();
    const Trames dcTrames = passes(22, "01600100");
    EXPECT_EQ(dcTrames, (Trames{"01600100#0011222144000000", "01600100#0011222144000000"}));
    EXPECT_EQ(passes(9, "004"),  // passes 23..31: the AC frames go out at the 31st
              (Trames{"004003C8#0332000000000000", "004003C8#0333000000000001",
                      "004003C8#0230000000000000", "004003C8#0231000000000001",
                      "004005C8#0100000000000000"}));
}

TEST_F(ProtocoleCan, WithoutAnAcBoardItsFramesKeepTheirQueuedZeros)
{
    listeEsclaves = {dc.get(), gpu.get()};
    demarrer();
    EXPECT_EQ(passes(31, "004"),
              (Trames{"004003C8#0000000000000000", "004003C8#0000000000000000",
                      "004003C8#0000000000000000", "004003C8#0000000000000000",
                      "004005C8#0000000000000000"}));
    can.slot_CAN_arm7_reset();
    EXPECT_EQ(passes(2, "004003C8"), Trames{"004003C8#0000000000000000"});
}

TEST_F(ProtocoleCan, SilenceOfMoreThan2sRestartsUnlessAFirmwareInstallRuns)
{
    demarrer();
    Gestionnaire_can* g = can.get_gestionnaire();
    bus.horloge.advance(std::chrono::seconds(2));
    CaptureStdout();
    passes(1);
    EXPECT_EQ(g->get_redemarrages(), 0u);  // two seconds: not yet
    bus.horloge.advance(std::chrono::seconds(1));
    passes(1);
    std::string sortie = GetCapturedStdout();
    EXPECT_EQ(g->get_redemarrages(), 1u);
    EXPECT_EQ(compter(sortie, "--------> CAN timeout, no frames received\n"), 1) << sortie;
    passes(3);
    EXPECT_EQ(g->get_redemarrages(), 1u);  // the mark moved to now

    g->set_redemarrageAutorise(false);
    bus.horloge.advance(std::chrono::seconds(3));
    CaptureStdout();
    passes(1);
    sortie = GetCapturedStdout();
    EXPECT_EQ(g->get_redemarrages(), 1u);
    EXPECT_EQ(compter(sortie, "(reset disabled)"), 1) << sortie;

    // A live frame from a board keeps the bus alive.
    g->set_redemarrageAutorise(true);
    bus.horloge.advance(std::chrono::seconds(2));
    ASSERT_GT(pair->write(trameEtendue(0x1400700)), 0);
    passes(1);
    bus.horloge.advance(std::chrono::seconds(1));
    passes(1);
    EXPECT_EQ(g->get_redemarrages(), 1u);
}

TEST(ProtocoleCanFil, RunsOnItsThreadAsTheStationStartsIt)
{
    BusCanSimule bus;
    plateforme::installerHorloge(nullptr);  // the real clock: the thread paces itself
    auto pair = plateforme::can::open("can0");
    CaptureStdout();
    bool vue = false;
    bool lancement = false;
    {
        ProtocoleCartes protocole;
        // The DC command goes out every 11 passes of 5 ms.
        can_frame f{};
        for (int i = 0; i < 200 && !vue; ++i)
            vue = pair->read(f, 25) > 0 &&
                  plateforme::can::formatFrame(f).rfind("01600100", 0) == 0;
        // A queued call from this thread reaches the CAN thread's loop.
        QMetaObject::invokeMethod(protocole.get(), "slot_CAN_rfid_lancement",
                                  Qt::QueuedConnection);
        for (int i = 0; i < 200 && !lancement; ++i)
            lancement = pair->read(f, 25) > 0 &&
                        plateforme::can::formatFrame(f) == "004010C8#0166000000000000";
    }
    GetCapturedStdout();
    EXPECT_TRUE(vue);
    EXPECT_TRUE(lancement);
}

namespace {

// The protocol thread as the station starts it, on the station clock moved by the test: each
// step moves the clock by one pass and waits until the thread has run it.
class FilCan : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureStdout();
        creerCartes(ac, dc, gpu);
        protocole = std::make_unique<ProtocoleCartes>();
        can = protocole->get();
        ASSERT_TRUE(attendre([&] { return can->get_nombrePasses() == 1; }));  // pass 0, at start
        GetCapturedStdout();
        tramesRecues(*pair);
    }
    void TearDown() override
    {
        protocole.reset();
        listeEsclaves.clear();
    }
    static bool attendre(const std::function<bool()>& condition)
    {
        return attendreQue(condition, std::chrono::seconds(10), std::chrono::microseconds(200));
    }
    // Moves the clock by `n` passes at once; the frames of those passes (identifier and data).
    Trames avancer(int n = 1)
    {
        const long attendu = can->get_nombrePasses() + n;
        bus.horloge.advance(n * std::chrono::milliseconds(GestionCAN::PERIODE_MS));
        EXPECT_TRUE(attendre([&] { return can->get_nombrePasses() == attendu; }));
        return tramesRecues(*pair);
    }

    BusCanSimule bus;
    std::unique_ptr<plateforme::can::CanEndpoint> pair = plateforme::can::open("can0");
    std::unique_ptr<Esclave> ac, dc;
    std::unique_ptr<EsclaveGPU> gpu;
    std::unique_ptr<ProtocoleCartes> protocole;
    GestionCAN* can = nullptr;
};

std::string identifiant(const std::string& trame)
{
    return trame.substr(0, trame.find('#'));
}

}  // namespace

TEST_F(FilCan, PeriodicFramesKeepTheirPassesWhetherPassesRunOneByOneOrLate)
{
    // Pass by pass for 1.1 s of station time, then 0.3 s in one move (the thread runs late).
    std::map<long, Trames> parPasse;
    for (long passe = 1; passe <= 220; ++passe)
        for (const std::string& t : avancer())
            parPasse[passe].push_back(identifiant(t));
    Trames tardives;
    for (const std::string& t : avancer(60))
        tardives.push_back(identifiant(t));

    std::map<long, Trames> attendu;
    for (long passe = 10; passe <= 220; passe += 11)
        attendu[passe].push_back("01600100");
    for (long passe = 30; passe <= 220; passe += 31)
        for (const char* id : {"004003C8", "004003C8", "004003C8", "004003C8", "004005C8"})
            attendu[passe].push_back(id);
    // The second changes at pass 200: its frames are queued then and sent by the next pass.
    for (const char* id : {"01E00000", "004010C8"})
        attendu[201].push_back(id);
    EXPECT_EQ(parPasse, attendu);

    // Passes 221..280: DC at 230, 241, ..., 274; AC at 247 and 278.
    EXPECT_EQ(std::count(tardives.begin(), tardives.end(), "01600100"), 5);
    EXPECT_EQ(std::count(tardives.begin(), tardives.end(), "004005C8"), 2);
    EXPECT_EQ(tardives.size(), 5u + 2u * 5u);
}

TEST_F(FilCan, CallsFromOtherThreadsAreServedWhileTheThreadWaits)
{
    Gestionnaire_can* g = can->get_gestionnaire();
    const std::size_t avant = g->get_nombreEmissions();
    // The station clock stands still: only the calls wake the thread.
    QMetaObject::invokeMethod(can, "slot_CAN_rfid_lancement", Qt::QueuedConnection);
    EXPECT_TRUE(attendre([&] { return g->get_nombreEmissions() == avant + 1; }));
    // The badge step's blocking call returns once the thread ran it.
    QMetaObject::invokeMethod(can, "RFID_set_commande", Qt::BlockingQueuedConnection,
                              Q_ARG(bool, true));
    EXPECT_EQ(g->get_nombreEmissions(), avant + 2);
    // A direct call from the main loop's thread queues its frame from this thread.
    can->slot_commander_all_modeAru_on();
    EXPECT_EQ(g->get_nombreEmissions(), avant + 3);
    EXPECT_TRUE(tramesRecues(*pair).empty());

    // Queued before the next pass: counted down by it, sent by the one after.
    EXPECT_TRUE(avancer().empty());
    EXPECT_EQ(avancer(), (Trames{"004010C8#0166000000000000", "004010C8#0100000000000000",
                                 "01E00000#0200000000000001"}));
}

// A peer floods the bus with board frames at 8,000 frames/s (twice a saturated 500 kbit/s bus)
// while the thread runs on the real clock: every frame sent reaches its decoder or, when the
// machine leaves the thread too little time, is counted as dropped (at the endpoint's full
// receive queue or at the full ring); none goes undecoded; and the DC command keeps going out.
// That none is dropped and that the command keeps its period of 11 passes on a machine of the
// station's speed are measured by bench_cartes.
TEST(ProtocoleCanFlot, EveryFrameReachesItsDecoderOrIsCountedAndTheCommandsGoOn)
{
    BusCanSimule bus;
    plateforme::installerHorloge(nullptr);
    std::unique_ptr<Esclave> ac, dc;
    std::unique_ptr<EsclaveGPU> gpu;
    CaptureStdout();
    creerCartes(ac, dc, gpu);
    auto pair = plateforme::can::open("can0");
    pair->setFilters({{0x1600100 | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_EFF_MASK}});
    auto protocole = std::make_unique<ProtocoleCartes>();
    ASSERT_TRUE(protocole->attendrePret());
    Gestionnaire_can* g = protocole->get()->get_gestionnaire();

    const uint32_t trames[] = {0x1400000, 0x1400100, 0x1400200, 0x1400300, 0x1400500,
                               0x1400600, 0x1400700, 0xE002C8,  0xE003C8,  0xE004C8,
                               0xE005C8,  0xF002C8,  0x1800000, 0x1800300, 0x1800A00};
    constexpr int DEBIT = 8000;
    constexpr auto DUREE = std::chrono::seconds(3);
    std::atomic<long> envoyees{0};
    std::thread flot([&] {
        auto e = plateforme::can::open("can0");
        const auto debut = std::chrono::steady_clock::now();
        long n = 0;
        for (auto ms = std::chrono::milliseconds(0); ms < DUREE;) {
            std::this_thread::sleep_until(debut + ms);
            for (int i = 0; i < DEBIT / 1000; ++i, ++n) {
                can_frame f = trameEtendue(trames[n % std::size(trames)], {static_cast<uint8_t>(n)});
                if (e->write(f) > 0)
                    ++envoyees;
            }
            // Woken late, the thread goes on from the millisecond it woke in: the frames of the
            // ones it slept through would make a burst no bus carries.
            ms = std::max(ms + std::chrono::milliseconds(1),
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - debut));
        }
    });
    int commandesDC = 0;
    const auto fin = std::chrono::steady_clock::now() + DUREE;
    can_frame f{};
    while (std::chrono::steady_clock::now() < fin)
        if (pair->read(f, 50) > 0)
            ++commandesDC;
    flot.join();
    attendreQue([&] {
        return g->get_tramesTraitees() + g->get_tramesPerdues() + g->get_tramesPerduesSocket() >=
               static_cast<uint64_t>(envoyees);
    });
    const uint64_t traitees = g->get_tramesTraitees();
    const uint64_t perdues = g->get_tramesPerdues() + g->get_tramesPerduesSocket();
    const uint64_t sansTraitement = g->get_tramesSansTraitement();
    protocole.reset();
    GetCapturedStdout();

    EXPECT_GT(envoyees, 0);
    EXPECT_EQ(traitees + perdues, static_cast<uint64_t>(envoyees));
    EXPECT_EQ(sansTraitement, 0u);
    // The DC command kept going out during the flood.
    EXPECT_GE(commandesDC, 2);
    listeEsclaves.clear();
}
