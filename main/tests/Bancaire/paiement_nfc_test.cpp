// The bank-card payment: the amount rounded in cents, the dialogue steps on the station clock
// (answers of another payment, a time-out and the late answer that clears it, an error after an
// answer, the retry delay across a clock set back), the payment configuration's amount and
// closing, and the terminal gateway without terminal, against the stand-in terminal process and
// against an absent one.

#include "Bancaire/nfc_io_gateway.h"
#include "Bancaire/paiement_config.h"
#include "modele_essai.h"
#include "system/clock.h"
#include "terminal_essai.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Tests the card payment, its configuration and its terminal gateway against a manual station
// clock. SetUp installs that clock and TearDown removes it, so every time-out and retry delay
// moves only when a test advances or sets it. Log lines are checked by capturing standard output
// around an action. The gateway tests build their own NFCIOGateway, and a Reponses object records
// which success or failure signals fired, with the payment id of the last failure. The
// TerminalEssai process is steered by text commands into errors, late answers or silence.
class PaiementCarte : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        // Installed before any step reads the time. TearDown puts nullptr back because the clock
        // is a fixture member and dies with the fixture.
        plateforme::installerHorloge(&horloge);
    }
    void TearDown() override { plateforme::installerHorloge(nullptr); }
    // What the action logged.
    template <class Action>
    static std::string journal(Action action)
    {
        // Everything the action prints is captured until GetCapturedStdout ends the capture, so
        // captures must not nest.
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    plateforme::ManualClock horloge;
    PaiementNFC paiement;
};

TEST_F(PaiementCarte, AmountsAreRoundedUpToTheCentWithoutBinaryError)
{
    // Each pair is an amount and its cents, with any fraction of a cent rounded up: 3.141 gives
    // 315 and 2.001 gives 201, while 2.2 and 0.1 + 0.2 still give exactly 220 and 30.
    const std::pair<double, long long> cas[] = {
        {2.2, 220}, {3.141, 315}, {12.341, 1235}, {2.001, 201}, {2.0, 200}, {2.5, 250},
        {0.1 + 0.2, 30}, {0.0, 0},
    };
    NFCPhase2& phase2 = paiement.get_phase2();
    for (const auto& [montant, centimes] : cas) {
        SCOPED_TRACE(montant);
        phase2.set_montant(montant);
        EXPECT_EQ(phase2.get_montantCentimes(), centimes);
        EXPECT_DOUBLE_EQ(phase2.get_montantArrondi(), static_cast<double>(centimes) / 100.0);
    }
    // The amount changes to a different value first, so the first 3.141 below is a real change and
    // gets logged.
    phase2.set_montant(0.0);
    const std::string lignes = journal([&] {
        phase2.set_montant(3.141);
        phase2.set_montant(3.141);
    });
    // find equal to rfind means the line appears at most once, so setting the same amount a second
    // time does not log again. The next check shows that it appears once.
    EXPECT_EQ(lignes.find("montant réel = 3.141 (arr. 3.15)"),
              lignes.rfind("montant réel = 3.141 (arr. 3.15)"));
    EXPECT_NE(lignes.find("[  P.NFC] 0: montant réel = 3.141 (arr. 3.15)"), std::string::npos)
        << lignes;
}

TEST_F(PaiementCarte, AStepTakesOnlyTheAnswersOfItsOwnPendingRequest)
{
    paiement.set_id(3);
    NFCPhase1& phase1 = paiement.get_phase1();
    // Nothing asked: an answer is not this payment's.
    phase1.slot_maj_transaction_started(3, "CARD", "TX-0");
    EXPECT_FALSE(phase1.estReponseRecue());

    // nouveau opens a request. Only from then on do answers with this payment's id 3 count. The
    // answers below with ids 2 and 4, including an error, are ignored.
    paiement.nouveau();
    EXPECT_FALSE(paiement.estTermine());
    phase1.slot_maj_transaction_started(2, "OTHER", "TX-2");
    phase1.slot_maj_error(4, NFCErr::TERMINAL__PAYMENT_REFUSED);
    EXPECT_FALSE(phase1.estReponseRecue());
    EXPECT_FALSE(phase1.estEchouee());
    phase1.slot_maj_transaction_started(3, "4970100000001234", "TX-3");
    EXPECT_TRUE(phase1.estReponseRecue());
    EXPECT_EQ(phase1.get_carte(), "4970100000001234");
    EXPECT_EQ(phase1.get_transaction(), "TX-3");
    // An error after the answer replaces it.
    const std::string erreur =
        journal([&] { phase1.slot_maj_error(3, NFCErr::TERMINAL__COM); });
    // TERMINAL__COM is classed as an error other than a refusal or a time-out.
    EXPECT_FALSE(phase1.estReponseRecue());
    EXPECT_TRUE(phase1.estEchouee());
    EXPECT_TRUE(phase1.estAutreErreur());
    EXPECT_NE(erreur.find("( ! )[  P.NFC] Erreur: TERMINAL__COM"), std::string::npos) << erreur;

    // Closed: the reference is kept, a late answer of the closed payment is not taken.
    paiement.terminer();
    // The reference is the transaction number taken from the answer accepted before the error.
    EXPECT_EQ(paiement.get_reference(), "TX-3");
    phase1.slot_maj_transaction_started(3, "CARD", "TX-9");
    EXPECT_FALSE(phase1.estReponseRecue());
}

TEST_F(PaiementCarte, ATimedOutStepTakesItsLateFinalAnswer)
{
    NFCPhase2& phase2 = paiement.get_phase2();
    phase2.set_montant(4.5);
    // Sending the request starts the step's time-out on the manual clock.
    phase2.demanderPaiement();
    EXPECT_TRUE(phase2.get_demandeEnvoyee());
    // At 119 s the step is still waiting. The time-out is checked only when actualiser runs.
    horloge.advance(119s);
    paiement.actualiser();
    EXPECT_FALSE(phase2.estEchouee());
    // The total reaches 120 s, so the time-out fires and is reported as TIMEOUT_IHM.
    horloge.advance(1s);
    paiement.actualiser();
    EXPECT_TRUE(phase2.estEchouee());
    EXPECT_TRUE(phase2.estErreurDelai());
    EXPECT_EQ(phase2.nomErreur(), "TIMEOUT_IHM");
    // The terminal debited after all: the step shows it answered, no longer failed.
    const std::time_t heure = std::chrono::system_clock::to_time_t(horloge.wall());
    phase2.slot_maj_transaction_terminee(0);
    EXPECT_TRUE(phase2.estReponseRecue());
    EXPECT_FALSE(phase2.estEchouee());
    EXPECT_EQ(phase2.get_heureReponse(), heure);
    // The receipts are now to be read.
    EXPECT_FALSE(paiement.get_lecteurTickets().get_ticketsEnvoyes());
}

TEST_F(PaiementCarte, RetryDelayIsTenSecondsEvenAcrossAClockSetBack)
{
    // The retry delay belongs to the NFCDial base, reached here through phase 2.
    NFCDial& etape = paiement.get_phase2();
    // No delay has been started yet, so it counts as already elapsed.
    EXPECT_TRUE(etape.delaiEcoule());
    etape.demarrerDelai();
    horloge.advance(6s);
    EXPECT_FALSE(etape.delaiEcoule());
    // An hour back: the six seconds seen still count, no hour is added.
    horloge.setWall(horloge.wall() - 1h);
    EXPECT_FALSE(etape.delaiEcoule());
    // The delay counts elapsed time, not wall time: 6 s plus 3 s makes 9 s, still short of 10. The
    // next second reaches 10.
    horloge.advance(3s);
    EXPECT_FALSE(etape.delaiEcoule());
    horloge.advance(1s);
    EXPECT_TRUE(etape.delaiEcoule());
}

TEST_F(PaiementCarte, ConfigurationKeepsTheAmountOfTheClosedCardPayment)
{
    PaiementConfig config;
    // A fresh configuration has no mode, counts as finished and has a zero amount.
    EXPECT_TRUE(config.estTermine());
    EXPECT_EQ(config.get_montant(), 0.0);
    // Choosing card mode makes the configuration unfinished, and this mode needs no activation.
    config.set_mode(PaiementConfig::MODE_CARTE_BANCAIRE);
    EXPECT_FALSE(config.estTermine());
    EXPECT_TRUE(config.estModeSansActivation());
    config.activer();
    config.get_paiementNFC().nouveau();
    EXPECT_FALSE(config.estTermine());
    config.get_paiementNFC().get_phase2().set_montant(3.141);
    // actualiser picks up phase 2's rounded amount: 3.141 becomes 3.15.
    config.actualiser();
    EXPECT_DOUBLE_EQ(config.get_montant(), 3.15);
    config.demanderPaiement();
    // Closing resets the mode to MODE_AUCUN and clears the payment request, but keeps the card
    // amount.
    config.terminer();
    EXPECT_DOUBLE_EQ(config.get_montant(), 3.15);
    EXPECT_EQ(config.get_mode(), PaiementConfig::MODE_AUCUN);
    EXPECT_FALSE(config.get_demandePaiement());
    EXPECT_TRUE(config.estTermine());

    config.set_mode(PaiementConfig::MODE_BADGE);
    // Activating badge mode sets the amount back to 0.
    config.activer();
    EXPECT_EQ(config.get_montant(), 0.0);
    config.terminer();
    EXPECT_EQ(config.get_montant(), 0.0);
}

// The gateway's answers to one payment's requests, as the steps receive them.
struct Reponses {
    // Each success signal overwrites ok, so ok holds the last success only. Each failure appends
    // its error and keeps the id of the last failing payment.
    explicit Reponses(NFCIOGateway& g)
    {
        QObject::connect(&g, &NFCIOGateway::event__ans__transactionStarted,
                         [this](u_int8_t, std::string c, std::string t) { ok = c + "/" + t; });
        QObject::connect(&g, &NFCIOGateway::event__ans__cardUIDAcquired,
                         [this](u_int8_t, std::string u) { ok = u; });
        QObject::connect(&g, &NFCIOGateway::event__ans__transactionCanceled,
                         [this](u_int8_t) { ok = "canceled"; });
        QObject::connect(&g, &NFCIOGateway::event__ans__transactionFinished,
                         [this](u_int8_t) { ok = "finished"; });
        QObject::connect(&g, &NFCIOGateway::event__ans__ticketContent,
                         [this](u_int8_t, std::string, std::string m) { ok = m; });
        // One lambda serves every failure signal in this list.
        for (auto signal : {&NFCIOGateway::event__ans__transactionStarted__failure,
                            &NFCIOGateway::event__ans__cardUIDAcquired__failure,
                            &NFCIOGateway::event__ans__transactionFinished__failure,
                            &NFCIOGateway::event__ans__ticketContent__failure})
            QObject::connect(&g, signal, [this](u_int8_t id, NFCErr e) {
                payment = id;
                erreurs.push_back(e);
            });
    }
    std::string ok;
    // -1 means that no failure has arrived yet.
    int payment = -1;
    std::vector<NFCErr> erreurs;
};

// Sends all five requests for one payment in this order. processPayment's 2.5 reaches the terminal
// as 250 cents.
void toutDemander(NFCIOGateway& g, u_int8_t id)
{
    g.slot__req__payBail(id);
    g.slot__req__readCardUID(id);
    g.slot__req__processPayment(id, "TX", 2.5);
    g.slot__req__cancelPayment(id, "TX");
    g.slot__req__readClientTicket(id, "TX");
}

TEST(GatewayPaiement, WithoutTerminalEveryRequestFailsUndefined)
{
    assurerAppliQt();
    ::unsetenv(NFCIOGateway::VARIABLE_TERMINAL);
    // With no terminal configured, all five requests fail with UNDEFINED and no success fires.
    NFCIOGateway gateway;
    Reponses r(gateway);
    toutDemander(gateway, 2);
    EXPECT_EQ(r.ok, "");
    EXPECT_EQ(r.payment, 2);
    EXPECT_EQ(r.erreurs, std::vector<NFCErr>(5, NFCErr::UNDEFINED));
    testing::internal::CaptureStdout();
    // 20 € is the deposit already in use, since payBail sends 2000 cents, so setting it again logs
    // nothing. A new value is logged.
    gateway.set_caution(20.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    gateway.set_caution(30.0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Caution: affectée à 30€"),
              std::string::npos);
}

TEST(GatewayPaiement, AnAbsentTerminalIsAnIpcError)
{
    assurerAppliQt();
    int port = 0;
    {
        // The terminal runs only long enough to get a port and stops at the end of the block, so
        // nothing listens on that port afterwards.
        TerminalEssai terminal;
        port = terminal.port();
    }
    ::setenv(NFCIOGateway::VARIABLE_TERMINAL, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    NFCIOGateway gateway;
    ::unsetenv(NFCIOGateway::VARIABLE_TERMINAL);
    Reponses r(gateway);
    // The connection to the closed port is refused, and this is reported as an IPC error.
    gateway.slot__req__payBail(1);
    EXPECT_EQ(r.erreurs, std::vector<NFCErr>{NFCErr::IPC__CONNECTION});
}

TEST(GatewayPaiement, TheTerminalsAnswersAndErrorsReachTheSteps)
{
    assurerAppliQt();
    TerminalEssai terminal;
    // A port of 0 means the terminal process did not start, so the rest of the test would be
    // meaningless.
    ASSERT_NE(terminal.port(), 0);
    NFCIOGateway gateway;
    Reponses r(gateway);
    toutDemander(gateway, 1);
    EXPECT_TRUE(r.erreurs.empty());
    // ok ends on the content of the last request, the merchant ticket of readClientTicket.
    EXPECT_EQ(r.ok, "MERCHANT TICKET \"TX\"");
    // attendre waits until the terminal has logged this request line.
    EXPECT_TRUE(terminal.attendre("request processPayment payment=1 amount_cents=250 reference=TX"));
    EXPECT_TRUE(terminal.attendre("request payBail payment=1 amount_cents=2000"));

    struct Cas {
        const char* comportement;
        void (*requete)(NFCIOGateway&);
        NFCErr erreur;
    };
    // Each command makes the terminal answer the next request in a given way. The table pairs that
    // answer with the error the gateway must report for payment 4.
    const Cas cas[] = {
        {"payBail error 9", [](NFCIOGateway& g) { g.slot__req__payBail(4); },
         NFCErr::TERMINAL__PAYMENT_REFUSED},
        {"payBail error 8", [](NFCIOGateway& g) { g.slot__req__payBail(4); },
         NFCErr::TERMINAL__TIMEOUT},
        {"processPayment error 6",
         [](NFCIOGateway& g) { g.slot__req__processPayment(4, "TX", 1.0); },
         NFCErr::TERMINAL__SESSION_NOT_EXIST},
        {"readClientTicket error 42",
         [](NFCIOGateway& g) { g.slot__req__readClientTicket(4, "TX"); },
         NFCErr::SYNTAX__RESPONSE_STATUS},
        {"readCardUID malformed", [](NFCIOGateway& g) { g.slot__req__readCardUID(4); },
         NFCErr::SYNTAX__RESPONSE_JSON},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.comportement);
        // If the terminal refuses the command, the case is stopped rather than checked against the
        // wrong behaviour.
        ASSERT_TRUE(terminal.commander(c.comportement));
        r.erreurs.clear();
        c.requete(gateway);
        EXPECT_EQ(r.erreurs, std::vector<NFCErr>{c.erreur});
        EXPECT_EQ(r.payment, 4);
    }

    // A late answer is still the answer; a silent terminal is given up on.
    ASSERT_TRUE(terminal.commander("cancelPayment late 300"));
    r.ok.clear();
    gateway.slot__req__cancelPayment(5, "TX");
    EXPECT_EQ(r.ok, "canceled");
    ASSERT_TRUE(terminal.commander("payBail silent"));
    r.erreurs.clear();
    // The silent terminal never answers, so payBail blocks until this thread calls arreter. The
    // request then fails with IPC__RX.
    std::thread arret([&] {
        std::this_thread::sleep_for(300ms);
        gateway.arreter();
    });
    gateway.slot__req__payBail(6);
    arret.join();
    EXPECT_EQ(r.erreurs, std::vector<NFCErr>{NFCErr::IPC__RX});
}

}  // namespace
