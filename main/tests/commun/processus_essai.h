#pragma once
// A test tool run as a process and commanded through its standard input, one line a command:
// what it printed so far, and waits on it. "quit" ends it: it must then end by itself, with
// status 0 (else the test fails and the process is killed).
//
// The process is started with posix_spawn, never fork: the test process has threads (the
// station's, this reader's), and a forked copy of a threaded process may only call exec, which
// the thread sanitizer checks. Its standard error is the test's, so what it reports is seen.

#include "lancer_programme.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProcessusEssai {
public:
    explicit ProcessusEssai(const char* programme, std::vector<std::string> arguments = {})
        : nom(programme)
    {
        // Its input is a socket, so a write to a process that has died fails instead of
        // raising SIGPIPE in the test.
        int entree[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, entree) != 0)
            return;
        int sortieTube[2];
        if (::pipe2(sortieTube, O_CLOEXEC) != 0) {
            ::close(entree[0]);
            ::close(entree[1]);
            return;
        }
        arguments.insert(arguments.begin(), programme);
        pid = lancerProgramme(std::move(arguments), [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, entree[1], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, sortieTube[1], STDOUT_FILENO);
        });
        ::close(entree[1]);
        ::close(sortieTube[1]);
        ecriture = entree[0];
        demarre = pid > 0;
        lecteur = std::thread([this, fd = sortieTube[0]] {
            char tampon[4096];
            ssize_t n;
            while ((n = ::read(fd, tampon, sizeof tampon)) > 0 || (n < 0 && errno == EINTR)) {
                if (n <= 0)
                    continue;
                std::lock_guard<std::mutex> garde(verrou);
                texte.append(tampon, static_cast<qsizetype>(n));
                nouveau.notify_all();
            }
            ::close(fd);
            std::lock_guard<std::mutex> garde(verrou);
            ferme = true;
            nouveau.notify_all();
        });
    }
    ~ProcessusEssai()
    {
        if (pid > 0) {
            ecrire("quit");
            ::shutdown(ecriture, SHUT_WR);
            // It has ended once its output is closed (a bound only a hang reaches).
            const bool fini = attendreFermeture(std::chrono::seconds(60));
            if (!fini)
                ::kill(pid, SIGKILL);
            int statut = 0;
            while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
            }
            EXPECT_TRUE(fini) << nom << " did not end after quit";
            EXPECT_TRUE(!fini || (WIFEXITED(statut) && WEXITSTATUS(statut) == 0))
                << nom << " ended with status " << statut;
        }
        if (lecteur.joinable())
            lecteur.join();
        if (ecriture >= 0)
            ::close(ecriture);
    }
    ProcessusEssai(const ProcessusEssai&) = delete;
    ProcessusEssai& operator=(const ProcessusEssai&) = delete;

    void ecrire(const QByteArray& ligne)
    {
        const QByteArray texteLigne = ligne + "\n";
        for (qsizetype fait = 0; fait < texteLigne.size();) {
            const ssize_t n = ::send(ecriture, texteLigne.constData() + fait,
                                     static_cast<size_t>(texteLigne.size() - fait), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            fait += n;
        }
    }

    // Everything the process printed so far.
    QByteArray sortie()
    {
        std::lock_guard<std::mutex> garde(verrou);
        return texte;
    }

    // Waits (at most 10 s) until what the process printed satisfies the condition.
    bool attendreQue(const std::function<bool(const QByteArray&)>& condition)
    {
        std::unique_lock<std::mutex> garde(verrou);
        return nouveau.wait_for(garde, std::chrono::seconds(10), [&] { return condition(texte); });
    }
    // Waits (at most 10 s) until the process has printed the text.
    bool attendre(const QByteArray& attendu)
    {
        return attendreQue([&](const QByteArray& s) { return s.contains(attendu); });
    }

protected:
    bool demarre = false;

private:
    bool attendreFermeture(std::chrono::seconds limite)
    {
        std::unique_lock<std::mutex> garde(verrou);
        return nouveau.wait_for(garde, limite, [&] { return ferme; });
    }

    std::string nom;
    pid_t pid = -1;
    int ecriture = -1;
    std::thread lecteur;
    std::mutex verrou;
    std::condition_variable nouveau;
    QByteArray texte;
    bool ferme = false;
};
