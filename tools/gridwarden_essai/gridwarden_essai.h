#pragma once
// gridwarden as a test peer: the service runs as a process under a temporary station root of its
// own (grid parameters, connectivity "ems" and "eth" on loopback unless told otherwise, its
// session database), on a free port read from its "waiting for connection on port N..." line.
// Its output is collected so that tests can wait for its lines. The process is killed with the
// object.

#include "lancer_programme.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class GridwardenEssai {
public:
    // grid: the lines of the grid parameter file; connectivite: those of its connectivity map
    // (the service listens on its "ems" address).
    explicit GridwardenEssai(const std::string& grid = "max_current=32\nems_strategy=1\n",
                             const std::string& connectivite = "ems=lo\neth=lo\n")
    {
        char modele[] = "/tmp/gridwarden-essai-XXXXXX";
        if (::mkdtemp(modele) == nullptr)
            throw std::runtime_error("mkdtemp");
        racine_ = modele;
        std::filesystem::create_directories(racine_ + "/etc/db");
        std::filesystem::create_directories(racine_ + "/etc/quenvarutils");
        std::filesystem::copy_file(GRIDWARDEN_MODEL, racine_ + "/etc/db/ems-model.sql");
        std::ofstream(racine_ + "/etc/quenvarutils/grid.conf") << grid;
        std::ofstream(racine_ + "/etc/quenvarutils/connectivity.conf") << connectivite;
        lancer();
    }
    ~GridwardenEssai()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (lecteur_.joinable())
            lecteur_.join();
        std::error_code ignore;
        std::filesystem::remove_all(racine_, ignore);
    }
    GridwardenEssai(const GridwardenEssai&) = delete;
    GridwardenEssai& operator=(const GridwardenEssai&) = delete;

    int port() const { return port_; }
    std::string sortie() const
    {
        std::lock_guard<std::mutex> garde(mutex_);
        return sortie_;
    }
    // Waits (10 s at most: a hung peer, not a timing rule) until the output holds the text.
    bool attendre(const std::string& texte, std::size_t occurrences = 1) const
    {
        return attendreQue([&] {
            const std::string s = sortie();
            std::size_t n = 0;
            for (auto p = s.find(texte); p != std::string::npos; p = s.find(texte, p + 1))
                ++n;
            return n >= occurrences;
        });
    }
    template <typename Condition> static bool attendreQue(Condition condition)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void lancer()
    {
        int tube[2];
        if (::pipe2(tube, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = lancerProgramme(
            {GRIDWARDEN_BINARY},
            [&](posix_spawn_file_actions_t& actions) {
                posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
                posix_spawn_file_actions_adddup2(&actions, tube[1], 2);
            },
            false, {"STATION_ROOT=" + racine_, "GRIDWARDEN_PORT=0", "DLT_LOCAL_PRINT_MODE=FORCE_ON"});
        ::close(tube[1]);
        if (pid_ < 0) {
            ::close(tube[0]);
            throw std::runtime_error("gridwarden could not be started");
        }
        lecteur_ = std::thread([this, fd = tube[0]] {
            char tampon[4096];
            ssize_t n;
            while ((n = ::read(fd, tampon, sizeof tampon)) > 0) {
                std::lock_guard<std::mutex> garde(mutex_);
                sortie_.append(tampon, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
        const std::string ecoute = "waiting for connection on port ";
        if (!attendreQue([&] {
                const std::string s = sortie();
                const auto p = s.find(ecoute);
                if (p == std::string::npos || s.find("...", p) == std::string::npos)
                    return false;
                port_ = std::atoi(s.c_str() + p + ecoute.size());
                return true;
            }))
            throw std::runtime_error("gridwarden did not start: " + sortie());
    }

    std::string racine_;
    pid_t pid_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string sortie_;
    std::thread lecteur_;
};
