/*
 * Starts the scripted central system as a child process, learns its port from the first line it
 * prints, drives it with lines written to its standard input and reads what it received back from
 * a JSON-lines journal. The fixture installs the station clock, model, station information and
 * interface configuration as globals in SetUp and clears them in TearDown. Stub commands under
 * sbin append "$0 $*" to machine.log, which commandesMachine returns whole.
 */
#pragma once
// What the OCPP client's tests share: a station root, a model of two charge points (BORNE-A
// numbered 1, BORNE-B numbered 2) published as the station's model, the station information
// and interface configuration, a manual station clock, the console sent to a file, stub machine
// commands that record their calls, and the scripted central system of tools/central_ocpp run
// as a real peer on a free loopback port.

#include "Configuration/chargepointinfos.h"
#include "Configuration/etat_global.h"
#include "Modeles/Elements/PointDeCharges/model.h"
#include "Modeles/Elements/PointDeCharges/pdc.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "console_fichier.h"
#include "ihm/config_ihm.h"
#include "modele_essai.h"
#include "system/clock.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so the peer inherits the test process's environment.
extern char** environ;

// Waits (real time) until the condition holds; false after the limit.
inline bool attendreQue(const std::function<bool()>& condition,
                        std::chrono::milliseconds limite = std::chrono::seconds(8))
{
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit; with the default 8 s there are about 800 polls at most.
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The test model: charge point 10 (EF 11, mode 3 12), charge point 20 (CHAdeMO 21, Combo 22).
class ModeleOcppEssai : public Model {
protected:
    void construire() override
    {
        PDC* ac = creerPDC();
        ac->creerConnecteurEF();
        ac->creerConnecteurMD3Type2();
        PDC* dc = creerPDC();
        dc->creerConnecteurCHADEMO();
        dc->creerConnecteurCOMBO();
    }
};

// The scripted central system, started on a free port; stopped with the object.
class CentraleOCPP {
public:
    // cert/key: answers over TLS with that certificate.
    explicit CentraleOCPP(const std::string& dossier, const std::string& cert = {},
                          const std::string& cle = {})
        : script(dossier + "/central-script.json"), journal(dossier + "/central-journal.jsonl")
    {
        // The peer starts with an empty script; scripter later rewrites the whole file, so only
        // the latest script counts.
        std::ofstream(script) << "{}";
        int tube[2];
        int commandes[2];
        // The command pipe is close-on-exec, so the child keeps only the stdin copy made by dup2
        // and never holds the write end; closing entree therefore gives the peer end of input.
        if (::pipe(tube) != 0 || ::pipe2(commandes, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> args = {CENTRAL_NODE, CENTRAL_JS,  "--wsdl",   CENTRAL_WSDL,
                                         "--script",   script,      "--journal", journal};
        if (!cert.empty())
            args.insert(args.end(), {"--cert", cert, "--key", cle});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, commandes[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, tube[0]);
        // posix_spawn does not search PATH, so CENTRAL_NODE must name the program by path.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(tube[1]);
        ::close(commandes[0]);
        entree = commandes[1];
        std::string ligne;
        char c;
        // Reads one byte at a time so nothing past the first line is consumed; the loop also stops
        // at end of file.
        while (::read(tube[0], &c, 1) == 1 && c != '\n')
            ligne += c;
        ::close(tube[0]);
        if (ligne.rfind("listening ", 0) != 0)
            throw std::runtime_error("central system did not start: " + ligne);
        // Skips the 10 characters of "listening ": "listening 41523" gives port 41523.
        port = std::stoi(ligne.substr(10));
    }
    // Input is closed first, then the peer is terminated and reaped so no zombie outlives the
    // object.
    ~CentraleOCPP()
    {
        ::close(entree);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // A copy would close the same descriptor and kill the same process twice.
    CentraleOCPP(const CentraleOCPP&) = delete;
    CentraleOCPP& operator=(const CentraleOCPP&) = delete;

    std::string url(const std::string& schema = "http", const std::string& hote = "127.0.0.1") const
    {
        return schema + "://" + hote + ":" + std::to_string(port) + "/ocpp";
    }
    void scripter(const std::string& json) const { std::ofstream(script) << json; }
    // Connections refused until reprendre(), which returns once the peer listens again.
    void couper() const { commander("down\n"); }
    void reprendre() const
    {
        commander("up\n");
        // Polls a plain TCP connect to the loopback port; the result is ignored, so after the 8 s
        // limit this returns even if the peer never listens again.
        attendreQue([&] {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in adresse{};
            adresse.sin_family = AF_INET;
            adresse.sin_port = htons(static_cast<uint16_t>(port));
            adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ouvert =
                ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
            ::close(s);
            return ouvert;
        });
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
            // One request per line; lines that fail to parse are skipped, and an empty action
            // keeps every request.
            if (Json::parseFromStream(lecteur, flux, &v, &erreurs) &&
                (action.empty() || v["action"].asString() == action))
                lues.push_back(v);
        }
        return lues;
    }

private:
    void commander(const std::string& ligne) const
    {
        // A short or failed write throws rather than leaving a half command in the pipe.
        if (::write(entree, ligne.data(), ligne.size()) != static_cast<ssize_t>(ligne.size()))
            throw std::runtime_error("central system command");
    }

    const std::string script;
    const std::string journal;
    pid_t pid = -1;
    int port = 0;
    int entree = -1;
};

class OcppEssai : public testing::Test {
protected:
    void SetUp() override
    {
        // The model is built before it is published and the identities are set on its first two
        // charge points, so pdcA and pdcB must follow construireModele.
        assurerAppliQt();
        razEtatGlobal();
        plateforme::installerHorloge(&horloge);
        console.capturer(racine.chemin() + "/console.log");
        modele.construireModele();
        set_model(&modele);
        pdcA()->get_infosOCPP()->set_identity("BORNE-A", false);
        pdcB()->get_infosOCPP()->set_identity("BORNE-B", false);
        infos.set_identity("STATION", false);
        set_infosBorne(&infos);
        config.set_port_ecoute(8080);
        set_configIHM(&config);
        // Machine commands answer 0 and record their arguments.
        stubMachine("hwclock");
        stubMachine("date");
    }

    void TearDown() override
    {
        // Globals are cleared in reverse of SetUp so nothing left installed points at this
        // fixture's members once they are destroyed.
        plateforme::installerHorloge(nullptr);
        console.rendre();
        if (HasFailure())
            std::cout << "--- console of the test ---\n" << console.lire() << std::flush;
        set_configIHM(nullptr);
        set_infosBorne(nullptr);
        set_model(nullptr);
    }

    // at throws if the model has fewer charge points than asked.
    PDC* pdcA() const { return modele.get_PDCs().at(0); }
    PDC* pdcB() const { return modele.get_PDCs().at(1); }

    void stubMachine(const std::string& nom)
    {
        ecrireExecutable("/sbin/" + nom,
                         "#!/bin/sh\necho \"$0 $*\" >> \"$STATION_ROOT/machine.log\"\n");
    }
    void ecrireExecutable(const std::string& cheminStation, const std::string& contenu)
    {
        racine.ecrire(cheminStation, contenu);
        ::chmod(racine.chemin(cheminStation).c_str(), 0755);
    }
    std::string commandesMachine() const { return racine.lire("/machine.log"); }

    // Declared first so it is built before config, whose path is taken from it at construction.
    RacineStation racine;
    plateforme::ManualClock horloge{std::chrono::system_clock::from_time_t(1750000000)};
    ConsoleFichier console;
    ModeleOcppEssai modele;
    ChargePointInfos infos;
    ConfigIHM config{racine.chemin("/home/root/setup.xml")};
};
