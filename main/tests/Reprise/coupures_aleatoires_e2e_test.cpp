// Power cuts at random moments of AC charges: the composed controller (station_coupure, mode
// enchainer) charges on connectors 12 and 22 one charge after the other and is killed with
// SIGKILL again and again: at a random moment, in the second after a StartTransaction answer,
// in the second after a vehicle is unplugged (after its stop or while it charges), or during the
// restoration of the charges the previous cut left. Meanwhile the scripted peer,
// which answers a replayed MessageID from its record and checks every body against the
// schema, is away, resetting every connection, or meeting requests with failures at random: the
// answer lost after processing, a reset or a close before it, HTTP 500 or 503. At the end the controller runs once
// more with the central system answering, until its store is drained. Then, per charge point:
// every StartTransaction the central system answered is stopped exactly once, with its own id;
// every MeterValues the controller saved is delivered; nothing arrives under a second MessageID;
// the saved-request file is the skeleton. The counts are printed.
//
// STATION_COUPURES sets the number of cuts (short by default, for CI; 200 or more by hand) and
// STATION_COUPURES_GRAINE the seed (printed, so that a run can be played again).

#include "coupure_essai.h"
#include "sauvegarde_essai.h"
#include "verificateur_ocpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

unsigned long reglage(const char* nom, unsigned long defaut)
{
    const char* valeur = std::getenv(nom);
    return valeur != nullptr && *valeur != '\0' ? std::strtoul(valeur, nullptr, 10) : defaut;
}

std::string messageId(const Json::Value& requete)
{
    std::smatch m;
    const std::string e = requete["envelope"].asString();
    return std::regex_search(e, m, std::regex("MessageID[^>]*>([^<]*)<")) ? m[1].str() : "";
}

// A SIGKILL's moment, as the test chooses it.
enum class Moment { auHasard, apresReponseStart, apresDebranchement, pendantRestauration };

class CoupuresAleatoires : public ControleurCoupe {
protected:
    // The central system as real ones behave: a replayed MessageID answered from its record,
    // every body checked against the schema; its script gives numbered transaction ids.
    std::vector<int> preparerCentrale()
    {
        centrale.regler("replay on");
        centrale.regler("validate on");
        std::vector<int> ids;
        Json::Value script;
        for (int i = 0; i < 4000; ++i) {
            ids.push_back(1001 + i);
            Json::Value depart;
            depart["transactionId"] = ids.back();
            script["StartTransaction"].append(depart);
        }
        centrale.scripter(Json::writeString(Json::StreamWriterBuilder(), script));
        return ids;
    }

    // The central system's journal as raw text: cheap enough to be looked at every few ms.
    std::size_t startsRecus() const
    {
        std::ifstream f(racine.chemin() + "/central-journal.jsonl");
        const std::string texte{std::istreambuf_iterator<char>(f), {}};
        return static_cast<std::size_t>(compter(texte, "\"action\":\"StartTransaction\""));
    }

    // Waits for the moment, then a random delay (the cut's own randomness, not a wait for an
    // outcome); what keeps the cut from that moment, empty when nothing does: the controller
    // ended by itself, or no unplug within the limit (the controller unplugs a vehicle every few
    // seconds: a cut counted after an unplug must come after one). A StartTransaction or a
    // restoration not seen within the limit (the central system busy, nothing restored) leaves
    // the cut at a moment as random as the others.
    std::string attendreMoment(Moment moment, std::mt19937& hasard)
    {
        if (moment == Moment::apresReponseStart) {
            const std::size_t avant = startsRecus();
            attendreQue([&] { return startsRecus() > avant || !vivant(); }, 60s, 2ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(hasard() % 1000));
        } else if (moment == Moment::apresDebranchement) {
            const std::size_t avant = racine.lire("/debranchements.txt").size();
            if (!attendreQue([&] { return racine.lire("/debranchements.txt").size() > avant || !vivant(); },
                             60s, 2ms))
                return "no unplug within 60 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(hasard() % 1000));
        } else if (moment == Moment::pendantRestauration) {
            attendreQue(
                [&] {
                    return racine.lire("/console.txt").find(
                               "Restoration: saved charge's data -> processing") !=
                               std::string::npos ||
                           !vivant();
                },
                60s, 500us);
            std::this_thread::sleep_for(std::chrono::microseconds(hasard() % 20000));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(hasard() % 8000));
        }
        return vivant() ? "" : "the controller ended by itself";
    }
};

TEST_F(CoupuresAleatoires, NothingLostNothingTwiceWhateverTheMomentOfTheCuts)
{
    const unsigned long coupures = reglage("STATION_COUPURES", 30);
    const unsigned long graine = reglage("STATION_COUPURES_GRAINE", std::random_device()());
    std::cout << "cuts " << coupures << ", seed " << graine << std::endl;
    std::mt19937 hasard(static_cast<std::mt19937::result_type>(graine));
    const std::vector<int> ids = preparerCentrale();

    std::string consoles;
    std::map<Moment, unsigned> moments;
    for (unsigned long i = 0; i < coupures; ++i) {
        // The central system for this run: answering, resetting every connection, or away; when
        // it answers, one request in five may be met by a failure: the answer lost after
        // processing, a reset or a close before, HTTP 500 or 503.
        const unsigned etat = hasard() % 10;
        if (etat < 6)
            centrale.reprendre();
        else if (etat < 8)
            centrale.couperEnGardantLePort();
        else
            centrale.couper();
        static const char* const echecs[] = {"lost", "reset", "close", "http500", "http503"};
        const unsigned echec = hasard() % 8;
        centrale.regler(echec < 5 ? std::string("behaviour ") + echecs[echec] + " 20%"
                                  : std::string("behaviour none"));
        const unsigned tirage = hasard() % 10;
        const Moment moment = etat < 6 && tirage < 3 ? Moment::apresReponseStart
                              : tirage < 5           ? Moment::apresDebranchement
                              : tirage < 7           ? Moment::pendantRestauration
                                                     : Moment::auHasard;
        lancer("enchainer", {std::to_string(hasard())});
        const std::string empechement = attendreMoment(moment, hasard);
        ASSERT_EQ(empechement, "") << "cut " << i << "\n" << racine.lire("/erreurs-enchainer.txt");
        ++moments[moment];
        tuer();
        consoles += racine.lire("/console.txt");
    }

    // The last start-up, with the central system answering: the store drains.
    centrale.reprendre();
    centrale.regler("behaviour none");
    lancer("reprendre");
    EXPECT_TRUE(attendreQue(
        [&] {
            return requetesSauvees().empty() && !chargeSauvee(12) && !chargeSauvee(22) &&
                   racine.lire("/home/root/ocpp_save.xml") == squeletteSauvegarde &&
                   racine.lire("/home/root/ocpp_save.xml.journal").empty();
        },
        300s, 20ms))
        << racine.lire("/home/root/ocpp_save.xml");
    tuer();
    consoles += racine.lire("/console.txt");

    const std::vector<Json::Value> requetes = centrale.requetes();
    const std::vector<std::string> fautes = verifierEchange(requetes, ids);
    std::map<std::string, std::map<std::string, std::set<std::string>>> messages;
    for (const Json::Value& r : requetes)
        messages[r["identity"].asString()][r["action"].asString()].insert(messageId(r));
    std::size_t perdues = 0;
    for (const char* motif :
         {"[MeterValues] Nombre de tentatives max atteint", "[MeterValues] 5 fautes SOAP",
          "MeterValues-> manque requis", "message supprimé: [MeterValues]"})
        perdues += static_cast<std::size_t>(compter(consoles, motif));
    std::size_t livrees = 0;

    std::cout << "cuts: " << coupures << " (" << moments[Moment::apresReponseStart]
              << " after a StartTransaction answer, " << moments[Moment::apresDebranchement]
              << " after an unplug, " << moments[Moment::pendantRestauration]
              << " during a restoration, " << moments[Moment::auHasard] << " at random)\n";
    for (const char* identite : {"BORNE-A", "BORNE-B"}) {
        auto& recus = messages[identite];
        livrees += recus["MeterValues"].size();
        std::cout << identite << ": " << recus["StartTransaction"].size()
                  << " StartTransaction answered, " << recus["StopTransaction"].size()
                  << " StopTransaction, " << recus["MeterValues"].size()
                  << " MeterValues delivered\n";
        EXPECT_GT(recus["StartTransaction"].size(), 0u) << identite;
        // With no fault below, each StopTransaction closed one answered transaction of its own.
        EXPECT_EQ(recus["StopTransaction"].size(), recus["StartTransaction"].size()) << identite;
    }
    std::size_t doubles = 0;
    for (const std::string& faute : fautes)
        doubles += faute.find("received twice") != std::string::npos ? 1 : 0;
    std::cout << "MeterValues saved " << livrees + perdues << ", delivered " << livrees
              << "; under a second MessageID " << doubles << "; faults " << fautes.size() << "; ocpp_save.xml "
              << (racine.lire("/home/root/ocpp_save.xml") == squeletteSauvegarde ? "skeleton"
                                                                                  : "not empty")
              << std::endl;
    EXPECT_THAT(fautes, testing::IsEmpty());
    // A transaction stopped twice: both StopTransactions, to tell which paths sent them.
    for (const std::string& faute : fautes) {
        std::smatch m;
        if (!std::regex_search(faute, m, std::regex("transaction (\\d+) already stopped")))
            continue;
        for (const Json::Value& r : requetes) {
            const std::string e = r["envelope"].asString();
            if (r["action"].asString() == "StopTransaction" &&
                e.find("transactionId>" + m[1].str() + "<") != std::string::npos)
                std::cout << messageId(r) << " " << e.substr(e.find("Body")) << "\n";
        }
    }
    EXPECT_EQ(perdues, 0u);
}

}  // namespace
