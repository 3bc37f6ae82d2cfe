// The CAN socket manager on the simulated bus: ring and dispatch, transmit schedule, live
// frames, error frames and restarts, failed sends.

#include "Cartes/gestionnaire_can.h"
#include "bus_can_simule.h"
#include "racine_station.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Two extended identifiers that each get a handler in SetUp.
constexpr uint32_t ID_A = 0x1400700;
constexpr uint32_t ID_B = 0x1800A00;

class SocketCan : public testing::Test {
protected:
    void SetUp() override
    {
        CaptureStdout();
        // On success the manager opens with the value 1.
        ASSERT_EQ(g.ouvrir(), 1);
        for (uint32_t id : {ID_A, ID_B})
            g.ajouterReception(id, [this](Gestionnaire_can*, uint32_t i, uint8_t* d) {
                recues.push_back({i, d[0]});
            });
        // Opening and registration log lines are kept for the first test.
        sortieOuverture = GetCapturedStdout();
        // The second endpoint on the same simulated bus is the test's side of the wire: it sends
        // frames to the manager and reads the frames the manager sends.
        ASSERT_NE(pair, nullptr);
    }
    void envoyerDuBus(uint32_t id, uint8_t octet0 = 0)
    {
        // An extended frame with one data byte; a full write returns the frame size.
        ASSERT_EQ(pair->write(trameEtendue(id, {octet0})), static_cast<int>(sizeof(can_frame)));
    }
    // Declared first, so the simulated bus exists before the manager and the endpoint are built.
    BusCanSimule bus;
    Gestionnaire_can g{"can0"};
    std::unique_ptr<plateforme::can::CanEndpoint> pair = plateforme::can::open("can0");
    std::vector<std::pair<uint32_t, uint8_t>> recues;
    std::string sortieOuverture;
};

}  // namespace

TEST_F(SocketCan, OpeningLogsTheInterfaceAndEachRegisteredIdentifier)
{
    // Identifiers are printed as eight lower-case hex digits.
    EXPECT_NE(sortieOuverture.find("[   ][    CAN] can0 at index "), std::string::npos);
    EXPECT_NE(sortieOuverture.find("[   ][    CAN] IN: 0x01400700"), std::string::npos);
    EXPECT_NE(sortieOuverture.find("[   ][    CAN] IN: 0x01800a00"), std::string::npos);
}

TEST_F(SocketCan, DispatchesEveryWaitingFrameInArrivalOrder)
{
    // 450 frames alternating A and B, with the index as the first byte (it wraps past 255).
    for (int i = 0; i < 450; ++i)
        envoyerDuBus(i % 2 ? ID_B : ID_A, static_cast<uint8_t>(i));
    envoyerDuBus(0x1400701);  // filtered out by the receive filter: never reaches the ring
    // Reading only fills the ring; no handler runs until the dispatch below.
    g.recv_MSG();
    EXPECT_EQ(g.get_tramesRecues(), 450u);
    g.traiterReceptions();
    ASSERT_EQ(recues.size(), 450u);
    for (int i = 0; i < 450; ++i) {
        EXPECT_EQ(recues[static_cast<std::size_t>(i)].first, i % 2 ? ID_B : ID_A);
        EXPECT_EQ(recues[static_cast<std::size_t>(i)].second, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(g.get_tramesTraitees(), 450u);
    EXPECT_EQ(g.get_tramesSansTraitement(), 0u);
    // The ring was emptied by the first dispatch, so a second dispatch delivers nothing.
    g.traiterReceptions();
    EXPECT_EQ(recues.size(), 450u);
}

TEST_F(SocketCan, FrameWithoutHandlerIsCountedAndHoldsUpNoOther)
{
    // Same low 24 bits as a registered identifier: the filter lets it in, no handler takes it.
    envoyerDuBus(ID_A, 1);
    // 0x11400700 has the same low 24 bits as ID_A.
    envoyerDuBus(ID_A | 0x10000000, 2);
    envoyerDuBus(ID_B, 3);
    g.recv_MSG();
    g.traiterReceptions();
    ASSERT_EQ(recues.size(), 2u);
    EXPECT_EQ(recues[0].second, 1);
    EXPECT_EQ(recues[1].second, 3);
    EXPECT_EQ(g.get_tramesSansTraitement(), 1u);
    EXPECT_EQ(g.get_tramesTraitees(), 2u);
}

TEST_F(SocketCan, FullRingDropsNewFramesAndCountsThem)
{
    // Six batches of 400 frames, 2400 in all, read after each batch.
    for (int lot = 0; lot < 6; ++lot) {
        for (int i = 0; i < 400; ++i)
            envoyerDuBus(ID_A, static_cast<uint8_t>(lot));
        g.recv_MSG();
    }
    // The ring holds one frame fewer than TAILLE_ANNEAU; every frame past that is counted as lost.
    EXPECT_EQ(g.get_tramesPerdues(), 2400u - (Gestionnaire_can::TAILLE_ANNEAU - 1));
    g.traiterReceptions();
    ASSERT_EQ(recues.size(), static_cast<std::size_t>(Gestionnaire_can::TAILLE_ANNEAU - 1));
    EXPECT_EQ(recues.front().second, 0);  // the oldest frames were kept
    // The last kept frame came from the fifth batch, so the ring filled during it.
    EXPECT_EQ(recues.back().second, 4);
}

TEST_F(SocketCan, FramesLostAtTheEndpointsFullQueueAreCountedToo)
{
    // Sent while nothing reads: more than the endpoint's receive queue holds.
    constexpr uint64_t envoyees = 10000;
    for (uint64_t i = 0; i < envoyees; ++i)
        envoyerDuBus(ID_A, static_cast<uint8_t>(i));
    g.recv_MSG();
    g.traiterReceptions();
    EXPECT_GT(g.get_tramesPerduesSocket(), 0u);
    // Every frame sent is counted exactly once: processed, lost at the ring or lost at the
    // endpoint.
    EXPECT_EQ(g.get_tramesTraitees() + g.get_tramesPerdues() + g.get_tramesPerduesSocket(), envoyees);
    // Counted once: a later read adds only what was lost since.
    const uint64_t perduesSocket = g.get_tramesPerduesSocket();
    envoyerDuBus(ID_B);
    g.recv_MSG();
    EXPECT_EQ(g.get_tramesPerduesSocket(), perduesSocket);
    EXPECT_EQ(g.get_tramesRecues(), g.get_tramesTraitees() + 1);
}

TEST_F(SocketCan, PeriodPSendsEveryPPlus1TicksAndOneShotsLeaveTheList)
{
    uint8_t encodages = 0;
    // The encoder fills byte 0 with a running count each time the frame is sent, so the two
    // periodic sends carry 1 and 2.
    g.ajouterEmission(0x1600100, [&](Gestionnaire_can*, uint32_t, uint8_t* d) { d[0] = ++encodages; },
                      1, 1, 10, MessageCan_s{});
    MessageCan_s m1, m2;
    m1.data[0] = 0xA1;
    m2.data[0] = 0xA2;
    // Two one-shot frames that carry their message unchanged.
    g.ajouterEmission(0x2000000, nullptr, 1, 0, 1, m1);
    g.ajouterEmission(0x2000001, nullptr, 1, 0, 1, m2);
    g.ajouterEmission(0x2000002, nullptr, 0, 1, 0, m2);  // inactive: never sent
    EXPECT_EQ(g.get_nombreEmissions(), 4u);

    std::vector<std::vector<std::string>> parTick;
    for (int tick = 1; tick <= 23; ++tick) {
        // Each call is one transmit tick; what the peer endpoint received is collected per tick.
        g.traiterEmissions();
        parTick.push_back(tramesRecues(*pair));
    }
    // Nothing is sent on tick 1; the one-shots with period 1 go out on tick 2.
    EXPECT_TRUE(parTick[0].empty());
    EXPECT_EQ(parTick[1], (std::vector<std::string>{"02000000#A100000000000000",
                                                    "02000001#A200000000000000"}));
    // Period 10 sends on ticks 11 and 22, every 11 ticks.
    EXPECT_EQ(parTick[10], std::vector<std::string>{"01600100#0100000000000000"});
    EXPECT_EQ(parTick[21], std::vector<std::string>{"01600100#0200000000000000"});
    int total = 0;
    for (const auto& t : parTick)
        total += static_cast<int>(t.size());
    // Four frames over 23 ticks: two one-shots and two periodic sends.
    EXPECT_EQ(total, 4);
    // The one-shots left the list after sending; the periodic frame and the inactive one remain.
    EXPECT_EQ(g.get_nombreEmissions(), 2u);
}

TEST_F(SocketCan, LateTickCountsOnlyTheFramesQueuedByItsPassDueTime)
{
    using std::chrono::milliseconds;
    const auto t0 = bus.horloge.monotonic();
    // -1 when no transmission is scheduled.
    EXPECT_EQ(g.ticksAvantEmission(), -1);
    g.ajouterEmission(0x1600100, nullptr, 1, 1, 10, MessageCan_s{});
    // Period -1 never sends and is left out of the countdown, which stays at the periodic frame's
    // 10.
    g.ajouterEmission(0x2000002, nullptr, 1, 1, -1, MessageCan_s{});  // never sends
    EXPECT_EQ(g.ticksAvantEmission(), 10);
    g.ajouterEmission(0x2000000, nullptr, 1, 0, 1, MessageCan_s{});
    bus.horloge.advance(milliseconds(7));
    g.ajouterEmission(0x2000001, nullptr, 1, 0, 1, MessageCan_s{});
    EXPECT_EQ(g.ticksAvantEmission(), 1);
    // The passes due at 5, 10 and 15 ms run late, at 7 ms: the frame queued at 7 ms starts
    // counting at the pass due at 10 ms.
    std::vector<std::vector<std::string>> parTick;
    for (int passe = 1; passe <= 3; ++passe) {
        // Each pass is given its due time explicitly, although the clock stands at 7 ms.
        g.traiterEmissions(t0 + passe * milliseconds(5));
        parTick.push_back(tramesRecues(*pair));
    }
    EXPECT_EQ(parTick, (std::vector<std::vector<std::string>>{
                           {}, {"02000000#0000000000000000"}, {"02000001#0000000000000000"}}));
    // The periodic frame's 10 minus the three passes.
    EXPECT_EQ(g.ticksAvantEmission(), 7);
}

TEST_F(SocketCan, OnlyLiveFramesRefreshTheLastReception)
{
    const time_t debut = g.get_derniereReception();
    bus.horloge.advance(std::chrono::seconds(10));
    // Handlers are registered so the filter lets these frames in; they still do not count as live
    // traffic.
    for (uint32_t id : {0x1A01100u, 0x1A01200u, 0x1A01300u, 0x1C00100u}) {
        g.ajouterReception(id, [](Gestionnaire_can*, uint32_t, uint8_t*) {});
        envoyerDuBus(id);
    }
    g.recv_MSG();
    EXPECT_EQ(g.get_derniereReception(), debut);
    // The silence deadline has already passed after the 10 s advance.
    EXPECT_LT(g.get_echeanceSilence(), Gestionnaire_can::maintenant());

    can_frame avertissement = trameEtendue(0);
    avertissement.can_id = CAN_ERR_FLAG | CAN_ERR_CRTL;
    avertissement.data[1] = CAN_ERR_CRTL_RX_WARNING;
    ASSERT_TRUE(plateforme::can::injectErrorFrame("can0", avertissement));
    CaptureStdout();
    g.recv_MSG();
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(g.get_derniereReception(), debut + 10);  // an error frame counts as live
    // An error frame is logged with its identifier and its eight data bytes.
    EXPECT_NE(sortie.find("[   ][    CAN] X: 20000004 -   0  4  0  0  0  0  0  0 "),
              std::string::npos)
        << sortie;
    EXPECT_EQ(g.get_redemarrages(), 0u);  // a warning does not restart
}

TEST_F(SocketCan, ErrorClassesThatRestartTheInterface)
{
    const struct {
        const char* nom;
        canid_t classe;
        uint8_t etat;
        bool redemarre;
    } cas[] = {
        {"bus-off", CAN_ERR_BUSOFF, 0, true},
        {"rx passive", CAN_ERR_CRTL, CAN_ERR_CRTL_RX_PASSIVE, true},
        {"tx passive", CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE, true},
        {"rx overflow", CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW, true},
        {"rx warning", CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING, false},
        {"tx warning", CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING, false},
    };
    // Each case injects one error frame and checks for a restart.
    for (const auto& c : cas) {
        const uint64_t avant = g.get_redemarrages();
        // Drains the peer so the read below sees only what this case caused.
        tramesRecues(*pair);
        can_frame erreur = trameEtendue(0);
        erreur.can_id = CAN_ERR_FLAG | c.classe;
        erreur.data[1] = c.etat;
        ASSERT_TRUE(plateforme::can::injectErrorFrame("can0", erreur));
        CaptureStdout();
        g.recv_MSG();
        GetCapturedStdout();
        EXPECT_EQ(g.get_redemarrages() - avant, c.redemarre ? 1u : 0u) << c.nom;
        EXPECT_TRUE(plateforme::can::interfaceUp("can0")) << c.nom;
        // Another endpoint saw the interface go down and up, or nothing at all.
        can_frame f{};
        const int lu = pair->read(f, 0);
        // A restart shows at the peer as a read failing with ENETDOWN; a warning leaves nothing to
        // read.
        EXPECT_EQ(lu == -1 && errno == ENETDOWN, c.redemarre) << c.nom;
    }
}

TEST_F(SocketCan, WithRestartDisabledNeitherErrorsNorSilenceRestart)
{
    // With restarts disabled, neither a bus-off frame nor the timeout check restarts.
    g.set_redemarrageAutorise(false);
    can_frame busOff = trameEtendue(0);
    busOff.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
    ASSERT_TRUE(plateforme::can::injectErrorFrame("can0", busOff));
    CaptureStdout();
    g.recv_MSG();
    g.gererTimeout();
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(g.get_redemarrages(), 0u);
    // The timeout message says that the reset is disabled.
    EXPECT_NE(sortie.find("( ! )[    CAN] --------> CAN timeout, no frames received (reset disabled)"),
              std::string::npos)
        << sortie;

    // Once restarts are allowed again, the same timeout restarts once.
    g.set_redemarrageAutorise(true);
    CaptureStdout();
    g.gererTimeout();
    const std::string active = GetCapturedStdout();
    EXPECT_EQ(g.get_redemarrages(), 1u);
    EXPECT_NE(active.find("--------> CAN timeout, no frames received\n"), std::string::npos);
}

TEST_F(SocketCan, RestartFailureSaysWhichStepFailed)
{
    // A real interface that does not exist: under a station root the "ip" stub is missing,
    // so both steps fail and each says so.
    RacineStation racine;
    ::unsetenv("CAN_SIM_DIR");
    // Unsetting CAN_SIM_DIR makes this manager use a real interface, which does not exist.
    Gestionnaire_can reel("cannexiste0");
    const uint8_t data[8] = {0, CAN_ERR_CRTL_RX_OVERFLOW};
    CaptureStdout();
    // An RX overflow is a class that restarts, so both the down and up steps are tried and each
    // failure is logged.
    reel.traiterErreur("cannexiste0", CAN_ERR_FLAG | CAN_ERR_CRTL, data);
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[ X ][    CAN]  ***** Erreur sur redémarrage interface (étape cannexiste0 -> OFF)"),
              std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("(étape cannexiste0 -> ON)"), std::string::npos) << sortie;
}

TEST_F(SocketCan, FailedSendIsReportedCountedAndLoggedAtMostEvery10s)
{
    const uint8_t data[8] = {1};
    // The first send succeeds and returns 1.
    EXPECT_EQ(g.envoyer(0x1E00000, data), 1);
    // With the interface down, every send below fails with -1.
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", false));
    CaptureStdout();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(g.envoyer(0x1E00000, data), -1);
    // Advancing 10 s allows one more failure log line.
    bus.horloge.advance(std::chrono::seconds(10));
    EXPECT_EQ(g.envoyer(0x1E00000, data), -1);
    const std::string sortie = GetCapturedStdout();
    plateforme::can::setInterfaceUp("can0", true);
    EXPECT_EQ(g.get_echecsEmission(), 6u);
    // Six failures are counted but only two log lines are written: the first failure and the one
    // 10 s later.
    EXPECT_EQ(compter(sortie, "Erreur d'envoi de la trame 0x01e00000"), 2) << sortie;
    EXPECT_NE(sortie.find("(5 échec(s))"), std::string::npos) << sortie;
}

TEST(SocketCanOuverture, OpeningFailsWithoutInterfaceAndRecvSaysTheSocketIsDown)
{
    applicationQt();
    RacineStation racine;
    ::unsetenv("CAN_SIM_DIR");
    // No simulation directory, so the manager looks for a real interface that does not exist.
    Gestionnaire_can g("cannexiste0");
    CaptureStdout();
    EXPECT_EQ(g.ouvrir(), -1);
    // A second failed open logs no second error.
    EXPECT_EQ(g.ouvrir(), -1);
    // Receiving on a socket that never opened logs the down message once and reads nothing.
    g.recv_MSG();
    const uint8_t data[8] = {};
    EXPECT_EQ(g.envoyer(0x1E00000, data), -1);
    const std::string sortie = GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "[ X ][    CAN] Error while opening socket"), 1) << sortie;
    EXPECT_EQ(compter(sortie, "************ socket is down ****************"), 1) << sortie;
}
