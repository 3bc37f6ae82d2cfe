// A power cut mid-charge: the station controller (station_coupure, composed as the integration
// test does, against the board simulator) starts a charge on charge points 10 and 20 while the
// scripted central system resets every connection; it is killed with SIGKILL, started again on the
// same station root, and the central system accepts again. Each charge point's StartTransaction
// then reaches the central system before the StopTransaction (PowerLoss) of the restored charge,
// with the transaction id the answer gave; each request goes once, its MessageID the uuid it was
// saved with before the cut, also when the controller is killed again right after restoring the
// charges; the saved-request file ends empty. And a file cut short while the
// controller is down is set aside and logged.

#include "attente_essai.h"
#include "centrale_ocpp.h"
#include "lancer_programme.h"
#include "racine_station.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string champ(const Json::Value& requete, const std::string& nom)
{
    std::smatch m;
    const std::string e = requete["envelope"].asString();
    return std::regex_search(e, m, std::regex("<(?:\\w+:)?" + nom + ">([^<]*)<")) ? m[1].str() : "";
}

class Coupure : public testing::Test {
protected:
    void TearDown() override
    {
        arreter();
        if (HasFailure())
            for (const char* f : {"/console.txt", "/erreurs-charger.txt", "/erreurs-reprendre.txt"})
                std::cerr << "--- " << f << " ---\n" << racine.lire(f) << std::flush;
    }

    // The controller started on the root in that mode, in a process group of its own with the
    // board simulator it starts; its error output goes to a file there.
    void lancer(const std::string& mode)
    {
        const std::string erreurs = racine.chemin() + "/erreurs-" + mode + ".txt";
        pid = lancerProgramme(
            {STATION_COUPURE, racine.chemin(), centrale.url(), mode},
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

    // Starts both charges with the central system resetting every connection, and kills the
    // controller; the uuids of the saved StartTransactions, by charge point.
    std::map<std::string, std::string> chargerPuisCouper()
    {
        std::map<std::string, std::string> starts;
        centrale.scripter(R"({"StartTransaction": [{"transactionId": 700}]})");
        centrale.couperEnGardantLePort();
        lancer("charger");
        if (!attendreQue([&] { return racine.existe("/pret") || !vivant(); }, 120s) ||
            !racine.existe("/pret")) {
            ADD_FAILURE() << "charges not started";
            return starts;
        }
        EXPECT_TRUE(attendreQue([&] { return chargeSauvee(12) && chargeSauvee(22); }, 30s));
        for (const RequeteSauvee& r : requetesSauvees("StartTransaction"))
            starts[r.identite] = r.idMessage;
        tuer();
        return starts;
    }

    RacineStation racine;
    CentraleOCPP centrale{racine.chemin()};
    pid_t pid = -1;
};

}  // namespace

TEST_F(Coupure, NothingLostNothingTwiceAcrossAKillMidCharge)
{
    const std::map<std::string, std::string> starts = chargerPuisCouper();
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_TRUE(starts.count("BORNE-A") && starts.count("BORNE-B"));
    EXPECT_TRUE(centrale.requetes().empty());

    lancer("reprendre");
    // The restored charges are closed: their StopTransactions saved before the charge files are
    // emptied.
    ASSERT_TRUE(attendreQue([&] { return !chargeSauvee(12) && !chargeSauvee(22); }, 60s));
    EXPECT_EQ(requetesSauvees("StopTransaction").size(), 2u);
    // Killed again right after the restoration: the StopTransactions are on disk already.
    tuer();
    lancer("reprendre");
    centrale.reprendre();
    ASSERT_TRUE(attendreQue(
        [&] {
            return centrale.requetes("StopTransaction").size() >= 2 &&
                   requetesSauvees().empty();
        },
        60s));

    // Per charge point: the StartTransaction saved before the cut, once, then the restored
    // charge's StopTransaction with the id its answer gave.
    std::set<std::string> ids;
    for (const Json::Value& r : centrale.requetes()) {
        const std::string id = [&] {
            std::smatch m;
            const std::string e = r["envelope"].asString();
            return std::regex_search(e, m, std::regex("MessageID[^>]*>([^<]*)<")) ? m[1].str()
                                                                                  : "";
        }();
        // Every request once: an attempt that got no answer would show the same id twice.
        EXPECT_TRUE(ids.insert(id).second) << r["action"].asString() << " " << id;
    }
    for (const auto& [identite, uuid] : starts) {
        std::vector<std::string> ordre;
        for (const Json::Value& r : centrale.requetes())
            if (r["identity"].asString() == identite &&
                (r["action"].asString() == "StartTransaction" ||
                 r["action"].asString() == "StopTransaction"))
                ordre.push_back(r["action"].asString());
        EXPECT_EQ(ordre, (std::vector<std::string>{"StartTransaction", "StopTransaction"}))
            << identite;
        for (const Json::Value& r : centrale.requetes("StartTransaction"))
            if (r["identity"].asString() == identite) {
                const std::string e = r["envelope"].asString();
                EXPECT_NE(e.find(uuid), std::string::npos) << identite;
            }
        for (const Json::Value& r : centrale.requetes("StopTransaction"))
            if (r["identity"].asString() == identite) {
                EXPECT_EQ(champ(r, "reason"), "PowerLoss") << identite;
                EXPECT_EQ(champ(r, "transactionId"), "700") << identite;
            }
    }
    // The file ends as the skeleton and its journal empty (once the lanes' later status reports
    // went too).
    EXPECT_TRUE(attendreQue(
        [&] {
            return racine.lire("/home/root/ocpp_save.xml") == squeletteSauvegarde &&
                   racine.lire("/home/root/ocpp_save.xml.journal").empty();
        },
        30s))
        << racine.lire("/home/root/ocpp_save.xml");
}

TEST_F(Coupure, AFileCutShortWhileDownIsSetAsideAndLogged)
{
    ASSERT_EQ(chargerPuisCouper().size(), 2u);
    const std::string entier = racine.lire("/home/root/ocpp_save.xml");
    racine.ecrire("/home/root/ocpp_save.xml", entier.substr(0, entier.size() / 2));
    lancer("reprendre");
    ASSERT_TRUE(attendreQue(
        [&] {
            return racine.lire("/console.txt").find("[RecupBaliseMsg] document illisible mis de côté: ") !=
                   std::string::npos;
        },
        60s));
    std::vector<std::string> ecartes;
    for (const auto& f : std::filesystem::directory_iterator(racine.chemin("/home/root")))
        if (f.path().filename().string().rfind("ocpp_save.xml.corrupt-", 0) == 0)
            ecartes.push_back(f.path().string());
    ASSERT_EQ(ecartes.size(), 1u);
    EXPECT_EQ(racine.lire(ecartes[0].substr(racine.chemin().size())),
              entier.substr(0, entier.size() / 2));
    // The restored charges are still closed, into a fresh file.
    EXPECT_TRUE(attendreQue([&] { return requetesSauvees("StopTransaction").size() == 2; }, 60s));
}
