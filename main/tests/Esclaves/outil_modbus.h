#pragma once
// The Modbus RTU slave tool (tools/modbus_slave) run by a test on a fresh pseudo-terminal whose
// terminal side is linked at the station's /dev/ttyS1, so the controller's line reaches it.

#include "lancer_programme.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class OutilModbus {
public:
    // lien: where the tool links its terminal; arguments: what follows --lien PATH.
    OutilModbus(const std::string& lien, const std::vector<std::string>& arguments)
    {
        std::filesystem::create_directories(std::filesystem::path(lien).parent_path());
        int tube[2];
        if (::pipe2(tube, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {MODBUS_SLAVE, "--lien", lien};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid = lancerProgramme(std::move(args), [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
        });
        ::close(tube[1]);
        sortie = tube[0];
        pret = attendreLigne("pret ");
    }
    ~OutilModbus()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Built with the thread sanitizer, the tool takes a signal only at its next
            // intercepted call, which an idle line may never bring: it is then killed.
            for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                ::usleep(10000);
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (sortie >= 0)
            ::close(sortie);
    }
    OutilModbus(const OutilModbus&) = delete;
    OutilModbus& operator=(const OutilModbus&) = delete;

    bool estPret() const { return pret; }
    // Answering on / off.
    void basculer()
    {
        if (pid > 0)
            ::kill(pid, SIGUSR1);
    }
    // Lines "lecture <first> <count>" printed so far (each answered read), once there are at
    // least `attendues` of them or the tool has been silent for 10 s: it prints the line after
    // its answer, which the reader may have had first.
    std::vector<std::string> lectures(std::size_t attendues)
    {
        lire(0);
        std::vector<std::string> resultat;
        for (;;) {
            resultat.clear();
            for (const auto& l : lignes)
                if (l.rfind("lecture ", 0) == 0)
                    resultat.push_back(l);
            if (resultat.size() >= attendues || !lire(10000))
                return resultat;
        }
    }

private:
    bool attendreLigne(const std::string& debut)
    {
        for (int essais = 0; essais < 50; ++essais) {
            for (const auto& l : lignes)
                if (l.rfind(debut, 0) == 0)
                    return true;
            if (!lire(100) && essais > 0 && pid <= 0)
                return false;
        }
        return false;
    }
    // Reads what the tool printed, waiting up to attenteMs for something. False when nothing.
    bool lire(int attenteMs)
    {
        pollfd p{sortie, POLLIN, 0};
        bool lu = false;
        while (::poll(&p, 1, lu ? 0 : attenteMs) > 0) {
            char tampon[512];
            const ssize_t n = ::read(sortie, tampon, sizeof tampon);
            if (n <= 0)
                break;
            lu = true;
            reste.append(tampon, static_cast<std::size_t>(n));
            for (auto fin = reste.find('\n'); fin != std::string::npos; fin = reste.find('\n')) {
                lignes.push_back(reste.substr(0, fin));
                reste.erase(0, fin + 1);
            }
        }
        return lu;
    }

    pid_t pid = -1;
    int sortie = -1;
    bool pret = false;
    std::string reste;
    std::vector<std::string> lignes;
};
