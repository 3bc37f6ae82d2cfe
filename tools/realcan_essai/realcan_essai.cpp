/*
 * Implements the helpers declared in realcan_essai.h. Each Programme is spawned through
 * lancerProgramme with its output going to a file, and that file is polled to watch it. The
 * child's exit status is cached in statut_ once it is reaped, and the destructor reads that cache
 * to decide whether it still has to stop the child. executer wraps one Programme around a
 * temporary output file. Candump stacks a Programme running candump with cansend probes, and hides
 * everything up to and including each probe echo.
 */
#include "realcan_essai.h"

#include "lancer_programme.h"

#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace realcan {

namespace {

using Horloge = std::chrono::steady_clock;

pid_t lancer(const std::vector<std::string>& argv, const std::string& sortie)
{
    // The actions are added in this order: stdin comes from /dev/null so the child never waits on
    // input, then stdout is truncated so each run starts empty, and only then is stderr dup'd onto
    // that same file.
    return lancerProgramme(argv, [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    });
}

std::string lire(const std::string& chemin)
{
    std::ifstream fichier(chemin);
    std::ostringstream contenu;
    contenu << fichier.rdbuf();
    return contenu.str();
}

}  // namespace

std::string raisonAbsence(const std::string& interface)
{
    // if_nametoindex returns 0 when no interface by that name exists.
    if (if_nametoindex(interface.c_str()) == 0)
        return "no CAN interface " + interface + " here: the realcan tests run inside scripts/vm-can.sh "
               "(scripts/test.sh starts it)";
    // Only interfaces listed under /sys/devices/virtual/net pass this check, so a physical can0
    // makes the test skip.
    if (!std::filesystem::exists("/sys/devices/virtual/net/" + interface))
        return interface + " is not a virtual interface: the realcan tests never write on a real bus";
    return {};
}

void Test::SetUp()
{
    const std::string raison = raisonAbsence();
    if (!raison.empty()) {
        GTEST_SKIP() << raison;
    }
    ::unsetenv("CAN_SIM_DIR");
    ::unsetenv("STATION_ROOT");
    // Only interfaces that exist and are virtual are brought up, so a missing can1 is left alone.
    for (const char* interface : {"can0", "can1"}) {
        if (raisonAbsence(interface).empty()) {
            ASSERT_EQ(executer({"ip", "link", "set", interface, "up"}), 0);
        }
    }
}

const std::string& Test::dossier()
{
    if (dossier_.empty()) {
        // mkdtemp fills in the XXXXXX in place; on failure dossier_ stays empty and the next call
        // tries again.
        std::string modele = (std::filesystem::temp_directory_path() / "realcan-XXXXXX").string();
        if (::mkdtemp(modele.data()) != nullptr)
            dossier_ = modele;
    }
    return dossier_;
}

void Test::TearDown()
{
    if (!dossier_.empty()) {
        std::error_code ignore;
        std::filesystem::remove_all(dossier_, ignore);
    }
}

Programme::Programme(const std::vector<std::string>& argv, const std::string& sortie)
    : pid_(lancer(argv, sortie)), sortie_(sortie)
{
}

Programme::~Programme()
{
    // A negative statut_ means the child was never reaped. It gets SIGTERM, then after 5 s SIGKILL
    // and a blocking wait, so no zombie is left.
    if (pid_ > 0 && statut_ < 0) {
        ::kill(pid_, SIGTERM);
        if (attendreFin(5000) < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
}

std::string Programme::texte() const
{
    return lire(sortie_);
}

bool Programme::attendreTexte(const std::string& morceau, int delaiMs) const
{
    const auto fin = Horloge::now() + std::chrono::milliseconds(delaiMs);
    // The whole file is reread every 10 ms.
    while (texte().find(morceau) == std::string::npos) {
        if (Horloge::now() >= fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Programme::attendreFin(int delaiMs)
{
    // Once the child is reaped, the cached status is returned, because the child can be waited for
    // only once. If the spawn failed (pid_ <= 0), this returns -1.
    if (statut_ >= 0 || pid_ <= 0)
        return statut_;
    const auto fin = Horloge::now() + std::chrono::milliseconds(delaiMs);
    int statut = 0;
    while (::waitpid(pid_, &statut, WNOHANG) == 0) {
        if (Horloge::now() >= fin)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // For example, a child killed by SIGTERM (15) gives 143.
    statut_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
    return statut_;
}

int Programme::interrompre()
{
    if (pid_ > 0 && statut_ < 0)
        ::kill(pid_, SIGINT);
    return attendreFin();
}

int executer(const std::vector<std::string>& argv, std::string* sortie)
{
    char modele[] = "/tmp/realcan-sortie-XXXXXX";
    // mkstemp only reserves a unique name. The descriptor is closed because lancer reopens the
    // file by its path.
    const int fd = ::mkstemp(modele);
    if (fd < 0)
        return -1;
    ::close(fd);
    int statut = -1;
    {
        // The inner scope makes the destructor stop and reap the child before the file is
        // unlinked. After a 60 s timeout the status stays -1.
        Programme programme(argv, modele);
        statut = programme.attendreFin(60000);
        if (sortie)
            *sortie = programme.texte();
    }
    ::unlink(modele);
    return statut;
}

Candump::Candump(const std::string& dossier, const std::string& interface)
    : interface_(interface),
      programme_({"candump", "-L", "-D", interface + ",0:0,#FFFFFFFF"}, dossier + "/candump-" + interface + ".txt")
{
    // candump says nothing once it listens: a probe it prints shows that it does.
    const auto fin = Horloge::now() + std::chrono::seconds(60);
    // A probe is sent about every 200 ms until candump prints it, for at most 60 s. If candump did
    // not start, pret_ stays false.
    while (!pret_ && programme_.demarre() && Horloge::now() < fin) {
        executer({"cansend", interface_, kSonde});
        pret_ = programme_.attendreTexte(interface_ + " " + kSonde, 200);
    }
}

std::vector<std::string> Candump::lignes() const
{
    std::istringstream texte(programme_.texte());
    std::vector<std::string> lignes;
    bool apresSonde = false;
    const std::string sonde = interface_ + " " + kSonde;
    for (std::string ligne; std::getline(texte, ligne);) {
        // "(1700000000.123456) can0 123#DEADBEEF": the time stamp column is dropped.
        const size_t colonne = ligne.find(") ");
        if (ligne.empty() || ligne[0] != '(' || colonne == std::string::npos)
            continue;
        ligne = ligne.substr(colonne + 2);
        // Every probe echo is skipped, not only the first, so extra probes sent by the constructor
        // never count as frames.
        if (ligne == sonde)
            apresSonde = true;
        else if (apresSonde)
            lignes.push_back(ligne);
    }
    return lignes;
}

bool Candump::attendreLignes(size_t nombre, int delaiMs) const
{
    const auto fin = Horloge::now() + std::chrono::milliseconds(delaiMs);
    // lignes() rereads and reparses the whole file each time round.
    while (lignes().size() < nombre) {
        if (Horloge::now() >= fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace realcan
