// The context manager's composition steps, main-loop steps and reset handling, driven one by
// one on the test's thread (the whole program runs as a process in contexte_process_test.cpp).

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "gestion_can.h"
#include "gestion_contexte.h"
#include "modele_essai.h"
#include "ocpp/gestion_ocpp.h"
#include "racine_station.h"
#include "system/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>

// Reaches the composition steps of the context manager.
class GestionContexteEssai {
public:
    explicit GestionContexteEssai(GestionContexte& c) : contexte(c) {}
    void creerOCPP() { contexte.creerOCPP(); }
    // What every pass of the loop steps: the token, the collector, the model and the restarter.
    void preparerBoucle()
    {
        contexte.creerJetonEtCollecteur();
        contexte.creerModele();
    }
    void creerVoies() { contexte.creerVoies(); }
    void creerPuissance() { contexte.creerPuissance(); }
    void restaurerCharges() { contexte.restaurerCharges(); }
    void creerCartes() { contexte.creerCartes(); }
    void creerCapteursPresence() { contexte.creerCapteursPresence(); }
    void set_gestionCAN(GestionCAN* can) { contexte.gestionCAN = can; }
    GestionModbus* gestionModbus() { return contexte.gestionModbus; }

private:
    GestionContexte& contexte;
};

namespace {

using namespace std::chrono_literals;

// A clock whose every reading is one second later than the previous one: the reset's timed
// waits pass in a few cycles.
class HorlogeRapide : public plateforme::Clock {
public:
    std::chrono::system_clock::time_point wall() const override
    {
        return std::chrono::system_clock::time_point{} + 1000000s + std::chrono::seconds(++n);
    }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++n);
    }

private:
    mutable std::atomic<long> n{0};
};

class Contexte : public testing::Test {
protected:
    void SetUp() override
    {
        assurerAppliQt();
        razEtatGlobal();
        racine.ecrire("/home/root/BornePrincipale.txt", "identity\nST-1\n");
        infos.importer("BornePrincipale.txt", "/home/root/");
        set_infosBorne(&infos);
    }
    void TearDown() override
    {
        for (VoieDeCharge* voie : listeVoies)
            delete voie;
        listeVoies.clear();
        for (Esclave* carte : listeEsclaves)
            delete carte;
        listeEsclaves.clear();
        delete essai.gestionModbus();
        plateforme::installerHorloge(nullptr);
        razEtatGlobal();
    }

    RacineStation racine;
    ChargePointInfos infos;
    GestionContexte contexte{nullptr};
    GestionContexteEssai essai{contexte};
};

std::vector<std::tuple<std::string, int, int, std::string>> capteurs()
{
    std::vector<std::tuple<std::string, int, int, std::string>> liste;
    for (Esclave* carte : listeEsclaves)
        if (carte->estCEP())
            liste.emplace_back(carte->getNom(), carte->get_identifiant(),
                               carte->get_adresseModbus(), carte->get_proprietaireNumero());
    return liste;
}

TEST_F(Contexte, BoardsAreCreatedInOrderWithTheirInitialRegisters)
{
    infos.set_maxCurrentDC(36000, false);
    infos.set_maxCurrentAC(43000, false);
    essai.creerCartes();
    ASSERT_EQ(listeEsclaves.size(), 4u);
    std::vector<std::string> noms;
    for (Esclave* carte : listeEsclaves)
        noms.push_back(carte->getNom());
    EXPECT_EQ(noms, (std::vector<std::string>{"dc0", "ac0", "gpu0", "mbmu0"}));
    Esclave* dc = GestionContexte::chercherEsclave("dc0");
    Esclave* ac = GestionContexte::chercherEsclave("ac0");
    Esclave* gpu = GestionContexte::chercherEsclave("gpu0");
    ASSERT_TRUE(dc && ac && gpu);
    EXPECT_EQ(GestionContexte::chercherEsclave("scrn0"), nullptr);
    EXPECT_EQ(GestionContexte::trouverCarteACPrincipale(), ac);
    EXPECT_EQ(ac->getAdresse(), 200);
    EXPECT_EQ(dc->get_identifiant(), 2);
    EXPECT_EQ(gpu->get_identifiant(), 7);

    EXPECT_EQ(dc->B().lire(0, 9), 1);
    EXPECT_EQ(dc->B().lire(1, 8), 100);
    EXPECT_EQ(dc->A().lire(1, 3), 1);
    EXPECT_EQ(ac->A().lire(0, 9), 16);
    EXPECT_EQ(ac->A().lire(1, 9), 10);
    EXPECT_EQ(ac->A().lire(1, 3), 10);
    EXPECT_EQ(ac->C().lire(1, 31), 255);
    EXPECT_EQ(ac->A().lire(0, 6), 1);
    EXPECT_EQ(gpu->B().lire(0, 16), 36000);
    EXPECT_EQ(gpu->B().lire(0, 17), 360);
    EXPECT_EQ(gpu->B().lire(0, 20), 43000);
    EXPECT_EQ(gpu->C().lire(0, 60), 99);
}

TEST_F(Contexte, PresenceSensorsFollowTheConfigurationText)
{
    using Capteur = std::tuple<std::string, int, int, std::string>;
    const struct {
        std::string texte;
        std::vector<Capteur> attendus;
    } cas[] = {
        {"11-21:22/12-23/",
         {Capteur{"cep0", 100, 21, "11"}, Capteur{"cep1", 101, 22, "11"},
          Capteur{"cep2", 100, 23, "12"}}},
        {"", {}},
        {"12-23", {}},                              // not terminated
        {"-23/11-/12-24/", {Capteur{"cep0", 100, 24, "12"}}},  // empty lane, empty addresses
        {"11-21-99/", {Capteur{"cep0", 100, 21, "11"}}},        // text after a second "-"
        {"11-2x:22/", {Capteur{"cep0", 100, 22, "11"}}},        // an unreadable address
    };
    for (const auto& c : cas) {
        infos.set_capteursPresenceVE(c.texte, false);
        testing::internal::CaptureStdout();
        essai.creerCapteursPresence();
        const std::string sortie = testing::internal::GetCapturedStdout();
        EXPECT_EQ(capteurs(), c.attendus) << c.texte;
        EXPECT_EQ(sortie.find("---> VIDE, aucun capteur à créer") != std::string::npos,
                  c.texte.find('/') == std::string::npos)
            << c.texte;
        for (Esclave* carte : listeEsclaves)
            delete carte;
        listeEsclaves.clear();
    }
}

TEST_F(Contexte, ASilentDrivingBoardRaisesTheAlertOnTheMainACBoard)
{
    essai.creerCartes();
    auto* autreAC = new EsclaveAC("ac1", 1, 200, 1, "Borne", "1", nullptr, nullptr);
    listeEsclaves.push_back(autreAC);
    listeEsclaves.push_back(new EsclaveCEP("cep0", 100, 0, 21, "Voie", "11", nullptr, nullptr));
    Esclave* premierAC = GestionContexte::chercherEsclave("ac0");
    EXPECT_EQ(GestionContexte::trouverCarteACPrincipale(), autreAC);

    // Every board but the DC board keeps talking; the sensor and the power-unit master never
    // count.
    int compteur = 0;
    testing::internal::CaptureStdout();
    for (int passe = 0; passe < Esclave::LIMITE_PASSES_SILENCIEUSES; ++passe) {
        ++compteur;
        for (Esclave* carte : listeEsclaves)
            if (!carte->estDC())
                carte->can_compterTrame(compteur);
        EXPECT_FALSE(get_alerteCartes()) << passe;
        contexte.surveillerCartes();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(get_alerteCartes());
    EXPECT_EQ(autreAC->C().lire(0, 57), 1);
    EXPECT_EQ(premierAC->C().lire(0, 57), 0);

    // The first new frame of the DC board clears the alert.
    for (Esclave* carte : listeEsclaves)
        carte->can_compterTrame(++compteur);
    contexte.surveillerCartes();
    EXPECT_FALSE(get_alerteCartes());
    EXPECT_EQ(autreAC->C().lire(0, 57), 0);
}

TEST_F(Contexte, StationBoardsShareTheirValues)
{
    essai.creerCartes();
    GestionContexte::chercherEsclave("dc0")->B().ecrire(0, 3, 42);
    contexte.configurerCartesStation();
    EXPECT_EQ(GestionContexte::chercherEsclave("ac0")->B().lire(0, 2), 42);
}

TEST_F(Contexte, EmergencyStopModeFollowsTheInputsOnEveryPass)
{
    GestionCAN can;
    essai.set_gestionCAN(&can);
    const struct {
        bool aru, d1, porte;
        int mode;
    } cas[] = {{false, false, true, 1}, {false, false, false, 0}, {true, false, false, 1},
               {false, true, false, 1}, {false, false, false, 0}};
    for (const auto& c : cas) {
        set_aruResetable(c.aru);
        set_d1Abaisse(c.d1);
        set_porteOuverte(c.porte);
        contexte.commanderModeARU();
        EXPECT_EQ(can.get_modeAru(), c.mode);
    }
    essai.set_gestionCAN(nullptr);
}

TEST_F(Contexte, StartUpDelayCountsTheSecondsOfTheCycles)
{
    // First cycle at 12:00:00.9, then one every 100 ms.
    plateforme::ManualClock horloge(std::chrono::system_clock::time_point{} + 43200s + 900ms);
    plateforme::installerHorloge(&horloge);
    int cycle = 0;
    testing::internal::CaptureStdout();
    while (!contexte.temporisationDemarrage()) {
        ++cycle;
        horloge.advance(100ms);
    }
    const std::string sortie = testing::internal::GetCapturedStdout();
    // Seconds 0 to 9 are counted; the tenth, 12:00:09, comes with the cycle of 12:00:09.0.
    EXPECT_EQ(cycle, 81);
    EXPECT_EQ(compter(sortie, "Tempo 10sec écoulée"), 1);
    EXPECT_FALSE(contexte.get_temporisationEnCours());
    EXPECT_TRUE(contexte.temporisationDemarrage());
}

TEST_F(Contexte, UnknownResetTypeIsCancelled)
{
    essai.creerOCPP();
    set_resetDemande(true);
    set_typeReset(3);
    testing::internal::CaptureStdout();
    contexte.gererReset();
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_NE(sortie.find("[    CTX] ************ RESET -> type 3 non géré, annulé \n"),
              std::string::npos);
    EXPECT_FALSE(get_resetDemande());
    EXPECT_EQ(get_typeReset(), 0);
    EXPECT_FALSE(infos.estVerrouillee());
}

// The reset never returns: it runs in a child process whose reboot command (a recording stub
// under the station root, tools/stub_commande) ends the child as a reboot would end the program.
class Reset : public Contexte {
protected:
    void installerReboot()
    {
        std::filesystem::create_directories(racine.chemin("/sbin"));
        std::filesystem::copy_file(STUB_COMMANDE, racine.chemin("/sbin/reboot"));
    }
    void lancerReset(int type)
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        const std::string journal = racine.chemin() + "/contexte.log";
        EXPECT_EXIT(
            {
                std::freopen(journal.c_str(), "w", stdout);
                ::setenv("STUB_COMMANDE_SIGNAL_PARENT", "1", 1);
                HorlogeRapide horloge;
                plateforme::installerHorloge(&horloge);
                essai.preparerBoucle();
                essai.creerOCPP();
                set_resetDemande(true);
                set_typeReset(type);
                contexte.gererReset();
            },
            testing::KilledBySignal(SIGTERM), "");
    }
    std::string journal() const { return racine.lire("/contexte.log"); }
};

TEST_F(Reset, SoftResetSyncsLocksAndReboots)
{
    installerReboot();
    lancerReset(1);
    const std::string sortie = journal();
    std::size_t position = 0;
    for (const char* ligne :
         {"[    CTX] ************ RESET ************* \n",
          "[    CTX] Attente formulation messages OCPP\n", "[    CTX] sync OK\n",
          "[    CTX] Attente - terminée\n", "[    CTX] [REBOOT] ************ reset SOFT\n",
          "[    CTX] [REBOOT] ************ reset SOFT -> redémarrage de l'OS\n",
          "[    CTX] [REBOOT] ************ sync OK\n"}) {
        position = sortie.find(ligne, position);
        ASSERT_NE(position, std::string::npos) << ligne << "\n" << sortie;
    }
    EXPECT_EQ(sortie.find("15 sec écoulée"), std::string::npos);
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

TEST_F(Reset, HardResetRebootsOnlyAfterFifteenSeconds)
{
    installerReboot();
    lancerReset(2);
    const std::string sortie = journal();
    const std::size_t ecran = sortie.find("[REBOOT] ************ reset HARD -> reset écran");
    const std::size_t repli = sortie.find(
        "[ X ][    CTX] [REBOOT] ************ reset HARD -> 15 sec écoulée -> "
        "redémarrage SOFT de l'OS");
    ASSERT_NE(ecran, std::string::npos) << sortie;
    ASSERT_NE(repli, std::string::npos) << sortie;
    EXPECT_LT(ecran, repli);
    EXPECT_EQ(sortie.find("redémarrage de l'OS\n"), std::string::npos);
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

}  // namespace
