// The station controller as a process under a temporary station root, on the offscreen
// platform.

#include "lancer_programme.h"
#include "programme_essai.h"
#include "refused_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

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
        pid = demarrer(args, sortie);
        ASSERT_GT(pid, 0);
    }

    // Starts a program with its standard output and error into a file; its pid, or -1.
    static pid_t demarrer(std::vector<std::string> args, const std::string& fichierSortie)
    {
        return lancerProgramme(std::move(args), [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, 1, fichierSortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        });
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
    // Asked from a shell without any display: the version needs no screen.
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    lancer({"-x", "-v"});
    EXPECT_EQ(attendreFin(), 1);
    EXPECT_NE(lireSortie().find("[   INIT] version: D-3-8-6-1_MV-2.4"), std::string::npos);
    std::vector<std::string> contenu;
    for (const auto& entree : std::filesystem::recursive_directory_iterator(racine.chemin()))
        if (entree.is_regular_file())
            contenu.push_back(entree.path().filename());
    EXPECT_EQ(contenu, std::vector<std::string>{"sortie.log"});
}

// A newcomer's first words to the program, on a machine without a display: the help, and what
// to do when the screens cannot start.
TEST_F(Programme, HelpAndAMissingDisplaySayWhatToDo)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    lancer({"-h"});
    EXPECT_EQ(attendreFin(), 1);
    EXPECT_EQ(lireSortie().rfind("usage: Orvanta-v2-2-Kelmo-a2 [-v | -h]\n", 0), 0u) << lireSortie();
    EXPECT_NE(lireSortie().find("QT_QPA_PLATFORM=offscreen"), std::string::npos);

    // The X platform asked for, and no display to reach.
    preparerStation();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    lancer();
    EXPECT_NE(attendreFin(), 0);
    EXPECT_NE(lireSortie().find("[ X ][   INIT] the screens cannot start: without a display, run "
                                "with QT_QPA_PLATFORM=offscreen, or under Xvfb with DISPLAY set "
                                "(scripts/run-station.sh does either)\n"),
              std::string::npos)
        << lireSortie();
}

TEST_F(Programme, MissingStationInformationEndsBeforeTheInterfaceAndTheWatchdog)
{
    racine.ecrire("/home/root/setup.xml", setupValide);
    racine.ecrire("/dev/watchdog", "");
    lancer();
    EXPECT_EQ(attendreFin(), 255);
    const std::string texte = lireSortie();
    EXPECT_NE(texte.find("( ! )[   INIT] Charge point information : missing (" + racine.chemin() +
                         "/home/root/BornePrincipale.txt: its identity and central-system URL, "
                         "one key line then its value line; scripts/station-sample.sh writes a "
                         "sample)\n"),
              std::string::npos)
        << texte;
    // STATION_ROOT is set: no word about it.
    EXPECT_EQ(texte.find("STATION_ROOT"), std::string::npos) << texte;
    EXPECT_NE(texte.find("[ X ][   INIT] Configuration cannot be performed"), std::string::npos);
    EXPECT_EQ(texte.find("setup.xml"), std::string::npos);
    EXPECT_EQ(texte.find("WTCHDG"), std::string::npos);
    EXPECT_EQ(racine.lire("/dev/watchdog"), "");
}

// Started from a shell without STATION_ROOT, on a machine that is no station: the operator is
// told that the station's own paths were read and how to name a station root.
TEST_F(Programme, WithoutAStationRootTheMissingInformationNamesStationRoot)
{
    if (std::filesystem::exists("/home/root/BornePrincipale.txt"))
        GTEST_SKIP() << "this machine holds a station's information";
    ::unsetenv("STATION_ROOT");
    lancer();
    ::setenv("STATION_ROOT", racine.chemin().c_str(), 1);
    EXPECT_EQ(attendreFin(), 255);
    const std::string texte = lireSortie();
    EXPECT_NE(texte.find("Charge point information : missing (/home/root/BornePrincipale.txt: "),
              std::string::npos)
        << texte;
    EXPECT_NE(texte.find("( ! )[   INIT] STATION_ROOT is not set, so the station's own files were "
                         "read: to run on a station root, set STATION_ROOT to its folder "
                         "(scripts/station-sample.sh <folder> fills one)\n"),
              std::string::npos)
        << texte;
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
    // The outcome is taken once: a tick logged after it would make a second look fail.
    bool nourri = false;
    const auto fin = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < fin && !(nourri = ecranNourrit())) {
        char tampon[64];
        const ssize_t n = ::read(lecteur, tampon, sizeof tampon);
        if (n > 0)
            octets.append(tampon, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(50ms);
    }
    ::close(lecteur);
    const std::string texte = lireSortie();
    EXPECT_TRUE(nourri) << texte;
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

// The sample station of scripts/station-sample.sh, with the board simulator on a simulated CAN
// bus, starts as on a first install: no save file yet, every board answering. Nothing of that is
// a fault: the start-up writes no error or warning line.
TEST_F(Programme, TheSampleStationStartsWithoutErrorOrWarning)
{
    const pid_t script = demarrer({"bash", STATION_SAMPLE, racine.chemin()}, racine.chemin() + "/sample.log");
    ASSERT_GT(script, 0);
    int statut = -1;
    ASSERT_EQ(::waitpid(script, &statut, 0), script);
    ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << racine.lire("/sample.log");

    std::filesystem::create_directories(racine.chemin() + "/can");
    ::setenv("CAN_SIM_DIR", (racine.chemin() + "/can").c_str(), 1);
    const pid_t simulateur = demarrer({BOARD_SIM, "--no-stdin"}, racine.chemin() + "/sim.log");
    ASSERT_GT(simulateur, 0);
    const auto fin = std::chrono::steady_clock::now() + 20s;
    while (racine.lire("/sim.log").find("ready on can0") == std::string::npos &&
           std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(50ms);
    lancer();
    ::unsetenv("CAN_SIM_DIR");
    // The end of the composition (the last unit's saved state), then a few seconds of the main
    // loop with the boards.
    const bool compose = attendreTexte("[ CON 32] Maintenance mode : restoration");
    std::this_thread::sleep_for(3s);
    ::kill(simulateur, SIGKILL);
    ::waitpid(simulateur, nullptr, 0);
    ASSERT_TRUE(compose) << lireSortie();
    EXPECT_TRUE(enMarche());

    std::istringstream sortie(lireSortie());
    std::string ligne, fautes;
    // No central system runs here and the sample has no SIM tool: the OCPP link's lines say so.
    while (std::getline(sortie, ligne))
        if ((ligne.find("[ X ]") != std::string::npos || ligne.find("( ! )") != std::string::npos) &&
            ligne.find("[   OCPP]") == std::string::npos)
            fautes += ligne + '\n';
    EXPECT_EQ(fautes, "");
    // The model's three charge points found their elements of the set-up file.
    EXPECT_EQ(compter(lireSortie(), "balise PDC correspondante trouvée"), 3);
}

// ---- Files that are there but cannot be used: a link to /dev/zero, a FIFO, a folder, a file
// over the size cap. Each is refused without being read, reported with the path opened and
// the reason, and left as it is; the start-up then goes on as for a missing file.

// The kind and size of what stands at a path (the link itself for a link).
std::string decrireEntree(const std::string& chemin)
{
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0)
        return "absent";
    return std::to_string(st.st_mode & S_IFMT) + "/" + std::to_string(st.st_size);
}

std::string raisonRefus(RefusedKind kind)
{
    return kind == RefusedKind::overCap
               ? "larger than " + std::to_string(plateforme::kMaxReadFileSize) + " bytes"
               : "not a regular file";
}

// The error line of the controller for a refused file, from its level marker on.
std::string ligneRefus(const std::string& tag, const std::string& chemin, RefusedKind kind)
{
    return "[ X ][" + std::string(7 - tag.size(), ' ') + tag + "] File " + chemin +
           " not read: " + raisonRefus(kind) + " - left as it is";
}

// Files without which the program does not start: it ends with status 255 as when they are
// missing or invalid, before the watchdog is opened.
struct FichierBloquant {
    const char* nom;
    const char* chemin;
    const char* tag;
    const char* echec;  // the start-up failure line
};

const FichierBloquant fichiersBloquants[] = {
    {"station", "/home/root/BornePrincipale.txt", "CPINFOS",
     "[ X ][   INIT] Configuration cannot be performed"},
    {"setup", "/home/root/setup.xml", "XML",
     "[ X ][   INIT] Erreur rencontrée lors de la configuration de l'IHM - arret"},
};

void PrintTo(const FichierBloquant& fichier, std::ostream* os)
{
    *os << fichier.chemin;
}

class FichierBloquantRefuse
    : public Programme,
      public testing::WithParamInterface<std::tuple<FichierBloquant, RefusedKind>> {};

TEST_P(FichierBloquantRefuse, EndsTheStartUpAndLeavesTheFile)
{
    const auto& [fichier, kind] = GetParam();
    preparerStation();
    const std::string chemin = racine.chemin(fichier.chemin);
    ASSERT_TRUE(makeRefusedFile(chemin, kind));
    const std::string avant = decrireEntree(chemin);
    lancer();
    EXPECT_EQ(attendreFin(), 255);
    const std::string texte = lireSortie();
    EXPECT_NE(texte.find(ligneRefus(fichier.tag, chemin, kind)), std::string::npos) << texte;
    EXPECT_NE(texte.find(fichier.echec), std::string::npos) << texte;
    EXPECT_EQ(texte.find("WTCHDG"), std::string::npos);
    EXPECT_EQ(decrireEntree(chemin), avant);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, FichierBloquantRefuse,
    testing::Combine(testing::ValuesIn(fichiersBloquants), testing::ValuesIn(kRefusedKinds)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).nom) + "_" +
               refusedKindName(std::get<1>(info.param));
    });

// The other files that the start-up reads: each has its fallback and the program runs on.
struct FichierRemplace {
    const char* chemin;
    const char* tag;      // tag of the refusal line; nullptr: the grid library's own line
    const char* repli;    // the line of the fallback, from its level marker on; %s: the path
    bool lectureSeule;    // nothing rewrites it while the program runs
};

const FichierRemplace fichiersRemplaces[] = {
    {"/home/root/ConfigPuissance.txt", "CPINFOS",
     "[   ][CPINFOS] Import de (ConfigPuissance.txt) vers maxCurrentDC: ECHEC -> par defaut: 36000",
     true},
    {"/home/root/ConfigPuissanceAC.txt", "CPINFOS",
     "[   ][CPINFOS] Import de (ConfigPuissanceAC.txt) vers maxCurrentAC: ECHEC -> par defaut: 43000",
     true},
    {"/etc/quenvarutils/grid.conf", nullptr,
     "[   ][CPINFOS] Import : GetGridIntegerParameter : FAILED - default value is 0", true},
    {"/etc/quenvarutils/connectivity.conf", nullptr, "[   ][SESSION] EMS ip address is ", true},
    {"/home/root/screen_orientation.txt", "INIT",
     "[   ][   INIT] screen rotation: default value (90°)", true},
    {"/home/root/availability_save_0.txt", "ALL  0",
     "( ! )[ ALL  0] Maintenance : error while loading (%s)", true},
    {"/home/root/availability_save_32.txt", "CON 32",
     "( ! )[ CON 32] Maintenance : error while loading (%s)", true},
    {"/home/root/charge_save_11.txt", "TMP", "[ X ][    TMP] Le fichier %s ne peut pas être ouvert.",
     true},
    // The lane writes its status file again at its next status notification.
    {"/home/root/statut_save_11.txt", "V   11",
     "[   ][ V   11] Last known status : import location cannot be read, status set by default "
     "to 3 ( UNAVAILABLE )",
     false},
};

class FichiersRemplacesRefuses : public Programme,
                                 public testing::WithParamInterface<RefusedKind> {};

TEST_P(FichiersRemplacesRefuses, FallBackAndLeaveTheFiles)
{
    const RefusedKind kind = GetParam();
    preparerStation();
    std::vector<std::string> avant;
    for (const FichierRemplace& f : fichiersRemplaces) {
        ASSERT_TRUE(makeRefusedFile(racine.chemin(f.chemin), kind)) << f.chemin;
        avant.push_back(decrireEntree(racine.chemin(f.chemin)));
    }
    lancer();
    // The last file of the composition.
    EXPECT_TRUE(attendreTexte("Maintenance : error while loading (" +
                              racine.chemin("/home/root/availability_save_32.txt") + ")"))
        << lireSortie();
    const std::string texte = lireSortie();
    for (std::size_t i = 0; i < std::size(fichiersRemplaces); ++i) {
        const FichierRemplace& f = fichiersRemplaces[i];
        SCOPED_TRACE(f.chemin);
        const std::string chemin = racine.chemin(f.chemin);
        const std::string refus = f.tag ? ligneRefus(f.tag, chemin, kind)
                                        : "quenvarutils: " + chemin + ": " + raisonRefus(kind) +
                                              " - file not used";
        EXPECT_NE(texte.find(refus), std::string::npos) << texte;
        std::string repli = f.repli;
        if (const auto p = repli.find("%s"); p != std::string::npos)
            repli.replace(p, 2, chemin);
        EXPECT_NE(texte.find(repli), std::string::npos) << texte;
        if (f.lectureSeule) {
            EXPECT_EQ(decrireEntree(chemin), avant[i]);
        }
    }
    EXPECT_TRUE(enMarche());
}

INSTANTIATE_TEST_SUITE_P(Cas, FichiersRemplacesRefuses, testing::ValuesIn(kRefusedKinds),
                         [](const auto& info) { return std::string(refusedKindName(info.param)); });

}  // namespace
