#pragma once
// The scripted central system of tools/central_ocpp, run by a test as a real OCPP 1.6 SOAP peer
// on a free loopback port (CENTRAL_NODE, CENTRAL_JS and CENTRAL_WSDL name the programs and the
// WSDL); what the peer or the link do meanwhile is waited for with attendreQue.

#include "attente_essai.h"
#include "lancer_programme.h"
#include "port_libre.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The scripted central system, started on a free port; stopped with the object. The port is one
// of the test's own (portLibre): while the peer is down for long, as the power-cut tests keep it,
// nothing else takes it, neither the kernel for a connection's source port or a server on port 0
// nor another test; so the peer serves on it again, and no other test's station reaches it there
// meanwhile.
class CentraleOCPP {
public:
    // cert/key: answers over TLS with that certificate.
    explicit CentraleOCPP(const std::string& dossier, const std::string& cert = {},
                          const std::string& cle = {})
        : script(dossier + "/central-script.json"), journal(dossier + "/central-journal.jsonl"),
          acquits(dossier + "/central-acks")
    {
        std::ofstream(script) << "{}";
        std::ofstream(acquits, std::ios::trunc);
        int tube[2];
        int commandes[2];
        if (::pipe(tube) != 0 || ::pipe2(commandes, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args = {CENTRAL_NODE, CENTRAL_JS, "--wsdl",  CENTRAL_WSDL, "--script",
                                         script,       "--journal", journal,  "--acks",     acquits,
                                         "--port",     std::to_string(portLibre())};
        if (!cert.empty())
            args.insert(args.end(), {"--cert", cert, "--key", cle});
        pid = lancerProgramme(args, [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, commandes[0], STDIN_FILENO);
            posix_spawn_file_actions_addclose(&actions, tube[0]);
        });
        if (pid < 0)
            throw std::runtime_error("spawn");
        ::close(tube[1]);
        ::close(commandes[0]);
        entree = commandes[1];
        std::string ligne;
        char c;
        while (::read(tube[0], &c, 1) == 1 && c != '\n')
            ligne += c;
        ::close(tube[0]);
        if (ligne.rfind("listening ", 0) != 0)
            throw std::runtime_error("central system did not start: " + ligne);
        port = std::stoi(ligne.substr(10));
    }
    ~CentraleOCPP()
    {
        ::close(entree);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    CentraleOCPP(const CentraleOCPP&) = delete;
    CentraleOCPP& operator=(const CentraleOCPP&) = delete;

    std::string url(const std::string& schema = "http", const std::string& hote = "127.0.0.1") const
    {
        return schema + "://" + hote + ":" + std::to_string(port) + "/ocpp";
    }
    int portEcoute() const { return port; }
    void scripter(const std::string& json) const { std::ofstream(script) << json; }
    // Connections refused (couper) or reset as soon as taken, the port kept bound for a long
    // absence (couperEnGardantLePort), until reprendre(); each returns once the peer acts so.
    void couper() const
    {
        commander("down\n");
        attendreQue([&] { return !accueille(); });
    }
    void couperEnGardantLePort() const
    {
        commander("cut\n");
        attendreQue([&] { return !accueille(); });
    }
    // Returns once the peer serves again on its port.
    void reprendre() const { regler("up"); }
    // Serves on until the next request of that action comes, then goes away with it as
    // couperEnGardantLePort() does, until reprendre(): that request is neither answered nor
    // recorded. What the station sends at once after an exchange the test starts (the
    // StopTransaction of a reset) so meets an absent central system, however fast the station
    // is. Returns once armed.
    void couperALaProchaine(const std::string& action) const { regler("cut on " + action); }
    // A rule or a forced behaviour of the peer ("replay on", "validate on", "behaviour lost 1",
    // "behaviour none"...: see central.js); returns once it is in force. Throws when it is not,
    // at once when the peer ended instead (a port it could not bind again).
    void regler(const std::string& commande) const
    {
        commander(commande + "\n");
        bool finie = false;
        if (!attendreQue([&] { return lignes(acquits) == commandesEnvoyees || (finie = terminee()); }) ||
            finie)
            throw std::runtime_error("central system on port " + std::to_string(port) + ": \"" + commande +
                                     "\" not in force" + (finie ? " (it ended)" : ""));
    }

    // The requests received so far, oldest first.
    std::vector<Json::Value> requetes(const std::string& action = {}) const
    {
        std::vector<Json::Value> lues;
        std::ifstream f(journal);
        std::string ligne;
        Json::CharReaderBuilder lecteur;
        while (std::getline(f, ligne)) {
            Json::Value v;
            std::string erreurs;
            std::istringstream flux(ligne);
            if (Json::parseFromStream(lecteur, flux, &v, &erreurs) &&
                (action.empty() || v["action"].asString() == action))
                lues.push_back(v);
        }
        return lues;
    }

private:
    // True when a connection to the peer is taken and kept (served), false when it is refused,
    // reset or closed at once (away).
    bool accueille() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons(static_cast<uint16_t>(port));
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool garde = false;
        if (::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) {
            timeval attente{0, 100000};
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &attente, sizeof attente);
            char octet;
            garde = ::recv(s, &octet, 1, 0) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        ::close(s);
        return garde;
    }

    // The peer's process has ended (left to the destructor to reap).
    bool terminee() const
    {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }

    void commander(const std::string& ligne) const
    {
        if (::write(entree, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
            throw std::runtime_error("central system command");
        ++commandesEnvoyees;
    }

    static int lignes(const std::string& fichier)
    {
        std::ifstream f(fichier);
        int n = 0;
        for (std::string ligne; std::getline(f, ligne);)
            ++n;
        return n;
    }

    const std::string script;
    const std::string journal;
    // Each command is written there once in force.
    const std::string acquits;
    mutable int commandesEnvoyees = 0;
    pid_t pid = -1;
    int port = 0;
    int entree = -1;
};
