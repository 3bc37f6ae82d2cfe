#pragma once
// The composed controller (program station_coupure) as the power-cut tests run it: started on a
// station root against the scripted central system, in a process group of its own with the
// board simulator it starts, and killed with SIGKILL, as a power cut does.

#include "attente_essai.h"
#include "centrale_ocpp.h"
#include "lancer_programme.h"
#include "racine_station.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

class ControleurCoupe : public testing::Test {
protected:
    void TearDown() override
    {
        arreter();
        if (HasFailure())
            for (const char* f : {"/console.txt", "/erreurs-charger.txt", "/erreurs-reprendre.txt",
                                  "/erreurs-enchainer.txt"})
                std::cerr << "--- " << f << " ---\n" << racine.lire(f) << std::flush;
    }

    // The controller started on the root in that mode (and with those arguments), in a process
    // group of its own with the board simulator it starts; its error output goes to a file
    // there.
    void lancer(const std::string& mode, const std::vector<std::string>& arguments = {})
    {
        const std::string erreurs = racine.chemin() + "/erreurs-" + mode + ".txt";
        std::vector<std::string> commande = {STATION_COUPURE, racine.chemin(), centrale.url(), mode};
        commande.insert(commande.end(), arguments.begin(), arguments.end());
        pid = lancerProgramme(
            commande,
            [&](posix_spawn_file_actions_t& actions) {
                posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, erreurs.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
            },
            true);
        ASSERT_GT(pid, 0);
    }
    // The power cut: the controller and its board simulator killed at once; the simulated bus
    // they shared goes too.
    void tuer()
    {
        ASSERT_GT(pid, 0);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        std::error_code ignore;
        const std::string bus = racine.lire("/bus.txt");
        if (!bus.empty())
            std::filesystem::remove_all(bus, ignore);
    }
    void arreter()
    {
        if (pid > 0)
            tuer();
    }
    // A charge file that holds a charge.
    bool chargeSauvee(unsigned voie) const
    {
        return !racine.lire("/home/root/charge_save_" + std::to_string(voie) + ".txt").empty();
    }
    bool vivant()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL);  // its board simulator
            pid = -1;
        }
        return pid > 0;
    }

    RacineStation racine;
    CentraleOCPP centrale{racine.chemin()};
    pid_t pid = -1;
};
