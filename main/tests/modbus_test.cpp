// The Modbus RTU line and the request scheduler against a real libmodbus slave (the test tool)
// on a pseudo-terminal linked at the station's /dev/ttyS1.

#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "attente_essai.h"
#include "journal_qt.h"
#include "outil_modbus.h"
#include "racine_station.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class LigneModbus : public testing::Test {
protected:
    std::string ttyS1() const { return racine.chemin("/dev/ttyS1"); }
    RacineStation racine;
    JournalQt journal;
};

// Worker passes run by the test itself: counting, election, then the scheduler's cycle.
class Passes {
public:
    explicit Passes(GestionModbus& m) : modbus(m), liste(m.get_requetes()) {}
    std::deque<Modbus_Requete*> passe()
    {
        modbus.actualiserCompteurs();
        modbus.elireRequete();
        liste.cycle();
        ++compte;
        return liste.get_lot();
    }
    // Runs passes until one serves a request; the number of passes it took (0: none in max).
    long jusquAuService(long max = 100000)
    {
        for (long n = 1; n <= max; ++n)
            if (!passe().empty())
                return n;
        return 0;
    }
    GestionModbus& modbus;
    ListeRequetesModbus liste;
    long compte = 0;
};

std::unique_ptr<EsclaveCEP> capteur(const char* nom, int adresseModbus, GestionModbus* modbus)
{
    CaptureStdout();
    auto cep = std::make_unique<EsclaveCEP>(nom, 100, 0, adresseModbus, "Voie", "11", nullptr,
                                            modbus);
    GetCapturedStdout();
    return cep;
}

}  // namespace

TEST_F(LigneModbus, HoldingRegistersComeBackAsUnsignedDecimalTexts)
{
    OutilModbus outil(ttyS1(), {"--adresse", "11", "--registre", "100=65535", "--registre",
                                "101=7"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;

    std::vector<std::string> valeurs;
    ASSERT_EQ(modbus.lireRegistres(11, 100, valeurs, 3, 200000), 0);
    EXPECT_EQ(valeurs, (std::vector<std::string>{"65535", "7", "0"}));
    EXPECT_EQ(outil.lectures(1), std::vector<std::string>{"lecture 100 3"});
    // The pseudo-terminal has no RS-485 mode: said once per transaction, and the read went on.
    EXPECT_EQ(journal.compter("[ X ][ MODBUS] [Init] Mode RS-485 non disponible : "), 1);
    EXPECT_EQ(journal.compter("Erreur de connexion"), 0);
}

TEST_F(LigneModbus, EachReadAddressesItsOwnSlaveAndASilentOneLeavesTheValues)
{
    OutilModbus outil(ttyS1(), {"--adresse", "11", "--registre", "0=1"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;

    std::vector<std::string> valeurs = {"x"};
    EXPECT_EQ(modbus.lireRegistres(12, 0, valeurs, 1, 50000), -1);
    EXPECT_EQ(valeurs, std::vector<std::string>{"x"});
    EXPECT_EQ(modbus.lireRegistres(11, 0, valeurs, 1, 50000), 0);
    EXPECT_EQ(valeurs, std::vector<std::string>{"1"});
    EXPECT_EQ(modbus.lireRegistres(12, 0, valeurs, 1, 50000), -1);
    EXPECT_EQ(outil.lectures(1).size(), 1u);
}

TEST_F(LigneModbus, TimeoutAboveOneSecondIsKept)
{
    // The slave answers after 0.7 s: in time for 1.2 s, too late for 0.3 s.
    OutilModbus outil(ttyS1(), {"--adresse", "11", "--delai", "700"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;
    std::vector<std::string> valeurs;
    EXPECT_EQ(modbus.lireRegistres(11, 0, valeurs, 1, 1200000), 0);
    EXPECT_EQ(modbus.lireRegistres(11, 0, valeurs, 1, 300000), -1);
}

TEST_F(LigneModbus, SensorReadFillsRowZeroOfTableC)
{
    OutilModbus outil(ttyS1(), {"--adresse", "11", "--registre", "100=65535", "--registre",
                                "101=3"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;
    auto cep = capteur("cep0", 11, &modbus);
    EXPECT_EQ(cep->modbus_lire(1, 60000), 0);
    EXPECT_EQ(cep->C().lire(0, 0), 65535);
    EXPECT_EQ(cep->C().lire(0, 1), 3);
    EXPECT_EQ(outil.lectures(1), std::vector<std::string>{"lecture 100 2"});
}

// ---- reachability

TEST_F(LigneModbus, SilentSensorIsUnreachableAtItsTenthPollThenPolledEvery30sAtPriority3)
{
    OutilModbus outil(ttyS1(), {"--adresse", "12", "--registre", "100=4", "--registre", "101=9",
                                "--muet"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;
    auto cep = capteur("cep0", 12, &modbus);
    CaptureStdout();
    cep->modbus_creerRequete();
    GetCapturedStdout();
    Passes passes(modbus);
    Modbus_Requete* requete = cep->get_requetesModbus().at(0);
    const std::string perdu = "[ X ][ MODBUS] carte CEP d'adresse 12 n'est plus joignable par Modbus";

    // Counted in 5 ms passes: due after 2000 passes, served by the next one.
    for (int poll = 1; poll <= 9; ++poll) {
        ASSERT_EQ(passes.jusquAuService(), 2001) << "poll " << poll;
        EXPECT_EQ(requete->get_nombreEchecs(), poll);
    }
    EXPECT_EQ(cep->get_etatCommunication(), 1);
    EXPECT_EQ(journal.compter("joignable"), 0);

    ASSERT_EQ(passes.jusquAuService(), 2001);
    EXPECT_EQ(cep->get_etatCommunication(), 0);
    ASSERT_EQ(journal.compter("joignable"), 1);
    EXPECT_EQ(journal.compter(perdu), 1);
    EXPECT_EQ(requete->get_prioriteCourante(), 3);
    EXPECT_EQ(requete->get_intervalleCourant(), 30000);
    EXPECT_EQ(requete->get_timeoutCourant(), 60000);
    EXPECT_EQ(requete->get_nombreEchecs(), 0);

    for (int poll = 1; poll <= 2; ++poll) {
        ASSERT_EQ(passes.jusquAuService(), 6001);
        EXPECT_EQ(requete->get_nombreEchecs(), poll);
    }
    EXPECT_EQ(journal.compter("joignable"), 1);

    outil.basculer();
    ASSERT_EQ(passes.jusquAuService(), 6001);
    EXPECT_EQ(cep->get_etatCommunication(), 1);
    EXPECT_EQ(journal.compter(
                  "[   ][ MODBUS] carte CEP d'adresse 12 est de nouveau joignable par Modbus"),
              1);
    EXPECT_EQ(requete->get_prioriteCourante(), 0);
    EXPECT_EQ(requete->get_intervalleCourant(), 10000);
    EXPECT_EQ(requete->get_nombreEchecs(), 0);
    EXPECT_EQ(cep->C().lire(0, 0), 4);
    EXPECT_EQ(cep->C().lire(0, 1), 9);
    ASSERT_EQ(passes.jusquAuService(), 2001);
    EXPECT_EQ(journal.compter("joignable"), 2);
}

TEST_F(LigneModbus, NineFailuresThenAnAnswerLeaveNoTrace)
{
    OutilModbus outil(ttyS1(), {"--adresse", "12", "--muet"});
    ASSERT_TRUE(outil.estPret());
    GestionModbus modbus;
    auto cep = capteur("cep0", 12, &modbus);
    CaptureStdout();
    Modbus_Requete* requete = modbus.creerRequete(cep.get(), 1, Modbus_Requete::TYPE_PERIODIQUE,
                                                  10, 60000, 0, true);
    GetCapturedStdout();
    Passes passes(modbus);
    for (int poll = 1; poll <= 9; ++poll)
        ASSERT_NE(passes.jusquAuService(), 0);
    EXPECT_EQ(requete->get_nombreEchecs(), 9);
    outil.basculer();
    ASSERT_NE(passes.jusquAuService(), 0);
    EXPECT_EQ(requete->get_nombreEchecs(), 0);
    EXPECT_EQ(cep->get_etatCommunication(), 1);
    EXPECT_EQ(journal.compter("joignable"), 0);
}

// ---- election (no line under the root: every read fails at once, which the order ignores)

class Election : public LigneModbus {
protected:
    Modbus_Requete* requete(EsclaveCEP& cep, int type, int priorite, bool actif = true)
    {
        CaptureStdout();
        Modbus_Requete* r = modbus.creerRequete(&cep, 1, type, 50, 60000, priorite, actif);
        GetCapturedStdout();
        return r;
    }
    GestionModbus modbus;
    std::unique_ptr<EsclaveCEP> a = capteur("cep0", 11, &modbus);
    std::unique_ptr<EsclaveCEP> b = capteur("cep1", 12, &modbus);
};

TEST_F(Election, EqualPrioritiesDueTogetherGoInListOrderOnePassApart)
{
    Modbus_Requete* premiere = requete(*a, Modbus_Requete::TYPE_PERIODIQUE, 0);
    Modbus_Requete* seconde = requete(*b, Modbus_Requete::TYPE_PERIODIQUE, 0);
    Passes passes(modbus);
    ASSERT_EQ(passes.jusquAuService(), 11);
    EXPECT_EQ(passes.liste.get_lot(), std::deque<Modbus_Requete*>{premiere});
    EXPECT_TRUE(seconde->estEchue());
    EXPECT_FALSE(seconde->estMarquee());
    EXPECT_EQ(passes.passe(), std::deque<Modbus_Requete*>{seconde});
    EXPECT_TRUE(passes.passe().empty());
}

TEST_F(Election, MostUrgentGoesFirstTheOtherOnePassLater)
{
    Modbus_Requete* basse = requete(*a, Modbus_Requete::TYPE_PERIODIQUE, 0);
    Modbus_Requete* urgente = requete(*b, Modbus_Requete::TYPE_PERIODIQUE, 3);
    Passes passes(modbus);
    ASSERT_NE(passes.jusquAuService(), 0);
    EXPECT_EQ(passes.liste.get_lot(), std::deque<Modbus_Requete*>{urgente});
    EXPECT_EQ(passes.passe(), std::deque<Modbus_Requete*>{basse});
}

TEST_F(Election, InactiveRequestIsNeverDue)
{
    Modbus_Requete* inactive = requete(*a, Modbus_Requete::TYPE_PERIODIQUE, 3, false);
    Passes passes(modbus);
    EXPECT_EQ(passes.jusquAuService(500), 0);
    EXPECT_FALSE(inactive->estEchue());
    EXPECT_EQ(inactive->get_nombreEchecs(), 0);
}

TEST_F(Election, ServedOneShotLeavesTheListAndTheElection)
{
    Modbus_Requete* unique = requete(*a, Modbus_Requete::TYPE_PONCTUELLE, 3);
    Modbus_Requete* periodique = requete(*b, Modbus_Requete::TYPE_PERIODIQUE, 0);
    Passes passes(modbus);
    ASSERT_NE(passes.jusquAuService(), 0);
    EXPECT_EQ(passes.liste.get_lot(), std::deque<Modbus_Requete*>{unique});
    EXPECT_EQ(passes.liste.get_requetes(), std::deque<Modbus_Requete*>{periodique});
    EXPECT_EQ(passes.passe(), std::deque<Modbus_Requete*>{periodique});
    EXPECT_EQ(passes.jusquAuService(), 11);
    EXPECT_EQ(passes.liste.get_lot(), std::deque<Modbus_Requete*>{periodique});
}

TEST_F(Election, RemovingTakesTheLastOccurrenceOnly)
{
    Modbus_Requete* r1 = requete(*a, Modbus_Requete::TYPE_PERIODIQUE, 0);
    Modbus_Requete* r2 = requete(*b, Modbus_Requete::TYPE_PERIODIQUE, 0);
    ListeRequetesModbus liste({r1, r2, r1});
    liste.retirer(r1);
    EXPECT_EQ(liste.get_requetes(), (std::deque<Modbus_Requete*>{r1, r2}));
    ListeRequetesModbus autre({r2});
    autre.retirer(r1);
    EXPECT_EQ(autre.get_requetes(), std::deque<Modbus_Requete*>{r2});
}

// The worker counts the passes it slept through at once: the same requests are served at the
// same passes as when every pass runs, through reachability changes and priority classes.
TEST_F(Election, PassesCountedAtOnceServeAtTheSamePassesAsOneByOne)
{
    struct Requete {
        int intervalle, priorite;
    };
    const Requete table[] = {{50, 0}, {20, 3}, {35, 0}, {20, 0}};
    using Service = std::pair<long, int>;  // pass, request
    auto servir = [&](bool enUneFois) {
        GestionModbus gestion;
        std::vector<std::unique_ptr<EsclaveCEP>> cartes;
        std::vector<Modbus_Requete*> creees;
        for (const Requete& r : table) {
            cartes.push_back(capteur("cep", 11, &gestion));
            CaptureStdout();
            creees.push_back(gestion.creerRequete(cartes.back().get(), 1,
                                                  Modbus_Requete::TYPE_PERIODIQUE, r.intervalle,
                                                  60000, r.priorite, true));
            GetCapturedStdout();
        }
        ListeRequetesModbus liste(gestion.get_requetes());
        std::vector<Service> services;
        for (long passe = 0; passe < 20000;) {
            const long n = enUneFois ? gestion.passesAvantService() : 1;
            gestion.actualiserCompteurs(n);
            passe += n;
            gestion.elireRequete();
            liste.cycle();
            for (Modbus_Requete* servie : liste.get_lot())
                if (passe <= 20000)
                    services.emplace_back(passe, std::find(creees.begin(), creees.end(), servie) -
                                                     creees.begin());
        }
        return services;
    };
    const std::vector<Service> unParUn = servir(false);
    const std::vector<Service> enUneFois = servir(true);
    EXPECT_GT(unParUn.size(), 40u);
    EXPECT_EQ(enUneFois, unParUn);
}

// ---- the worker thread

// The worker on the station clock, moved by the test.
class TravailleurModbus : public LigneModbus {
protected:
    TravailleurModbus() { plateforme::installerHorloge(&horloge); }
    // The worker ends before the sensor it fills and before the test's clock.
    ~TravailleurModbus() override
    {
        modbus.reset();
        plateforme::installerHorloge(nullptr);
    }
    // Moves the clock by that many passes, then waits until the worker has counted `attendu`
    // passes; false when it did not within 10 s.
    bool avancer(long passes, long attendu)
    {
        horloge.advance(passes * std::chrono::milliseconds(GestionModbus::PERIODE_PASSE_MS));
        return attendreQue([&] { return modbus->get_nombrePasses() == attendu; });
    }
    plateforme::ManualClock horloge;
    std::unique_ptr<GestionModbus> modbus = std::make_unique<GestionModbus>();
    std::unique_ptr<EsclaveCEP> cep;
};

TEST_F(TravailleurModbus, WithoutPolledSensorSleepsAndNeverOpensTheLine)
{
    cep = capteur("cep0", 10, modbus.get());
    cep->modbus_creerRequete();
    CaptureStdout();
    modbus->lancer();
    ASSERT_TRUE(avancer(0, 1));  // the first pass, at start
    const std::string sortie = GetCapturedStdout();
    EXPECT_NE(sortie.find("[   ][ MODBUS] Lancement"), std::string::npos);
    // Nothing to poll: an hour goes by without a pass.
    horloge.advance(std::chrono::hours(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(modbus->get_nombrePasses(), 1);
    EXPECT_TRUE(journal.lignes().empty());
}

// The silent sensor's polls come after 2001 passes, then every 6001 once it is unreachable; the
// worker sleeps through the passes between: it counts them at once when it wakes.
TEST_F(TravailleurModbus, SleepsUntilItsRequestIsDueThenCountsThePassesItSleptThrough)
{
    OutilModbus outil(ttyS1(), {"--adresse", "12", "--muet"});
    ASSERT_TRUE(outil.estPret());
    cep = capteur("cep0", 12, modbus.get());
    CaptureStdout();
    cep->modbus_creerRequete();
    modbus->lancer();
    GetCapturedStdout();
    Modbus_Requete* requete = cep->get_requetesModbus().at(0);
    ASSERT_TRUE(avancer(0, 1));
    long passes = 1;
    for (int poll = 1; poll <= 12; ++poll) {
        const long avant = poll <= 10 ? (poll == 1 ? 2000 : 2001) : 6001;
        // One pass before the poll is due: the worker still sleeps.
        horloge.advance((avant - 1) * std::chrono::milliseconds(GestionModbus::PERIODE_PASSE_MS));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(modbus->get_nombrePasses(), passes) << "poll " << poll;
        passes += avant;
        ASSERT_TRUE(avancer(1, passes)) << "poll " << poll;
        EXPECT_EQ(requete->get_nombreEchecs(), poll < 10 ? poll : poll - 10) << "poll " << poll;
    }
    EXPECT_EQ(cep->get_etatCommunication(), 0);
    EXPECT_EQ(journal.compter("[ X ][ MODBUS] carte CEP d'adresse 12 n'est plus joignable par Modbus"),
              1);
}

TEST_F(LigneModbus, WorkerPollsTheSensorIntoItsTable)
{
    OutilModbus outil(ttyS1(), {"--adresse", "11", "--registre", "100=1", "--registre",
                                "101=65535"});
    ASSERT_TRUE(outil.estPret());
    auto modbus = std::make_unique<GestionModbus>();
    auto cep = capteur("cep0", 11, modbus.get());
    CaptureStdout();
    modbus->creerRequete(cep.get(), 1, Modbus_Requete::TYPE_PERIODIQUE, 20, 60000, 0, true);
    modbus->lancer();
    GetCapturedStdout();
    attendreQue([&] { return cep->C().lire(0, 1) == 65535; });
    EXPECT_EQ(cep->C().lire(0, 0), 1);
    EXPECT_EQ(cep->C().lire(0, 1), 65535);
    modbus.reset();  // the worker ends before the sensor it fills
}
