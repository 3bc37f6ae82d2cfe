// The station's frame code against the board simulator, a separate program with its own
// implementation of the frame layouts, on the simulated bus: what the simulator is told to do
// reaches the register tables, and the station's command frames drive the simulated boards.

#include "Configuration/etat_global.h"
#include "Esclaves/esclave.h"
#include "bus_can_simule.h"
#include "cartes_essai.h"
#include "Cartes/collecteur_station.h"
#include "Cartes/gestion_can.h"
#include "lancer_programme.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The simulator as a child process, commanded through its standard input, or through its named
// pipe as a user does from another terminal: each command opens, writes and closes the pipe.
class Simulateur {
public:
    explicit Simulateur(std::string tubeNomme = {}) : tube(std::move(tubeNomme))
    {
        int entrees[2];
        if (::pipe2(entrees, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args{BOARD_SIM};
        if (!tube.empty())
            args.insert(args.end(), {"--no-stdin", "--commands", tube});
        pid = lancerProgramme(std::move(args), [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, entrees[0], 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        });
        ::close(entrees[0]);
        entree = entrees[1];
    }
    ~Simulateur()
    {
        commander("quit");
        ::close(entree);
        int statut = 0;
        if (pid > 0 && ::waitpid(pid, &statut, 0) != pid)
            ::kill(pid, SIGKILL);
    }
    void commander(const std::string& ligne)
    {
        const std::string texte = ligne + "\n";
        int fd = entree;
        if (!tube.empty()) {
            // The simulator creates and opens the pipe once it has started; until then there
            // is no pipe (ENOENT) or no reader (ENXIO).
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((fd = ::open(tube.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
                   (errno == ENOENT || errno == ENXIO) && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GE(fd, 0) << tube << ": " << std::strerror(errno);
        }
        EXPECT_EQ(::write(fd, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
        if (fd != entree)
            ::close(fd);
    }

private:
    std::string tube;
    pid_t pid = -1;
    int entree = -1;
};

class StationEtSimulateur : public testing::Test, protected CartesSurCan {
protected:
    void SetUp() override { demarrerCartes(); }
    void TearDown() override { arreterCartes(); }
    // A generous limit only catches a hang.
    bool attendre(const std::function<bool()>& condition)
    {
        return passerJusqua(condition, std::chrono::seconds(20), std::chrono::milliseconds(2));
    }

    BusCanSimule bus;
};

}  // namespace

TEST_F(StationEtSimulateur, ScriptedPlugBadgeAndAcChargeReachTheTables)
{
    Simulateur simulateur;
    ASSERT_TRUE(attendre([&] { return ac->get_compteurVieRecu() != 0; }));
    EXPECT_EQ(ac->C().lire(0, 17), 1);  // no vehicle on the mode-3 socket

    simulateur.commander("plug 12");
    simulateur.commander("badge 01AB00FF");
    std::string badge;
    ASSERT_TRUE(attendre([&] {
        if (badge.empty())
            badge = get_rfid_arm_ID();
        return !badge.empty() && ac->C().lire(0, 17) == 2 && ac->C().lire(0, 20) == 1;
    }));
    EXPECT_EQ(badge, "01AB00FF");

    // The station's periodic AC commands: 16 A, start mode 3 on side 0.
    ac->B().ecrire(0, 0, 16);
    ac->B().ecrire(0, 1, 3);
    ASSERT_TRUE(attendre([&] { return ac->C().lire(0, 1) == 2 && ac->C().lire(0, 48) == 16; }));
    ac->B().ecrire(0, 1, 1);
    ASSERT_TRUE(attendre([&] { return ac->C().lire(0, 1) == 0 && ac->C().lire(0, 48) == 0; }));
}

TEST_F(StationEtSimulateur, DcChargeAndThePowerUnitFollowTheCommands)
{
    Simulateur simulateur;
    simulateur.commander("plug 31");
    ASSERT_NO_FATAL_FAILURE(
        commanderChargeDC([&](const std::function<bool()>& condition) { return attendre(condition); }));
    ASSERT_TRUE(attendre([&] { return gpu->get_valeurCAN1() > 0; }));
    // The CHAdeMO charger pauses for its under-power limit, then resumes.
    simulateur.commander("set dc underpower on");
    ASSERT_TRUE(attendre([&] { return dc->C().lire(0, 35) == 3 && dc->C().lire(0, 25) == 2; }));
    simulateur.commander("set dc underpower off");
    ASSERT_TRUE(attendre([&] { return dc->C().lire(0, 35) == 0 && dc->C().lire(0, 25) == 1; }));
    can.slot_CAN_commande_gpu_off();
    dc->B().ecrire(0, 0, 2);
    ASSERT_TRUE(attendre([&] { return gpu->C().lire(0, 58) == 0 && dc->C().lire(0, 25) == 5; }));
}

TEST_F(StationEtSimulateur, OtherStationsEmergencyStopReachesTheCollector)
{
    Simulateur simulateur;
    simulateur.commander("estop on");
    ASSERT_TRUE(attendre([&] {
        collecteur.actualiser();
        return collecteur.get_aru() && dc->C().lire(0, 28) == 1 && gpu->C().lire(0, 18) == 1;
    }));
    EXPECT_FALSE(collecteur.get_mapDev().get_aru());
    simulateur.commander("estop off");
    ASSERT_TRUE(attendre([&] {
        collecteur.actualiser();
        return !collecteur.get_aru();
    }));
}

TEST_F(StationEtSimulateur, CommandsWrittenToTheNamedPipeReachTheTables)
{
    const std::string tube = std::string(std::getenv("CAN_SIM_DIR")) + "/board_sim.cmd";
    {
        Simulateur simulateur(tube);
        simulateur.commander("plug 12");
        ASSERT_TRUE(attendre([&] { return ac->C().lire(0, 17) == 2; }));
        // A writer closing the pipe, or a refused command, does not end the input.
        simulateur.commander("no such command");
        simulateur.commander("unplug 12");
        ASSERT_TRUE(attendre([&] { return ac->C().lire(0, 17) == 1; }));
    }
    EXPECT_NE(::access(tube.c_str(), F_OK), 0);  // the simulator removed the pipe it created
}
