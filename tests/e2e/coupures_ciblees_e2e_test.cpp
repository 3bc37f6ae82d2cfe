// Power cuts aimed at each write of a charge's transaction state (the controller's crash points,
// STATION_CRASH_AT): for each point, a badge charge on socket 12 through the screens runs until
// the controller ends there (its meter values delivered, then the vehicle unplugged, as far as
// the point needs), the vehicle is gone while the station is off, the controller starts again
// (with a second point for those of the restoration) and runs until its saved requests and
// charge file are drained. The central system's record is then judged: it holds the
// transactions the case expects (the charge's: its StartTransaction answered, then one
// StopTransaction with that id), every StartTransaction stopped exactly once with its own id,
// meterStop no lower than a delivered meter value and the StopTransaction no earlier than them,
// nothing under a second MessageID. A point that is never reached (the controller not ended by
// SIGKILL after that point's line) fails the case; a SIGKILL from outside is no cut at a point.

#include "site.h"
#include "verificateur_ocpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string badge = "04A1B2C3";

struct Cas {
    const char* nom;
    // The crash point of each run in turn: the charge's run, then restorations.
    std::vector<std::string> points;
    // The central system away until the last run: the transaction's messages wait in the saved
    // requests, each change a journal record.
    bool horsLigne = false;
    // The action whose first request the central system answers with HTTP 503 (the saved
    // request's attempt then counted), none when null.
    const char* echoue = nullptr;
    // What the central system must have received in the end: the transactions started and then
    // stopped, each "identity/id of its StartTransaction's answer", in order.
    std::vector<std::string> recues = {"DEMO-AC/101"};
};

class CoupuresCiblees : public testing::TestWithParam<Cas> {
protected:
    void TearDown() override
    {
        if (site && HasFailure())
            std::cerr << "outputs kept in " << site->sorties() << "\n";
        site.reset();
    }

    // The first run: the charge, as far as the controller goes before its crash point.
    bool chargerJusquALaCoupure()
    {
        bool coupee = false;
        auto coupe = [&] { return coupee = coupee || site->attendreCoupure(0s); };
        // The controller cut on the way is what the run aims at; a charge the screens did not
        // start otherwise is a fault of its own, told at once.
        if (!site->chargerAuxEcrans(badge) && !coupe()) {
            ADD_FAILURE() << "the charge through the screens did not start (" << site->dernierPanneau()
                          << " shown)";
            return false;
        }
        // Two MeterValues queued (the central system may be away).
        if (!coupe())
            attendreQue([&] { return coupe() || compter(site->console(), "[MeterValues] - NEW -") >= 2; },
                        Site::attenteSite, 50ms);
        if (!coupe())
            site->cartes("unplug 12");
        return attendreQue(coupe, Site::attenteSite, 50ms);
    }

    // Nothing left to send: the saved requests hold no transaction message, the charge file
    // no charge.
    bool vide() const
    {
        return site->racine.lire("/home/root/ocpp_save.xml").find("Transaction") == std::string::npos &&
               site->racine.lire("/home/root/ocpp_save.xml").find("MeterValues") == std::string::npos &&
               site->racine.lire("/home/root/charge_save_12.txt").empty();
    }

    std::unique_ptr<Site> site;
};

TEST_P(CoupuresCiblees, NoTransactionLostOrBehindItsMeterValues)
{
    const Cas& cas = GetParam();
    Site::Options options;
    options.ecran = true;
    if (cas.echoue != nullptr) {
        Json::Value echec;
        echec["behaviour"] = "http503";
        options.premieresReponses[cas.echoue].append(echec);
    }
    site = std::make_unique<Site>(std::string("CoupuresCiblees.") + cas.nom, options);
    // The badge is known to the station: the charge needs no Authorize.
    site->racine.ecrire("/home/root/users.xml", "<USERS><list type=\"admin\" version=\"0\"><user UID=\"" +
                                                    badge + "\"/></list></USERS>\n");
    if (cas.horsLigne)
        site->centrale->couper();
    site->demarrerStation(cas.points[0]);
    ASSERT_TRUE(chargerJusquALaCoupure()) << cas.points[0] << " never reached";
    // The vehicle leaves while the station is off.
    site->cartes("unplug 12");
    for (std::size_t i = 1; i < cas.points.size(); ++i) {
        site->demarrerStation(cas.points[i]);
        ASSERT_TRUE(site->attendreCoupure(120s)) << cas.points[i] << " never reached";
    }
    site->centrale->reprendre();
    site->demarrerStation();
    std::vector<std::string> fautes;
    std::vector<std::string> recues;
    attendreQue(
        [&] {
            const std::vector<Json::Value> requetes = site->centrale->requetes();
            fautes = verifierEchange(requetes, site->transactions());
            recues = transactionsArretees(requetes, site->transactions());
            return vide() && fautes.empty() && recues == cas.recues;
        },
        180s, 200ms);
    EXPECT_TRUE(vide()) << site->racine.lire("/home/root/ocpp_save.xml");
    const std::string record = "central system's record: " + site->sorties() + "/central-journal.jsonl";
    EXPECT_THAT(fautes, testing::IsEmpty()) << record;
    EXPECT_THAT(recues, testing::ElementsAreArray(cas.recues)) << record;
}

// A controller killed from outside while its crash point is not reached is no cut at that
// point, though it ends by SIGKILL all the same.
TEST(CoupureCiblee, ASigkillFromOutsideIsNotTheCrashPoint)
{
    Site site("CoupureCiblee.SigkillDuDehors", Site::Options());
    site.demarrerStation("charge-arret-avant");
    ASSERT_TRUE(site.attendreConsole("Restoration: saved charge's data -> processing"));
    ASSERT_EQ(::kill(site.pidStation(), SIGKILL), 0);
    EXPECT_FALSE(site.attendreCoupure(60s));
}

// One case a point (the n-th time it is reached where the charge reaches it more than once).
// A cut before the StartTransaction reached the saved requests leaves no transaction: nothing of
// the charge reaches the central system (its StopTransaction, without an id, would close none).
const Cas kCas[] = {
    // The charge record: written at the sequence's start, before its StartTransaction.
    {"ChargeEcriteAvant", {"charge-ecrite-avant:1"}, false, nullptr, {}},
    {"ChargeEcriteApres", {"charge-ecrite-apres:2"}, false, nullptr, {}},
    // The saved requests: the StartTransaction added, answered (its id), removed.
    {"StartAjoutAvant", {"ocpp-ajout-avant/StartTransaction"}, false, nullptr, {}},
    {"StartAjoutApres", {"ocpp-ajout-apres/StartTransaction"}},
    {"StartIdAvant", {"ocpp-id-avant/StartTransaction"}},
    {"StartIdApres", {"ocpp-id-apres/StartTransaction"}},
    {"StartRetraitAvant", {"ocpp-retrait-avant/StartTransaction"}},
    {"StartRetraitApres", {"ocpp-retrait-apres/StartTransaction"}},
    // The meter values: the charge record, then each MeterValues queued and delivered.
    {"MeterValuesAvant", {"meter-values-avant:1"}},
    {"MeterValuesApres", {"meter-values-apres:1"}},
    {"MeterValuesAjoutApres", {"ocpp-ajout-apres/MeterValues:2"}},
    {"MeterValuesRetraitApres", {"ocpp-retrait-apres/MeterValues:1"}},
    // The rewrite of the saved requests once the StopTransaction left them empty (after it:
    // before the journal is emptied).
    {"ReecritureAvant", {"ocpp-reecriture-avant/StopTransaction"}},
    {"ReecritureApres", {"ocpp-reecriture-apres/StopTransaction"}},
    // The central system away: the journal records of the MeterValues and of the
    // StopTransaction, and the end of a charge whose StartTransaction has no answer yet.
    {"HorsLigneJournalMeterValuesAvant", {"ocpp-journal-avant/MeterValues"}, true},
    {"HorsLigneJournalMeterValuesApres", {"ocpp-journal-apres/MeterValues"}, true},
    {"HorsLigneJournalStopAvant", {"ocpp-journal-avant/StopTransaction"}, true},
    {"HorsLigneJournalStopApres", {"ocpp-journal-apres/StopTransaction"}, true},
    {"HorsLigneChargeArretApres", {"charge-arret-apres"}, true},
    {"HorsLigneChargeVideeApres", {"charge-videe-apres:1"}, true},
    {"HorsLigneRestaurationStopApres", {"meter-values-apres:2", "restauration-stop-apres"}, true},
    // The end of the charge: its record, its StopTransaction, the record emptied, the
    // StopTransaction delivered.
    {"ChargeArretAvant", {"charge-arret-avant"}},
    {"ChargeArretApres", {"charge-arret-apres"}},
    {"StopTransactionAvant", {"stop-transaction-avant"}},
    {"StopTransactionApres", {"stop-transaction-apres"}},
    {"StopAjoutApres", {"ocpp-ajout-apres/StopTransaction"}},
    {"ChargeVideeAvant", {"charge-videe-avant:1"}},
    {"ChargeVideeApres", {"charge-videe-apres:1"}},
    {"StopRetraitAvant", {"ocpp-retrait-avant/StopTransaction"}},
    {"StopRetraitApres", {"ocpp-retrait-apres/StopTransaction"}},
    // A saved request's attempt counted after a failed send: the StartTransaction's, then the
    // StopTransaction's (the first of each answered with HTTP 503).
    {"MajStartAvant", {"ocpp-maj-avant/StartTransaction"}, false, "StartTransaction"},
    {"MajStartApres", {"ocpp-maj-apres/StartTransaction"}, false, "StartTransaction"},
    {"MajStopAvant", {"ocpp-maj-avant/StopTransaction"}, false, "StopTransaction"},
    {"MajStopApres", {"ocpp-maj-apres/StopTransaction"}, false, "StopTransaction"},
    // The restoration of a charge cut while running, then of one cut after its end.
    {"RestaurationStopAvant", {"meter-values-apres:2", "restauration-stop-avant"}},
    {"RestaurationStopApres", {"meter-values-apres:2", "restauration-stop-apres"}},
    {"RestaurationVideeApres", {"meter-values-apres:2", "charge-videe-apres"}},
    {"RestaurationFin", {"meter-values-apres:2", "restauration-fin"}},
    {"RestaurationChargeFinie", {"charge-arret-apres", "restauration-stop-apres"}},
};

INSTANTIATE_TEST_SUITE_P(Points, CoupuresCiblees, testing::ValuesIn(kCas),
                         [](const testing::TestParamInfo<Cas>& info) { return std::string(info.param.nom); });

}  // namespace
