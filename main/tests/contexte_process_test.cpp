// The station controller as a process under a temporary station root, with the board simulator
// on a fresh simulated CAN bus: the composition builds the boards and lanes, restores a saved
// charge, then starts talking to its boards: the hatches commanded closed, the all-boards frame
// once a second. What takes the start-up delay or the board supervision's 150 passes is tested
// with the whole station in one process on a manual station clock (the integration tests).

#include "programme_essai.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

class StationEnMarche : public testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char nom[] = "station_contexte_process_tests";
        static char* argv[] = {nom, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);

        racine.ecrire("/home/root/BornePrincipale.txt",
                      "identity\nST-1\ncapteursPresenceVE\n11-21/\n");
        installerProgramme(racine, QML_DIR);
        std::filesystem::create_directories(racine.chemin() + "/can");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STATION_ROOT", QString::fromStdString(racine.chemin()));
        env.insert("CAN_SIM_DIR", QString::fromStdString(racine.chemin() + "/can"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (QProcess* p : {&simulateur, &station})
            p->setProcessEnvironment(env);
    }
    void TearDown() override
    {
        for (QProcess* p : {&station, &simulateur}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    void lancerSimulateur(const std::string& script)
    {
        racine.ecrire("/scenario.txt", script);
        simulateur.setProgram(BOARD_SIM);
        simulateur.setArguments({"--script", QString::fromStdString(racine.chemin() + "/scenario.txt"),
                                 "--record", QString::fromStdString(racine.chemin() + "/envoyees.log"),
                                 "--no-stdin"});
        simulateur.setStandardOutputFile(QString::fromStdString(racine.chemin() + "/sim.log"));
        simulateur.start();
        ASSERT_TRUE(simulateur.waitForStarted(5000));
        ASSERT_TRUE(attendre("/sim.log", "ready on can0"));
    }
    void lancerStation()
    {
        station.setProgram(PROGRAMME);
        station.setProcessChannelMode(QProcess::MergedChannels);
        station.setStandardOutputFile(QString::fromStdString(racine.chemin() + "/station.log"));
        station.start();
        ASSERT_TRUE(station.waitForStarted(5000));
    }
    bool attendre(const std::string& fichier, const std::string& texte,
                  std::chrono::seconds limite = 40s)
    {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (racine.lire(fichier).find(texte) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    RacineStation racine;
    QProcess simulateur;
    QProcess station;
};

TEST_F(StationEnMarche, ComposesRestoresAndTalksToItsBoards)
{
    racine.ecrire("/home/root/charge_save_11.txt",
                  "charge voie 11 id BADGE01 pmax 7000 tid 42 meterStop 1500 parentID NR "
                  "timestamp 1700000000 sessionRef NR");
    lancerSimulateur("");
    lancerStation();

    // The second all-boards frame: the composition is over and the loop runs.
    ASSERT_TRUE(attendre("/envoyees.log", "1E00000#0000000000000002"));
    ASSERT_TRUE(attendre("/envoyees.log", "4003C8#0400000000000001"));
    const std::string log = racine.lire("/station.log");

    // Boards with their registers, then lanes: the four boards, a sensor linked to lane 11.
    EXPECT_NE(log.find("Lancement gestion"), std::string::npos);
    EXPECT_NE(log.find("-> 11-21"), std::string::npos);

    // The saved charge: StopTransaction queued, restart registered, file emptied; the other
    // lanes have no file.
    EXPECT_NE(log.find("Restoration: saved charge's data -> processing " +
                       racine.chemin("/home/root/charge_save_11.txt")),
              std::string::npos);
    EXPECT_NE(log.find("StopTransaction pour identifiant: "), std::string::npos);
    EXPECT_NE(log.find("et Tid: 42"), std::string::npos);
    EXPECT_NE(log.find("new charge registered"), std::string::npos);
    EXPECT_EQ(racine.lire("/home/root/charge_save_11.txt"), "");
    for (const char* voie : {"12", "21", "22", "31", "32"})
        EXPECT_NE(log.find("processing " + racine.chemin(std::string("/home/root/charge_save_") +
                                                         voie + ".txt")),
                  std::string::npos)
            << voie;
    EXPECT_EQ(compter(log, "Restoration: saved charge's data -> file not found"), 5);

    // What the station sent: hatch CLOSE frames for both sides, the all-boards frame.
    const std::string envoyees = racine.lire("/envoyees.log");
    for (const char* cote : {"4003C8#0400000000000000", "4003C8#0400000000000001"})
        EXPECT_GE(compter(envoyees, cote), 1) << cote;
    EXPECT_GE(compter(envoyees, "1E00000#"), 2);
}

// Every thread of the running controller has a name of its own, so that `top -H` or `ps -L`
// tells which one takes the CPU: none keeps Qt's "QThread" nor the program's own name. The
// OCPP link and the station's SOAP server run too (a central system that refuses calls, a free
// listening port).
TEST_F(StationEnMarche, EveryThreadOfTheControllerHasItsName)
{
    // Two ports free now: the server's, and the central system's, where nothing listens.
    std::vector<std::string> ports;
    std::vector<int> sockets;
    for (int i = 0; i < 2; ++i) {
        sockets.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t taille = sizeof adresse;
        ASSERT_EQ(::bind(sockets.back(), reinterpret_cast<sockaddr*>(&adresse), taille), 0);
        ASSERT_EQ(::getsockname(sockets.back(), reinterpret_cast<sockaddr*>(&adresse), &taille), 0);
        ports.push_back(std::to_string(ntohs(adresse.sin_port)));
    }
    for (int s : sockets)
        ::close(s);
    std::string setup = setupValide;
    setup.replace(setup.find("8080"), 4, ports[0]);
    racine.ecrire("/home/root/setup.xml", setup);
    racine.ecrire("/home/root/BornePrincipale.txt",
                  "identity\nST-1\nurl_OCPP\nhttp://127.0.0.1:" + ports[1] + "/ocpp\n");
    lancerSimulateur("");
    lancerStation();
    ASSERT_TRUE(attendre("/envoyees.log", "1E00000#0000000000000002"));

    const std::string pid = std::to_string(station.processId());
    const std::string tasks = "/proc/" + pid + "/task";
    const auto nom = [](const std::filesystem::path& task) {
        std::ifstream comm(task / "comm");
        std::string n;
        std::getline(comm, n);
        return n;
    };
    // The names of every thread but the main one, once the workers and the OCPP link run.
    std::multiset<std::string> noms;
    const auto lire = [&] {
        noms.clear();
        for (const auto& task : std::filesystem::directory_iterator(tasks))
            if (task.path().filename() != pid)
                noms.insert(nom(task.path()));
        for (const char* attendu : {"contexte", "can", "aru", "defauts", "validation-id",
                                    "ocpp-envois", "ocpp-lien", "soap-ecoute"})
            if (noms.count(attendu) != 1)
                return false;
        return true;
    };
    const auto fin = std::chrono::steady_clock::now() + 60s;
    while (!lire() && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(50ms);
    std::string liste;
    for (const std::string& n : noms)
        liste += n + " ";
    EXPECT_TRUE(lire()) << liste;
    const std::string programme = nom(tasks + "/" + pid);
    EXPECT_EQ(noms.count("QThread"), 0u) << liste;
#ifdef __SANITIZE_THREAD__
    // The thread sanitizer runs a thread of its own, which keeps the program's name.
    EXPECT_EQ(noms.count(programme), 1u) << liste;
#else
    EXPECT_EQ(noms.count(programme), 0u) << liste;
#endif
}

}  // namespace
