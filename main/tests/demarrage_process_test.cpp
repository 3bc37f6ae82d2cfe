// The station controller as a process under a temporary station root, on the offscreen
// platform.

#include "programme_essai.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Programme : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        sortie = racine.chemin() + "/sortie.log";
    }
    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A station root as the station has it: station information, set-up, the screens.
    void preparerStation()
    {
        racine.ecrire("/home/root/BornePrincipale.txt", "identity\nST-1\nfirmwareVersion\nold\n");
        installerProgramme(racine, QML_DIR);
    }

    void lancer(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> args{PROGRAMME};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&pid, PROGRAMME, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Exit status, or -1000 when the program did not end in time.
    int attendreFin(std::chrono::seconds limite = 30s)
    {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            int statut = 0;
            if (::waitpid(pid, &statut, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(statut) ? WEXITSTATUS(statut) : -WTERMSIG(statut);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1000;
    }

    bool attendreTexte(const std::string& texte, std::chrono::seconds limite = 30s)
    {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (lireSortie().find(texte) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool enMarche() { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

    std::string lireSortie() const { return racine.lire("/sortie.log"); }

    RacineStation racine;
    std::string sortie;
    pid_t pid = -1;
};

TEST_F(Programme, VersionOptionPrintsTheReferenceAndOpensNothing)
{
    lancer({"-x", "-v"});
    EXPECT_EQ(attendreFin(), 1);
    EXPECT_NE(lireSortie().find("[   INIT] version: D-3-8-6-1_MV-2.4"), std::string::npos);
    std::vector<std::string> contenu;
    for (const auto& entree : std::filesystem::recursive_directory_iterator(racine.chemin()))
        if (entree.is_regular_file())
            contenu.push_back(entree.path().filename());
    EXPECT_EQ(contenu, std::vector<std::string>{"sortie.log"});
}

TEST_F(Programme, MissingStationInformationEndsBeforeTheInterfaceAndTheWatchdog)
{
    racine.ecrire("/home/root/setup.xml", setupValide);
    racine.ecrire("/dev/watchdog", "");
    lancer();
    EXPECT_EQ(attendreFin(), 255);
    const std::string texte = lireSortie();
    EXPECT_NE(texte.find("( ! )[   INIT] Charge point information : missing"), std::string::npos);
    EXPECT_NE(texte.find("[ X ][   INIT] Configuration cannot be performed"), std::string::npos);
    EXPECT_EQ(texte.find("setup.xml"), std::string::npos);
    EXPECT_EQ(texte.find("WTCHDG"), std::string::npos);
    EXPECT_EQ(racine.lire("/dev/watchdog"), "");
}

TEST_F(Programme, InvalidInterfaceConfigurationStopsTheProgram)
{
    preparerStation();
    // No identification means at all.
    std::string setup = setupValide;
    setup.replace(setup.find("<enable>true</enable>"), 21, "<enable>false</enable>");
    racine.ecrire("/home/root/setup.xml", setup);
    lancer();
    EXPECT_EQ(attendreFin(), 255);
    const std::string texte = lireSortie();
    EXPECT_NE(texte.find("[ X ][   INIT] Erreur rencontrée lors de la configuration de l'IHM - arret"),
              std::string::npos);
    EXPECT_EQ(texte.find("WTCHDG"), std::string::npos);
}

// The start-up feeding's ten seconds are tested on the station clock (the watchdog's tests);
// here the program feeds from its start-up thread and then from the screen's clock too.
TEST_F(Programme, NormalStartFeedsTheWatchdogAndKeepsRunning)
{
    preparerStation();
    const std::string watchdog = racine.chemin("/dev/watchdog");
    std::filesystem::remove(watchdog);
    ASSERT_EQ(::mkfifo(watchdog.c_str(), 0600), 0);
    const int lecteur = ::open(watchdog.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(lecteur, 0);

    lancer();
    // More feeds than ticks of the start-up thread: the QML loaded and its clock feeds too.
    std::string octets;
    auto ecranNourrit = [&] {
        return compter(lireSortie(), "WTCHDGautonomie tick -> ") >= 1 &&
               static_cast<int>(octets.size()) > compter(lireSortie(), "WTCHDGautonomie tick -> ") &&
               lireSortie().find("Application built with OCPP 1.6 SOAP (GSOAP)") != std::string::npos;
    };
    const auto fin = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < fin && !ecranNourrit()) {
        char tampon[64];
        const ssize_t n = ::read(lecteur, tampon, sizeof tampon);
        if (n > 0)
            octets.append(tampon, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(50ms);
    }
    ::close(lecteur);
    const std::string texte = lireSortie();
    EXPECT_TRUE(ecranNourrit()) << texte;
    EXPECT_NE(texte.find("WTCHDGautonomie de 10sec: ON"), std::string::npos);
    EXPECT_NE(texte.find("WTCHDGautonomie tick -> 1\n"), std::string::npos);
    EXPECT_EQ(octets.find_first_not_of('\0'), std::string::npos);
    EXPECT_NE(racine.lire("/home/root/BornePrincipale.txt")
                  .find("identity\nST-1\nfirmwareVersion\nD-3-8-6-1_MV-2.4\n"),
              std::string::npos);
    EXPECT_EQ(texte.find("panel.qml:"), std::string::npos) << "QML errors:\n" << texte;
    EXPECT_TRUE(enMarche());
}

TEST_F(Programme, ScreenRotationFromItsFile)
{
    struct Cas {
        const char* contenu;  // nullptr: no file
        const char* ligne;
    };
    for (const Cas& cas : {Cas{"180\nabc\n270\n-90\n", "[   INIT] screen rotation: 270°\n"},
                           Cas{"portrait\n", "[   INIT] screen rotation: 90°\n"},
                           Cas{"90.5\n", "[   INIT] screen rotation: 90°\n"},
                           Cas{nullptr, "[   INIT] screen rotation: default value (90°)\n"}}) {
        preparerStation();
        std::filesystem::remove(racine.chemin("/home/root/screen_orientation.txt"));
        if (cas.contenu)
            racine.ecrire("/home/root/screen_orientation.txt", cas.contenu);
        lancer();
        EXPECT_TRUE(attendreTexte("screen rotation:", 20s)) << lireSortie();
        EXPECT_NE(lireSortie().find(cas.ligne), std::string::npos) << lireSortie();
        ::kill(pid, SIGKILL);
        attendreFin();
        std::filesystem::remove_all(racine.chemin("/opt"));
    }
}

}  // namespace
