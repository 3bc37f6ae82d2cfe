// The bus manager on the simulated bus, driven from the test thread: filters and decoding,
// the reception ring, the send queue, error frames and the interface restart.

#include "bus_test.h"
#include "gestionnaire_can.h"
#include "system/clock.h"

#include <cstring>
#include <fstream>

namespace {

// Record kept by the decoder: how many times it was called and the last 8 bytes it received. It is
// owned by the test and reached through the descriptor's proprietaire pointer.
struct Decodage {
    int appels = 0;
    uint8_t donnees[8] = {};
};

// Casts proprietaire back to Decodage, so every descriptor built with this decoder must point to a
// Decodage. It copies all 8 bytes whatever the frame length; the test relies on this to see the
// zero-filled tail.
void decoder(GestionnaireCAN*, TrameCAN_Recue* trame, void* proprietaire)
{
    auto* d = static_cast<Decodage*>(proprietaire);
    ++d->appels;
    std::memcpy(d->donnees, trame->donnees, 8);
}

// Splits an identifier with the three masks into base, code and adresse. The filter and the
// matching work on these parts.
std::unique_ptr<TrameCAN_Recue> descripteur(uint32_t identifiant, Decodage* cible)
{
    auto t = std::make_unique<TrameCAN_Recue>();
    t->base = identifiant & MASQUE_BASE;
    t->code = identifiant & MASQUE_CODE;
    t->adresse = identifiant & MASQUE_ADRESSE;
    t->proprietaire = cible;
    t->decodeur = decoder;
    return t;
}

// Builds an 8-byte frame on base 0x1600000. Example: code 0x100 gives identifier 0x1600100, as the
// send-failure test expects. periode is counted in traiter_emissions passes, and 0 means one shot.
std::unique_ptr<TrameCAN_AEmettre> aEmettre(uint32_t code, uint32_t periode, uint8_t octet0)
{
    auto t = std::make_unique<TrameCAN_AEmettre>();
    t->base = 0x1600000;
    t->code = code;
    t->longueur = 8;
    t->periode = periode;
    t->donnees[0] = octet0;
    return t;
}

class Gestionnaire : public BusSimule {
protected:
    // The simulated bus must exist before init() opens it. init() must return 0, and its console
    // lines are silenced.
    void SetUp() override
    {
        BusSimule::SetUp();
        CaptureConsole silence;
        gestionnaire_ = std::make_unique<GestionnaireCAN>("can0");
        ASSERT_EQ(gestionnaire_->init(), 0);
    }
    void TearDown() override
    {
        // The manager is released before BusSimule tears the simulated bus down.
        gestionnaire_.reset();
        BusSimule::TearDown();
    }
    // Reads what the peer sent (as the notifier would) until the ring holds n frames.
    bool lire_jusqu_a(unsigned n)
    {
        // The lambda is retried by attendre. Each try moves whatever the peer has sent from the
        // socket into the ring, then compares the ring's count with n.
        return attendre([&] {
            gestionnaire_->rec_trames();
            return gestionnaire_->trames_en_attente() >= n;
        });
    }
    std::unique_ptr<GestionnaireCAN> gestionnaire_;
};

// Covers three rules: the socket filter, descriptor matching on bits 0-23, and the first matching
// descriptor winning over later ones.
TEST_F(Gestionnaire, FiltersLetInOnlyDeclaredIdentifiersAndTheFirstDescriptorDecodes)
{
    // Before any declaration every frame comes in; unknown ones are dropped undecoded.
    envoyer(0x1234567, {1});
    ASSERT_TRUE(lire_jusqu_a(1));
    // The frame reached the ring with no descriptor to match it; processing drains it without a
    // decode.
    gestionnaire_->traiter_receptions();
    EXPECT_EQ(gestionnaire_->trames_en_attente(), 0u);

    Decodage premier, second;
    {
        CaptureConsole console;
        gestionnaire_->ajouter_filtre(descripteur(0x1400700, &premier));
        // Two descriptors for the same identifier; only the first one is expected to decode.
        gestionnaire_->ajouter_filtre(descripteur(0x1400700, &second));
        EXPECT_TRUE(console.contient("[   ][   can0] rajout en écoute: 0x1400700\n"));
    }
    envoyer(0x1400800, {9});        // not declared: stopped by the filter
    envoyer(0x5400700, {8});        // same bits 0-23: let in, but decoded by nobody
    envoyer(0x1400700, {1, 2, 3});  // three bytes: the others read as 0
    // 0x1400800 is stopped by the socket filter, so only two frames ever reach the ring.
    ASSERT_TRUE(lire_jusqu_a(2));
    gestionnaire_->traiter_receptions();
    EXPECT_EQ(premier.appels, 1);
    EXPECT_EQ(second.appels, 0);
    const uint8_t attendu[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(premier.donnees, attendu, 8), 0);
    EXPECT_EQ(gestionnaire_->trames_en_attente(), 0u);
}

TEST_F(Gestionnaire, AFullRingLosesTheNextFrame)
{
    // The manual clock starts at epoch second 1,000,000, so reception times can be compared with
    // exact numbers.
    plateforme::ManualClock horloge(std::chrono::system_clock::from_time_t(1'000'000));
    plateforme::installerHorloge(&horloge);
    gestionnaire_->set_derniere_reception(maintenant());
    // Fills the ring to TAILLE_ANNEAU with empty frames, so the next frame has no room.
    for (unsigned i = 0; i < GestionnaireCAN::TAILLE_ANNEAU; ++i)
        gestionnaire_->empiler_reception(std::make_unique<TrameCAN_Recue>());
    horloge.advance(std::chrono::seconds(10));

    envoyer(0x1400001, {});  // lost: first of its burst, so the reception time stays
    // Reads repeatedly over about 20 ms, giving the peer's frame time to arrive and be dropped.
    for (int i = 0; i < 20; ++i) {
        gestionnaire_->rec_trames();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(gestionnaire_->trames_en_attente(), GestionnaireCAN::TAILLE_ANNEAU);
    EXPECT_EQ(gestionnaire_->derniere_reception(), 1'000'000);

    // Frees one slot. The next frame is kept and stamped 10 s later: 1'000'010.
    gestionnaire_->depiler_reception();
    envoyer(0x1400002, {});
    ASSERT_TRUE(lire_jusqu_a(GestionnaireCAN::TAILLE_ANNEAU));
    EXPECT_EQ(gestionnaire_->derniere_reception(), 1'000'010);
    std::unique_ptr<TrameCAN_Recue> derniere;
    // Drains the ring oldest first and keeps the last frame. It must be 0x1400002, which shows the
    // dropped 0x1400001 never entered the ring.
    while (auto t = gestionnaire_->depiler_reception())
        derniere = std::move(t);
    ASSERT_TRUE(derniere);
    EXPECT_EQ(derniere->identifiant(), 0x1400002u);
    plateforme::installerHorloge(nullptr);
}

// Frames queued in order are a periodic frame (period 2) and a one-shot. Trace over four passes:
// pass 1 sends both, periodic first; pass 3 sends the periodic frame again. That gives {1002,
// 1001, 3002}, with each entry encoded as pass*1000 + code/0x100.
TEST_F(Gestionnaire, PeriodicFramesGoEveryPeriodThAndOneShotsOnce)
{
    gestionnaire_->ajouter_trame_a_emettre(aEmettre(0x200, 2, 0xA2));
    gestionnaire_->ajouter_trame_a_emettre(aEmettre(0x100, 0, 0xA0));
    std::vector<int> recues;  // pass number, code
    for (int passe = 1; passe <= 4; ++passe) {
        gestionnaire_->traiter_emissions();
        can_frame frame{};
        // Collects everything sent in this pass, stopping at the first read that does not return a
        // whole can_frame.
        while (pair_->read(frame, 20) == static_cast<int>(sizeof frame))
            recues.push_back(passe * 1000 + static_cast<int>(frame.can_id & MASQUE_CODE) / 0x100);
    }
    EXPECT_EQ(recues, (std::vector<int>{1002, 1001, 3002}));
}

// While the interface is down, the first frame fails and stays at the head, so the frame behind it
// waits too. The error is logged once over two passes. Once the interface is up, both frames go
// out in queue order.
TEST_F(Gestionnaire, AFrameThatCannotBeWrittenStaysQueued)
{
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", false));
    gestionnaire_->ajouter_trame_a_emettre(aEmettre(0x100, 0, 1));
    gestionnaire_->ajouter_trame_a_emettre(aEmettre(0x100, 0, 2));
    {
        CaptureConsole console;
        gestionnaire_->traiter_emissions();
        gestionnaire_->traiter_emissions();
        // Only the start of the line is compared, because the system error text follows it.
        const std::string ligne = "[ X ][   can0] erreur sur émission trame 0x1600100: ";
        EXPECT_NE(console.texte().find(ligne), std::string::npos);
        EXPECT_EQ(console.texte().find(ligne), console.texte().rfind(ligne));  // reported once
    }
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", true));
    gestionnaire_->traiter_emissions();
    can_frame frame{};
    ASSERT_TRUE(recevoir(0x1600100, frame));
    EXPECT_EQ(frame.data[0], 1);
    ASSERT_TRUE(recevoir(0x1600100, frame));
    EXPECT_EQ(frame.data[0], 2);  // order kept
}

// A bus-off error frame read by rec_trames is logged and restarts the interface. The loop polls up
// to 300 times, waiting 10 each time, until the helper sees a restart.
TEST_F(Gestionnaire, BusOffFrameIsLoggedAndRestartsTheInterface)
{
    can_frame erreur{};
    erreur.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
    erreur.can_dlc = CAN_ERR_DLC;
    CaptureConsole console;
    ASSERT_TRUE(plateforme::can::injectErrorFrame("can0", erreur));
    bool redemarre = false;
    for (int i = 0; i < 300 && !redemarre; ++i) {
        gestionnaire_->rec_trames();
        redemarre = redemarrage_vu(10);
    }
    EXPECT_TRUE(redemarre);
    EXPECT_TRUE(plateforme::can::interfaceUp("can0"));
    // 0x20000040 is CAN_ERR_FLAG together with CAN_ERR_BUSOFF from the Linux CAN error header,
    // followed by the eight data bytes.
    EXPECT_TRUE(console.contient("( ! )[   can0] ERR.(0x20000040 - 00 00 00 00 00 00 00 00)\n"));
}

// The restart decision depends on the error class and data byte 1. Bus-off always restarts. CRTL
// restarts for 0x10, 0x20 and 0x01 but not for 0x04 or 0x08. PROT restarts for 0x10 but not for
// 0x02. Expected restarts get 2000 to show up, and expected non-restarts are given 30. After each
// case the interface must be up.
TEST_F(Gestionnaire, RestartDecision)
{
    struct Cas {
        uint32_t classe;
        uint8_t octet1;
        bool redemarre;
    };
    const Cas cas[] = {
        {CAN_ERR_BUSOFF, 0x00, true},  {CAN_ERR_CRTL, 0x10, true},  {CAN_ERR_CRTL, 0x20, true},
        {CAN_ERR_CRTL, 0x01, true},    {CAN_ERR_CRTL, 0x04, false}, {CAN_ERR_CRTL, 0x08, false},
        {CAN_ERR_PROT, 0x10, true},    {CAN_ERR_PROT, 0x02, false},
    };
    for (const Cas& c : cas) {
        const uint8_t donnees[8] = {0, c.octet1, 0, 0, 0, 0, 0, 0};
        gestionnaire_->redemarrer_interface("can0", c.classe, donnees);
        EXPECT_EQ(redemarrage_vu(c.redemarre ? 2000 : 30), c.redemarre)
            << std::hex << c.classe << " " << int(c.octet1);
        EXPECT_TRUE(plateforme::can::interfaceUp("can0"));
    }

    // An interface that is down is left alone.
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", false));
    // Uses up what taking the interface down produced, so the checks below see only what
    // forcer_redemarrage does.
    ASSERT_TRUE(redemarrage_vu(2000));
    gestionnaire_->forcer_redemarrage();
    EXPECT_FALSE(plateforme::can::interfaceUp("can0"));
    ASSERT_TRUE(plateforme::can::setInterfaceUp("can0", true));
    gestionnaire_->forcer_redemarrage();
    EXPECT_TRUE(redemarrage_vu(2000));
}

TEST_F(BusSimule, AnOpeningThatKeepsFailingIsLoggedOncePerTenSeconds)
{
    // A bus folder that is a file: every opening fails, as without any CAN interface.
    const std::string fichier = racine_ + "/pas-un-dossier";
    // A regular file where the bus folder should be makes every opening of can0 fail with "Not a
    // directory".
    std::ofstream(fichier) << "x";
    ::setenv("CAN_SIM_DIR", fichier.c_str(), 1);
    plateforme::ManualClock horloge;
    plateforme::installerHorloge(&horloge);
    GestionnaireCAN gestionnaire("can0");
    const std::string ligne = "[ X ][   can0] can0: error while opening socket - simulated bus " +
                              fichier + "/can0: Not a directory\n";
    // Calls init() a number of times, advancing the manual clock after each call. It then counts
    // how often the error line appears in that batch's console output.
    auto lignes_ecrites = [&](int essais, std::chrono::milliseconds entre) {
        CaptureConsole console;
        for (int i = 0; i < essais; ++i) {
            EXPECT_EQ(gestionnaire.init(), -1);
            horloge.advance(entre);
        }
        size_t n = 0;
        for (size_t at = console.texte().find(ligne); at != std::string::npos;
             at = console.texte().find(ligne, at + 1))
            ++n;
        return n;
    };
    // The worker retries about every 11 ms: attempts from 0 to 9.999 s, then at 10.01 s.
    EXPECT_EQ(lignes_ecrites(910, std::chrono::milliseconds(11)), 1u);
    // Trace: 910 calls at 11 ms steps cover 0 to 9.999 s and log once at 0; the clock is then at
    // 10.01 s. This single call at 10.01 s is 10 s after the last line, so it logs.
    EXPECT_EQ(lignes_ecrites(1, std::chrono::milliseconds(0)), 1u);
    // Both calls fall within 10 s of the line at 10.01 s, so neither logs. The clock ends at 20.01
    // s.
    EXPECT_EQ(lignes_ecrites(2, std::chrono::seconds(5)), 0u);  // at 10.01 s and 15.01 s
    EXPECT_EQ(lignes_ecrites(1, std::chrono::seconds(0)), 1u);  // at 20.01 s
    plateforme::installerHorloge(nullptr);
}

// Each error frame is expected to print as a block between star lines: a class line, then zero,
// one or two detail lines. The cases show several rules. Class 0x44 prints only the CRTL line. A
// protocol type of 0x03 or a location of 0x11 adds no detail line. Class 0x03 prints TX_TIMEOUT.
// An unknown class prints data[1] in hex.
TEST(DecodeurErreurs, ConsoleBlockOfEachKindOfErrorFrame)
{
    struct Cas {
        uint32_t classe;
        uint8_t donnees[8];
        std::vector<std::string> lignes;
    };
    const std::string etoiles = "********************************";
    const Cas cas[] = {
        {0x08, {0, 0, 0x02, 0x03}, {etoiles, "classe:    CAN_ERR_PROT -> protocol violations",
                                    "details 1: CAN_ERR_PROT_FORM -> frame format error",
                                    "details 2: CAN_ERR_PROT_LOC_SOF -> start of frame", etoiles}},
        {0x08, {0, 0, 0x03, 0x03}, {etoiles, "classe:    CAN_ERR_PROT -> protocol violations", etoiles}},
        {0x08, {0, 0, 0x80, 0x11}, {etoiles, "classe:    CAN_ERR_PROT -> protocol violations",
                                    "details 1: CAN_ERR_PROT_TX -> error occured on transmission", etoiles}},
        {0x04, {0, 0x20}, {etoiles, "classe:    CAN_ERR_CRTL -> controller problems",
                           "details 1: CAN_ERR_CRTL_TX_PASSIVE -> reached error passive status TX", etoiles}},
        {0x44, {0, 0x04}, {etoiles, "classe:    CAN_ERR_CRTL -> controller problems",
                           "details 1: CAN_ERR_CRTL_RX_WARNING -> reached warning level for RX errors", etoiles}},
        {0x10, {0, 0, 0, 0, 0x70}, {etoiles, "classe:    CAN_ERR_TRX -> transceiver status",
                                    "details 1: CAN_ERR_TRX_CANL_SHORT_TO_GND -> CANH:0111 CANL:0000", etoiles}},
        {0x40, {}, {etoiles, "classe:    CAN_ERR_BUSOFF -> bus off", etoiles}},
        {0x100, {}, {etoiles, "classe:    CAN_ERR_RESTARTED -> controller restarted ", etoiles}},
        {0x03, {}, {etoiles, "classe:    CAN_ERR_TX_TIMEOUT -> TX timeout (by netdevice driver)", etoiles}},
        {0x200, {0, 0x1c}, {etoiles, "erreur inconnue (data[1] = 1c)", etoiles}},
    };
    for (const Cas& c : cas) {
        CaptureConsole console;
        decoder_trame_erreur("can0", c.classe, c.donnees);
        std::string attendu;
        for (const std::string& ligne : c.lignes)
            attendu += ligne + "\n";
        std::string texte = console.texte();
        std::string sansEntete;
        // Every line must carry the 15-character error tag after its 21-character lead. Only the
        // text after those 36 characters is compared.
        for (size_t debut = 0; debut < texte.size();) {
            const size_t fin = texte.find('\n', debut);
            EXPECT_EQ(texte.substr(debut + 21, 15), "[ X ][   can0] ");
            sansEntete += texte.substr(debut + 36, fin + 1 - debut - 36);
            debut = fin + 1;
        }
        EXPECT_EQ(sansEntete, attendu) << std::hex << c.classe;
    }
}

}  // namespace
