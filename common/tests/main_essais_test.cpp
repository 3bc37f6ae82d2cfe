// The tests' main: a failed check reaches the standard error the test program started with,
// whatever the test captured meanwhile, named by its test, file and line, with its values.

#include "lancer_programme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

std::string lire(const std::string& chemin)
{
    std::ifstream f(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(MainEssais, EachFailedCheckReachesTheStandardErrorTheProgramStartedWith)
{
    char modele[] = "/tmp/main-essais-XXXXXX";
    ASSERT_NE(::mkdtemp(modele), nullptr);
    const std::string dossier = modele;
    const std::string sortie = dossier + "/sortie", erreur = dossier + "/erreur";
    const pid_t pid = lancerProgramme({ECHECS_VOLONTAIRES}, [&](posix_spawn_file_actions_t& a) {
        posix_spawn_file_actions_addopen(&a, STDOUT_FILENO, sortie.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&a, STDERR_FILENO, erreur.c_str(), O_WRONLY | O_CREAT, 0600);
    });
    ASSERT_GT(pid, 0);
    // Its two tests take a few seconds at most: only a program that hangs reaches the limit.
    int statut = 0;
    pid_t fini = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((fini = ::waitpid(pid, &statut, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fini == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &statut, 0);
    }
    const std::string texte = lire(erreur);
    std::filesystem::remove_all(dossier);
    ASSERT_EQ(fini, pid) << "the program did not end\n" << texte;
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 1) << statut;

    EXPECT_TRUE(std::regex_search(
        texte, std::regex("\\[  FAILED  \\] EchecsVolontaires\\.WhileOutputAndErrorAreCaptured: "
                          "\\S*common/tests/echecs_volontaires\\.cpp:[0-9]+: Failure\n"
                          "Expected equality of these values:\n"
                          "  valeur\\(\\)\n"
                          "    Which is: 1\n"
                          "  2\n"
                          "the check's own message\n")))
        << texte;
    EXPECT_TRUE(std::regex_search(
        texte, std::regex("\\[  FAILED  \\] EchecsVolontaires\\.InAnotherThread: "
                          "\\S*common/tests/echecs_volontaires\\.cpp:[0-9]+: Failure\n"
                          "Failed\n"
                          "from a worker thread\n")))
        << texte;
}

}  // namespace
