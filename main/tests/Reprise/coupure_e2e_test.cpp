// A power cut mid-charge: the station controller (station_coupure, composed as the integration
// test does, against the board simulator) starts a charge on charge points 10 and 20 while the
// scripted central system resets every connection; it is killed with SIGKILL, started again on the
// same station root, and the central system accepts again. Each charge point's StartTransaction
// then reaches the central system before the StopTransaction (PowerLoss) of the restored charge,
// with the transaction id the answer gave, the link starting only once the restored charges are
// closed; each request goes once, its MessageID the uuid it was
// saved with before the cut, also when the controller is killed again right after restoring the
// charges; the saved-request file ends empty. And a file cut short while the
// controller is down is set aside and logged, its charges closed without a StopTransaction that
// no StartTransaction answer could give an id.

#include "coupure_essai.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

class Coupure : public ControleurCoupe {
protected:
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
    // The link starts once they are closed: a StartTransaction answered before (it leaves the
    // store, its id kept in memory only) and a cut before the restoration saved its
    // StopTransaction would leave a charge file without id and nothing to give it one.
    std::string console;
    ASSERT_TRUE(attendreQue([&] {
        console = racine.lire("/console.txt");
        return console.find("[BootNotification] - NEW -") != std::string::npos;
    }));
    const std::size_t boot = console.find("[BootNotification] - NEW -");
    EXPECT_EQ(compter(console.substr(0, boot), "Restoration: saved charge's data -> resetting file"),
              2)
        << console;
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
    // The store is loaded, and the file set aside, at its first use once the central system
    // answers.
    centrale.reprendre();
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
    // The restored charges are still closed. Their StartTransactions, never answered, went with
    // the file set aside: the central system knows no transaction to stop, and no
    // StopTransaction without an id is sent.
    EXPECT_TRUE(attendreQue([&] { return !chargeSauvee(12) && !chargeSauvee(22); }, 60s));
    EXPECT_EQ(compter(racine.lire("/console.txt"), "StopTransaction sans objet pour identifiant: "),
              2);
    EXPECT_TRUE(requetesSauvees("StopTransaction").empty());
}
