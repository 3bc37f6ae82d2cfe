// The context manager's composition steps, main-loop steps and reset handling, driven one by
// one on the test's thread (the whole program runs as a process in contexte_process_test.cpp).

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Contexte/voiedecharge.h"
#include "Esclaves/esclave.h"
#include "Esclaves/gestion_modbus.h"
#include "Modeles/Elements/PointDeCharges/cable.h"
#include "Modeles/Elements/PointDeCharges/connecteur.h"
#include "Modeles/Elements/PointDeCharges/connector_group.h"
#include "Sessions/session.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "Cartes/gestion_can.h"
#include "contexte_essai.h"
#include "disque_station.h"
#include "gestion_contexte.h"
#include "ihm/meg.h"
#include "modele_essai.h"
#include "ocpp/avant_redemarrage.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/parseur_xml_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "ocpp/serveur_soap_ocpp.h"
#include "attente_essai.h"
#include "commande_essai.h"
#include "racine_station.h"
#include "refused_files.h"
#include "Cartes/screen_buffer.h"
#include "system/clock.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>


namespace {

using namespace std::chrono_literals;

class Contexte : public ContexteEssai {};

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

TEST_F(Contexte, TheCentralSystemsServerOpensOnlyOnceTheLanesExist)
{
    // A central system is set, so the link runs (towards a closed loopback port).
    infos.set_url_OCPP("http://127.0.0.1:1/ocpp", false);
    testing::internal::CaptureStdout();
    essai.preparerBoucle();
    essai.creerOCPP();
    // The lanes are not made yet: a call now would read their list while it is filled.
    EXPECT_EQ(essai.ocpp()->get_ecoute(), nullptr);
    essai.creerCartes();
    essai.creerVoies();
    essai.ocpp()->demarrer();
    essai.ocpp()->ouvrir_ecoute();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(essai.ocpp()->get_ecoute(), nullptr);
    EXPECT_TRUE(attendreQue([&] { return essai.ocpp()->get_ecoute()->get_port_lie() != 0; }));
}

// The reset's clock: each reading of the thread that made it is one second later than the one
// before, and the other threads read the time it shows. So the timed waits of the reset pass in
// a few cycles, and the dates of its lines tell how long it waited on the station clock, however
// often the other threads look at the clock meanwhile.
class HorlogeDuReset : public plateforme::Clock {
public:
    std::chrono::system_clock::time_point wall() const override
    {
        return std::chrono::system_clock::time_point{} + std::chrono::seconds(1000000 + lire());
    }
    std::chrono::steady_clock::time_point monotonic() const override
    {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(lire());
    }

private:
    long lire() const { return std::this_thread::get_id() == reset ? ++n : n.load(); }

    const std::thread::id reset = std::this_thread::get_id();
    mutable std::atomic<long> n{0};
};

// The reset never returns: it runs in a child process whose reboot command (a recording stub
// under the station root, tools/stub_commande) ends the child as a reboot would end the program.
class Reset : public Contexte {
protected:
    void installerReboot()
    {
        installerCommandeEssai(racine, "reboot");
    }
    // avant: run once the OCPP manager exists, before the reset is asked, under a clock that
    // stands still (what it does happens within one second, as a burst of answers does).
    void lancerReset(int type, const std::function<void()>& avant = {})
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        const std::string journal = racine.chemin() + "/contexte.log";
        EXPECT_EXIT(
            {
                std::freopen(journal.c_str(), "w", stdout);
                ::setenv("STUB_COMMANDE_SIGNAL_PARENT", "1", 1);
                HorlogeDuReset horloge;
                // Lives as long as the reset's clock: a thread that took it as the station clock
                // (the transfers' tick) may still be reading it once the reset's is back.
                std::optional<plateforme::ManualClock> immobile;
                plateforme::installerHorloge(&horloge);
                essai.preparerBoucle();
                essai.creerOCPP();
                if (avant) {
                    immobile.emplace(horloge.wall());
                    plateforme::installerHorloge(&*immobile);
                    avant();
                    plateforme::installerHorloge(&horloge);
                }
                set_resetDemande(true);
                set_typeReset(type);
                contexte.gererReset();
            },
            testing::KilledBySignal(SIGTERM), "");
    }
    std::string journal() const { return racine.lire("/contexte.log"); }
    // A StopTransaction of connector 12 handed to the queue: how it went.
    FileMessagesOCPP::Ajout ajouterStop(int transactionId)
    {
        return essai.ocpp()->get_file_messages()->ajouter(
            std::make_unique<MessageOCPP_StopTransaction>(
                "ST-1", "http://127.0.0.1:9/ocpp", nullptr, essai.ocpp(), transactionId, 1000000,
                92, "", 12, RAISON_SOFT_RESET, false));
    }
    // Within the reset's child: a StopTransaction on disk, then the disk full and a second one
    // that memory alone holds. Anything else ends the child otherwise than the reboot does.
    void surDisquePuisEnMemoire(DisqueDeStation& disque)
    {
        if (ajouterStop(999) != FileMessagesOCPP::Ajout::pris)
            std::_Exit(3);
        disque.remplir();
        if (ajouterStop(1000) != FileMessagesOCPP::Ajout::enMemoire)
            std::_Exit(4);
    }
    // Every saved request answered by the central system: memory empty, whatever the disk holds.
    void toutRepondre()
    {
        ParseurXML_OCPP& sauvegarde = *essai.ocpp()->get_file_messages()->get_sauvegarde();
        for (const std::unique_ptr<MessageOCPP>& m : sauvegarde.requetes())
            sauvegarde.supprimer(*m);
    }
};

// The station clock's time of the log line that holds that position ("[dd/mm/yyyy HH:MM:SS]"
// first), in seconds.
std::time_t dateLigne(const std::string& sortie, std::size_t position)
{
    const std::size_t debut = sortie.rfind('\n', position) + 1;
    std::tm date{};
    std::istringstream lu(sortie.substr(debut + 1, 19));
    lu >> std::get_time(&date, "%d/%m/%Y %H:%M:%S");
    date.tm_isdst = -1;
    return lu.fail() ? -1 : std::mktime(&date);
}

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

// A reset while the disk is behind memory (full, no central system to answer): a StopTransaction
// reached the disk before it filled, the next one memory alone holds. The reboot waits for the
// disk, its whole bound on the station clock, then names only the request that is lost (the
// other is sent after the restart) and goes on as usual. With the disk up to date, nothing is
// waited for (the tests above).
TEST_F(Reset, WhatMemoryAloneHoldsIsWaitedForThenNamedWhenLost)
{
    installerReboot();
    DisqueDeStation disque(racine.chemin("/home/root"), "1m", true);
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    lancerReset(1, [&] { surDisquePuisEnMemoire(disque); });
    const std::string sortie = journal();
    const std::string attente =
        "************ RESET -> 1 requête(s) OCPP gardée(s) en mémoire seulement: redémarrage "
        "dès qu'elles sont sur disque ou répondues, au plus 120 sec";
    std::size_t position = 0;
    for (const std::string& ligne : std::vector<std::string>{
             attente,
             "[ X ][    CTX] ************ RESET -> disque pas à jour après 120 sec: 1 requête(s) "
             "OCPP perdue(s), redémarrage\n",
             "[ X ][    CTX] ************ RESET -> perdue au redémarrage: [StopTransaction] uuid(",
             "Attente formulation messages OCPP", "[REBOOT] ************ reset SOFT\n"}) {
        position = sortie.find(ligne, position);
        ASSERT_NE(position, std::string::npos) << ligne << "\n" << sortie;
    }
    EXPECT_EQ(compter(sortie, "perdue au redémarrage: "), 1) << sortie;
    const std::size_t perdue = sortie.find("perdue au redémarrage: ");
    const std::string ligne = sortie.substr(perdue, sortie.find('\n', perdue) - perdue);
    for (const char* champ : {" connectorId(12)", " transactionId(1000)", " meterStop(92)",
                              " timestamp(1000000)"})
        EXPECT_NE(ligne.find(champ), std::string::npos) << champ << "\n" << ligne;
    // The bound, on the station clock: from the first line, which starts it, to the line that
    // says it ran out, give or take a pass of the loop (a few readings of the clock).
    const std::time_t debut = dateLigne(sortie, sortie.find(attente));
    const std::time_t fin = dateLigne(sortie, sortie.find("disque pas à jour après 120 sec"));
    ASSERT_NE(debut, -1) << sortie;
    EXPECT_GE(fin - debut, AvantRedemarrage::ATTENTE_MAX.count()) << sortie;
    EXPECT_LE(fin - debut, AvantRedemarrage::ATTENTE_MAX.count() + 10) << sortie;
    // After the restart, the one the disk took is sent, and it alone.
    std::vector<int> ids;
    for (const RequeteSauvee& r :
         vuesRequetes(messagesSauves(racine.chemin("/home/root/ocpp_save.xml")),
                      "StopTransaction"))
        ids.push_back(r.transactionId);
    EXPECT_EQ(ids, std::vector<int>{999});
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

// Both StopTransactions answered within the same second while the disk is full: memory is
// empty, the disk still holds the first. Its emptying needs no room, so it is on disk before the
// reset goes on, and the restarted station sends neither again.
TEST_F(Reset, WhatWasAnsweredWhileTheDiskWasBehindIsNotSentAgainAfterTheRestart)
{
    installerReboot();
    DisqueDeStation disque(racine.chemin("/home/root"), "1m", true);
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    lancerReset(1, [&] {
        surDisquePuisEnMemoire(disque);
        toutRepondre();
    });
    const std::string sortie = journal();
    EXPECT_TRUE(messagesSauves(racine.chemin("/home/root/ocpp_save.xml")).empty()) << sortie;
    EXPECT_EQ(sortie.find("perdue"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("[REBOOT] ************ reset SOFT\n"), std::string::npos) << sortie;
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

// The same, but the store's file cannot even be emptied in place (a folder stands at its path):
// memory is empty, the disk still behind, so the reboot waits its bound for the emptying, and
// then names nothing as lost.
TEST_F(Reset, AnEmptyingTheDiskRefusesIsWaitedForThoughNothingIsLost)
{
    installerReboot();
    DisqueDeStation disque(racine.chemin("/home/root"), "1m", true);
    if (!disque.estMonte())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disque.raison();
    lancerReset(1, [&] {
        surDisquePuisEnMemoire(disque);
        if (!makeRefusedFile(racine.chemin("/home/root/ocpp_save.xml"), RefusedKind::directory))
            std::_Exit(5);
        toutRepondre();
    });
    const std::string sortie = journal();
    std::size_t position = 0;
    for (const std::string& ligne : std::vector<std::string>{
             "( ! )[    CTX] ************ RESET -> disque pas encore à jour des requêtes OCPP "
             "répondues: redémarrage dès qu'il l'est, au plus 120 sec\n",
             "( ! )[    CTX] ************ RESET -> disque pas à jour après 120 sec: 0 requête(s) "
             "OCPP perdue(s), redémarrage\n",
             "[REBOOT] ************ reset SOFT\n"}) {
        position = sortie.find(ligne, position);
        ASSERT_NE(position, std::string::npos) << ligne << "\n" << sortie;
    }
    EXPECT_EQ(sortie.find("perdue au redémarrage"), std::string::npos) << sortie;
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

// A reset while a DC launch lets the power unit stop (still claimed by an earlier charge): the
// reset stops that lane as it stops the launched ones and waits for its sequence, whose launch is
// cancelled before the station is forced out of service. Nothing of it comes after: no launch,
// no plug lock, no charge file. Without the stop, the launch would come 8 s of the station clock
// later, in the middle of the shutdown.
TEST_F(Reset, ADcLaunchWaitingForThePowerUnitIsCancelledAndWaitedFor)
{
    installerReboot();
    installerSetupEssai(racine);
    lancerReset(1, [&] {
        essai.creerCartes();
        essai.creerVoies();
        essai.creerPuissance();
        Esclave* gpu = nullptr;
        VoieDeCharge* chademo = nullptr;
        for (Esclave* carte : listeEsclaves)
            if (carte->testNom("gpu0"))
                gpu = carte;
        for (VoieDeCharge* voie : listeVoies)
            if (voie->get_id() == 31)
                chademo = voie;
        if (gpu == nullptr || chademo == nullptr)
            std::_Exit(3);
        gpu->B().ecrire(0, 19, 1);
        if (chademo->executerCommande(COMMANDE_LANCEMENT, true) != 0 ||
            !chademo->get_lancementEnAttente())
            std::_Exit(4);
    });
    const std::string sortie = journal();
    const std::size_t annule = sortie.find(
        "voie 31 - arrêt demandé pendant la libération de l'unité de puissance - lancement annulé");
    const std::size_t horsService = sortie.find("Tous les PDC détectés en Inoperative");
    ASSERT_NE(annule, std::string::npos) << sortie;
    ASSERT_NE(horsService, std::string::npos) << sortie;
    EXPECT_LT(sortie.find("************ RESET ************* "), annule);
    EXPECT_LT(annule, horsService);
    EXPECT_EQ(sortie.find("DEBUT DE SEQUENCE"), std::string::npos) << sortie;
    EXPECT_EQ(sortie.find("verrouillage de la prise [ ON  ]"), std::string::npos) << sortie;
    EXPECT_EQ(racine.lire("/home/root/charge_save_31.txt"), "");
    EXPECT_EQ(racine.lire("/sbin/reboot.log"), "-f\n");
}

// The lane and connector steps on the product's model: charge point 1 (EF 11, mode 3 12) and
// charge point 2 (EF 21, mode 3 22) on the AC board's two sides, charge point 3 (CHAdeMO 31,
// Combo 32) on the DC board.
class EtapesVoies : public Contexte {
protected:
    void SetUp() override
    {
        Contexte::SetUp();
        installerSetupEssai(racine);
        testing::internal::CaptureStdout();
        essai.preparerBoucle();
        essai.creerVoiesAvecCartes();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        essai.set_gestionCAN(nullptr);
        Contexte::TearDown();
    }
    Connecteur* connecteur(unsigned id) { return contexte.get_modele()->get_connecteur(id); }
    VoieDeCharge* voie(unsigned id)
    {
        for (VoieDeCharge* v : listeVoies)
            if (v->get_id() == id)
                return v;
        return nullptr;
    }
};

TEST_F(EtapesVoies, EveryConnectorHasItsLane)
{
    std::vector<unsigned> ids;
    for (VoieDeCharge* v : listeVoies)
        ids.push_back(v->get_id());
    EXPECT_EQ(ids, (std::vector<unsigned>{11, 12, 21, 22, 31, 32}));
    // Each is a lane of the screen exchange too.
    ScreenBuffer* tampon = contexte.get_screenBuffer();
    ASSERT_NE(tampon, nullptr);
    EXPECT_EQ(tampon->get_voies().size(), 6u);
    for (unsigned id : ids)
        EXPECT_TRUE(tampon->voieEstGeree(id)) << id;
}

TEST_F(EtapesVoies, TheScreenGetsTheEmergencyStopStateOfTheContext)
{
    ScreenBuffer* tampon = contexte.get_screenBuffer();
    contexte.transmettreEtatARU();
    EXPECT_EQ(tampon->get_etatARU(), 0);
    contexte.ARU_resetable_TRUE_detecte();
    contexte.transmettreEtatARU();
    EXPECT_EQ(tampon->get_etatARU(), 2);
    contexte.ARU_nonResetable_TRUE_detecte();
    contexte.transmettreEtatARU();
    EXPECT_EQ(tampon->get_etatARU(), 1);  // the non-resettable stop comes first
    contexte.ARU_resetable_FALSE_detecte();
    contexte.transmettreEtatARU();
    EXPECT_EQ(tampon->get_etatARU(), 1);
}

TEST_F(EtapesVoies, CablePluggedAnywhereReachesTheScreenStateMachineOnEveryPass)
{
    MEG& meg = *contexte.get_meg();
    contexte.detecterCableBranche();
    EXPECT_FALSE(meg.get_cableBranche());
    connecteur(22)->get_cables().get_cableVehicule().set_branche(true);
    contexte.detecterCableBranche();
    EXPECT_TRUE(meg.get_cableBranche());
    connecteur(22)->get_cables().get_cableVehicule().set_branche(false);
    contexte.detecterCableBranche();
    EXPECT_FALSE(meg.get_cableBranche());
}

TEST_F(EtapesVoies, PendingACCommandGoesOutOnceWithItsDataGroup)
{
    GestionCAN can;
    essai.set_gestionCAN(&can);
    voie(22)->set_commandeACDemandee(true);
    testing::internal::CaptureStdout();
    contexte.actualiserVoies();
    contexte.actualiserVoies();
    const std::string sortie = testing::internal::GetCapturedStdout();
    // The CAN link is not up in this test: the slot says so, once, for the one invocation.
    EXPECT_EQ(compter(sortie, "-> slot_CAN_commande_ac -> can non pret"), 1) << sortie;
    EXPECT_FALSE(voie(22)->get_commandeACDemandee());
}

TEST_F(EtapesVoies, StatusNotificationsStartOnceTheBootIsAccepted)
{
    PDC_Infos_OCPP* pdc1 = contexte.get_modele()->get_PDCs().front()->get_infosOCPP();
    pdc1->set_statutsDemarrageEnvoyes(true);
    testing::internal::CaptureStdout();
    contexte.activerStatusNotifications();
    EXPECT_FALSE(voie(11)->get_statutsNotifDemarres());  // not accepted yet: still due
    EXPECT_TRUE(pdc1->get_statutsDemarrageEnvoyes());

    pdc1->set_boot_accepte(true);
    contexte.activerStatusNotifications();
    contexte.activerStatusNotifications();
    const std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(compter(sortie, "Activation: StatusNotifications pour PDC 1\n"), 1) << sortie;
    EXPECT_FALSE(pdc1->get_statutsDemarrageEnvoyes());
    for (unsigned id : {11u, 12u}) {
        EXPECT_TRUE(voie(id)->get_statutsNotifDemarres()) << id;
        EXPECT_TRUE(voie(id)->get_statusNotificationDemandee()) << id;
    }
    for (unsigned id : {21u, 22u, 31u}) {
        EXPECT_FALSE(voie(id)->get_statutsNotifDemarres()) << id;
        EXPECT_FALSE(voie(id)->get_statusNotificationDemandee()) << id;
    }
}

TEST_F(EtapesVoies, OfflineOnlyFaultedOrUnavailableConnectorsNotify)
{
    // Charge point 1 is offline (no messaging service). Connector 11 is made unavailable.
    bool refus = false;
    contexte.get_modele()->forcerIndisponibilite(11, true, refus, false);
    for (unsigned id : {11u, 12u}) {
        voie(id)->set_statutsNotifDemarres(true);
        voie(id)->demanderStatusNotification(true);
    }
    testing::internal::CaptureStdout();
    contexte.gererPaiements();  // the model update gives the connectors their status
    contexte.actualiserVoies();
    testing::internal::GetCapturedStdout();
    const auto notifications = requetesSauvees("StatusNotification");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].connecteur, 1u);
    EXPECT_TRUE(voie(12)->get_statusNotificationDemandee());
}

TEST_F(EtapesVoies, EveryLaneHoldsTheNumberOfOccupiedConnectors)
{
    // Charge point 1 online; three AC lanes charging, their notifiers asked to report.
    contexte.get_gestionOCPP()->tracer_etat_service(1);
    contexte.get_modele()->get_PDCs().front()->get_infosOCPP()->set_serveur_joignable(true);
    for (unsigned id : {11u, 12u, 21u}) {
        voie(id)->set_sequenceEnCours(true);
        voie(id)->set_chargeLancee(true);
        voie(id)->set_statutsNotifDemarres(true);
        voie(id)->demanderStatusNotification(true);
    }
    testing::internal::CaptureStdout();
    contexte.actualiserVoies();
    contexte.gererPaiements();
    contexte.actualiserVoies();
    contexte.compterConnecteursOccupes();
    testing::internal::GetCapturedStdout();
    for (VoieDeCharge* v : listeVoies)
        EXPECT_EQ(v->get_nombreVehiculesPresents(), 3) << v->get_id();
}

}  // namespace
