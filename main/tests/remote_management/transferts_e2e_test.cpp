// Remote transfers on the station controller run as a process, under a station root filled with
// the sample station, with the board simulator, the scripted central system, the npm soap caller
// of the charge point's description, vsftpd on a free port, the real xferctl at its station path
// and the stand-ins of the diagnostics script and the installer. GetDiagnostics uploads the
// script's archive byte for byte and the central system receives Uploading then Uploaded under
// the identity that asked (a login the server refuses: UploadFailed after each attempt).
// UpdateFirmware downloads pack-<md5>.zip, checks it, hands it to the installer through
// /tarn/update/ with the station out of service, follows Installing and Installed, and puts the
// station back in service; a wrong digest ends in DownloadFailed with the drop folder empty.
// A location without user information logs in anonymously; a refused one is reported failed.

#include "centrale_ocpp.h"
#include "client_soap_essai.h"
#include "port_libre.h"
#include "racine_station.h"
#include "support.h"
#include "system/command_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

void arreter(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Something accepts connections on that loopback port.
bool ecoute(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ouvert = ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    ::close(s);
    return ouvert;
}

std::string md5(const std::string& chemin)
{
    plateforme::CommandOptions options;
    options.captureOutput = true;
    return plateforme::runCommand({"md5sum", chemin}, options).output.substr(0, 32);
}

class TransfertsStation : public testing::Test {
protected:
    void SetUp() override
    {
        const pid_t script = lancerVers({"bash", STATION_SAMPLE, racine.chemin()},
                                        racine.chemin() + "/sample.log");
        int statut = -1;
        ASSERT_EQ(::waitpid(script, &statut, 0), script);
        ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << racine.lire("/sample.log");
        // The sample's central system and listening port become the test's.
        std::string infos = racine.lire("/home/root/BornePrincipale.txt");
        infos = std::regex_replace(infos, std::regex("http://127.0.0.1:8180/ocpp"), centrale.url());
        racine.ecrire("/home/root/BornePrincipale.txt", infos);
        portSoap = portLibre();
        std::string setup = racine.lire("/home/root/setup.xml");
        setup = std::regex_replace(setup, std::regex("<portEcoute>8080</portEcoute>"),
                                   "<portEcoute>" + std::to_string(portSoap) + "</portEcoute>");
        racine.ecrire("/home/root/setup.xml", setup);
        // The station's programs and its installer's folder.
        copier(XFERCTL, "/home/root/xferctl");
        copier(DIAGNOSTIC_ESSAI, "/home/root/diagnostic.sh");
        copier(INSTALLEUR_ESSAI, "/installeur/installeur.sh");
        racine.ecrire("/home/root/logs/station.log", essai::octetsAleatoires(50000));
        std::filesystem::create_directories(racine.chemin("/tarn/update"));

        std::filesystem::create_directories(racine.chemin() + "/can");
        ::setenv("CAN_SIM_DIR", (racine.chemin() + "/can").c_str(), 1);
        simulateur = lancerVers({BOARD_SIM, "--no-stdin"}, racine.chemin() + "/sim.log");
        ASSERT_TRUE(attendreQue([&] { return racine.lire("/sim.log").find("ready on can0") !=
                                             std::string::npos; }, 20s));
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        station = lancerVers({PROGRAMME}, racine.chemin() + "/station.log");
        ::unsetenv("CAN_SIM_DIR");
        ASSERT_TRUE(attendreQue([&] { return centrale.requetes("BootNotification").size() >= 2; },
                                40s))
            << racine.lire("/station.log");
        ASSERT_TRUE(attendreQue([&] { return ecoute(portSoap); }, 20s));
        client = std::make_unique<ClientSoapEssai>("http://127.0.0.1:" + std::to_string(portSoap) + "/");
    }
    void TearDown() override
    {
        client.reset();
        arreter(installeur);
        arreter(station);
        arreter(simulateur);
        if (HasFailure())
            std::cerr << "--- station ---\n" << racine.lire("/station.log") << std::flush;
    }
    void copier(const std::string& source, const std::string& cheminStation)
    {
        std::filesystem::create_directories(std::filesystem::path(racine.chemin(cheminStation)).parent_path());
        std::filesystem::copy_file(source, racine.chemin(cheminStation),
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(racine.chemin(cheminStation).c_str(), 0755);
    }
    // "identity status" of the notifications of that action received so far.
    std::vector<std::string> statuts(const std::string& action) const
    {
        static const std::regex motif("status>([A-Za-z]+)<");
        std::vector<std::string> resultat;
        for (const Json::Value& r : centrale.requetes(action)) {
            std::smatch m;
            const std::string enveloppe = r["envelope"].asString();
            if (std::regex_search(enveloppe, m, motif))
                resultat.push_back(r["identity"].asString() + " " + m[1].str());
        }
        return resultat;
    }
    bool attendreStatuts(const std::string& action, size_t n, std::chrono::seconds limite = 30s)
    {
        return attendreQue([&] { return statuts(action).size() >= n; }, limite);
    }
    bool attendreLigne(const std::string& texte, std::chrono::seconds limite = 30s)
    {
        return attendreQue([&] { return racine.lire("/station.log").find(texte) != std::string::npos; },
                           limite);
    }
    std::string ftp(const std::string& login, const std::string& chemin) const
    {
        return "ftp://" + login + "@127.0.0.1:" + std::to_string(serveur.port()) + chemin;
    }

    RacineStation racine;
    CentraleOCPP centrale{racine.chemin()};
    essai::Vsftpd serveur;
    int portSoap = 0;
    pid_t simulateur = -1;
    pid_t station = -1;
    pid_t installeur = -1;
    std::unique_ptr<ClientSoapEssai> client;
};

TEST_F(TransfertsStation, GetDiagnosticsUploadsTheArchiveByteForByte)
{
    const Json::Value r = client->appeler(
        "GetDiagnostics", objet({{"location", ftp("anonymous:secret", "/pub/")}}), "DEMO-AC2");
    const std::string nom = r["result"]["fileName"].asString();
    ASSERT_EQ(nom.rfind("DEMO-AC2_", 0), 0u) << r;
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 2));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification"),
              (std::vector<std::string>{"DEMO-AC2 Uploading", "DEMO-AC2 Uploaded"}));
    EXPECT_EQ(essai::lire(serveur.pub() + "/" + nom),
              racine.lire("/home/root/diagnostic.zip.copie"));
    EXPECT_FALSE(racine.existe("/home/root/diagnostic")) << "cleaned up";
    EXPECT_EQ(racine.lire("/station.log").find("secret"), std::string::npos);
}

TEST_F(TransfertsStation, ALoginTheServerRefusesFailsEachAttempt)
{
    const Json::Value r = client->appeler(
        "GetDiagnostics",
        objet({{"location", ftp("intrus:mauvais", "/pub/")}, {"retries", 2}, {"retryInterval", 0}}),
        "DEMO-AC");
    ASSERT_TRUE(r["result"].isMember("fileName")) << r;
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 4));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification"),
              (std::vector<std::string>{"DEMO-AC Uploading", "DEMO-AC UploadFailed",
                                        "DEMO-AC Uploading", "DEMO-AC UploadFailed"}));
    EXPECT_TRUE(essai::entrees(serveur.pub()).empty());
    EXPECT_EQ(racine.lire("/station.log").find("mauvais"), std::string::npos);
}

// A location without user information logs in anonymously, as FTP clients do; a location the
// station refuses is answered without a file name and reported as failed.
TEST_F(TransfertsStation, ALocationWithoutCredentialsLogsInAnonymouslyARefusedOneIsReported)
{
    const std::string serveurFtp = "ftp://127.0.0.1:" + std::to_string(serveur.port());
    Json::Value r = client->appeler("GetDiagnostics",
                                    objet({{"location", "http://127.0.0.1/pub/"}}), "DEMO-AC2");
    EXPECT_FALSE(r["result"].isMember("fileName")) << r;
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 1));
    r = client->appeler("GetDiagnostics", objet({{"location", serveurFtp + "/pub/"}}), "DEMO-AC2");
    const std::string nom = r["result"]["fileName"].asString();
    ASSERT_EQ(nom.rfind("DEMO-AC2_", 0), 0u) << r;
    ASSERT_TRUE(attendreStatuts("DiagnosticsStatusNotification", 3));
    EXPECT_EQ(statuts("DiagnosticsStatusNotification"),
              (std::vector<std::string>{"DEMO-AC2 UploadFailed", "DEMO-AC2 Uploading",
                                        "DEMO-AC2 Uploaded"}));
    EXPECT_EQ(essai::lire(serveur.pub() + "/" + nom),
              racine.lire("/home/root/diagnostic.zip.copie"));

    essai::ecrire(serveur.pub() + "/contenu", "firmware\n");
    const std::string empreinte = md5(serveur.pub() + "/contenu");
    std::filesystem::rename(serveur.pub() + "/contenu",
                            serveur.pub() + "/pack-" + empreinte + ".zip");
    r = client->appeler("UpdateFirmware",
                        objet({{"location", serveurFtp + "/pub/pack-" + empreinte + ".zip"},
                               {"retrieveDate", "2020-01-01T00:00:00Z"}}),
                        "DEMO-AC");
    ASSERT_FALSE(r.isMember("fault")) << r.toStyledString();
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(statuts("FirmwareStatusNotification"),
              (std::vector<std::string>{"DEMO-AC Downloading", "DEMO-AC Downloaded"}));
    EXPECT_EQ(md5(racine.chemin("/tarn/update/pack.zip")), empreinte);
}

TEST_F(TransfertsStation, UpdateFirmwareIsDownloadedCheckedInstalledAndTheStationComesBack)
{
    essai::ecrire(serveur.pub() + "/contenu", essai::octetsAleatoires(300000));
    const std::string empreinte = md5(serveur.pub() + "/contenu");
    const std::string nom = "pack-" + empreinte + ".zip";
    std::filesystem::rename(serveur.pub() + "/contenu", serveur.pub() + "/" + nom);
    installeur = lancerVers({racine.chemin("/installeur/installeur.sh"), racine.chemin()},
                            racine.chemin() + "/installeur.sortie");
    const Json::Value r = client->appeler(
        "UpdateFirmware",
        objet({{"location", ftp("anonymous:x", "/pub/" + nom)}, {"retrieveDate", "2020-01-01T00:00:00Z"}}),
        "DEMO-AC");
    ASSERT_FALSE(r.isMember("fault")) << r.toStyledString();
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 4, 60s))
        << statuts("FirmwareStatusNotification").size();
    EXPECT_EQ(statuts("FirmwareStatusNotification"),
              (std::vector<std::string>{"DEMO-AC Downloading", "DEMO-AC Downloaded",
                                        "DEMO-AC Installing", "DEMO-AC Installed"}));
    EXPECT_EQ(racine.lire("/installeur/installeur.log"),
              "install_ready: 1\npack.zip " + empreinte + "\n");
    EXPECT_EQ(md5(racine.chemin("/tarn/update/pack.zip")), empreinte);
    EXPECT_TRUE(attendreLigne("connectorId: 0 + Type: Inoperative -> changement ok"));
    EXPECT_TRUE(attendreLigne("connectorId: 0 + Type: Operative -> changement ok"));
    const std::string log = racine.lire("/station.log");
    EXPECT_LT(log.find("Type: Inoperative -> changement ok"), log.find("Notification: install ready -> ok"));
    EXPECT_LT(log.find("OCPP -> Installed"), log.find("Type: Operative -> changement ok"));
}

TEST_F(TransfertsStation, AWrongDigestIsDownloadFailedWithTheDropFolderEmpty)
{
    const std::string nom = "pack-" + std::string(32, '0') + ".zip";
    essai::ecrire(serveur.pub() + "/" + nom, "pas le bon contenu");
    const Json::Value r = client->appeler(
        "UpdateFirmware",
        objet({{"location", ftp("anonymous:x", "/pub/" + nom)}, {"retrieveDate", "2020-01-01T00:00:00Z"}}),
        "DEMO-AC2");
    ASSERT_FALSE(r.isMember("fault")) << r.toStyledString();
    ASSERT_TRUE(attendreStatuts("FirmwareStatusNotification", 2));
    EXPECT_EQ(statuts("FirmwareStatusNotification"),
              (std::vector<std::string>{"DEMO-AC2 Downloading", "DEMO-AC2 DownloadFailed"}));
    // Neither archive nor digest (the updater keeps its result file there).
    for (const std::string& entree : essai::entrees(racine.chemin("/tarn/update")))
        EXPECT_EQ(entree, "install_result");
    EXPECT_TRUE(essai::entrees(racine.chemin("/home/root/firmware")).empty());
}

}  // namespace
