// The saved requests on their way to the scripted central system of tools/central_ocpp: what is
// refused at intake, the transaction id a StartTransaction answer hands to the requests of its
// transaction (also across a restart of the manager), the attempts counted and written back,
// SOAP faults that stop holding back a charge point, and the users list kept from the
// transaction answers.

#include "Contexte/voiedecharge.h"
#include "Modeles/Elements/PointDeCharges/pdc_infos_ocpp.h"
#include "identification/liste_utilisateurs.h"
#include "centrale_ocpp.h"
#include "ocpp/adresses_locales.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_persistantes_ocpp.h"
#include "ocpp_essai.h"
#include "sauvegarde_essai.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace {

// The MessageID of a request the central system received.
std::string idMessage(const Json::Value& requete)
{
    std::smatch m;
    const std::string e = requete["envelope"].asString();
    return std::regex_search(e, m, std::regex("MessageID[^>]*>([^<]*)<")) ? m[1].str() : "";
}

// The text of the first element of that name in a request the central system received.
std::string champ(const Json::Value& requete, const std::string& nom)
{
    std::smatch m;
    const std::string e = requete["envelope"].asString();
    return std::regex_search(e, m, std::regex("<(?:\\w+:)?" + nom + ">([^<]*)<")) ? m[1].str() : "";
}

class PersistanceOCPP : public OcppEssai {
protected:
    void SetUp() override
    {
        OcppEssai::SetUp();
        horloge.setWall(std::chrono::system_clock::now());
        installer_source_adresses([](const std::string& interface) {
            return interface == "lo" ? std::vector<std::string>{"127.0.0.1"}
                                     : std::vector<std::string>{};
        });
        infos.set_url_OCPP(centrale->url(), false);
        infos.set_AuthorizationCacheEnabled(true, false);
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
    }
    void TearDown() override
    {
        ocpp.reset();
        installer_source_adresses({});
        OcppEssai::TearDown();
    }

    // The link started: the BootNotifications go, then the saved requests.
    void demarrer() { ocpp->demarrer(); }
    // Moves the station clock (a heartbeat falls due) and wakes the link.
    void avancer(int secondes)
    {
        horloge.advance(std::chrono::seconds(secondes));
        ocpp->reveiller();
    }
    // The failed attempt booked: charge point A unreachable (only A speaks OCPP in these tests),
    // and its first saved request on disk at that attempt number.
    bool attendreTentative(uint32_t numero)
    {
        return attendreQue([&] {
            if (pdcA()->get_infosOCPP()->get_serveur_joignable())
                return false;
            const auto sauves = messagesSauves();
            return !sauves.empty() && sauves[0]->get_numeroTentative() == numero;
        });
    }
    // The heartbeat that fell due at the clock's current second was tried: the link's
    // supervision has passed that second (its count of seconds since the last heartbeat back to
    // 0 once it asked for one), and nothing is left in the queue or being sent.
    bool attendreHeartbeatTente()
    {
        const time_t maintenant = secondes_station();
        const PDC_Infos_OCPP* infos = pdcA()->get_infosOCPP();
        FileMessagesOCPP* file = ocpp->get_file_messages();
        return attendreQue([&] {
            return infos->get_dernier_tic() >= maintenant && infos->get_heartbeat_ecoule() == 0;
        }) && attendreQue([&] { return file->taille() == 0 && !file->get_envoi_en_cours(); });
    }
    bool ligne(const std::string& motif, std::size_t n = 1)
    {
        return attendreQue([&] { return compter(console.lire(), motif) >= static_cast<int>(n); });
    }

    std::unique_ptr<CentraleOCPP> centrale = std::make_unique<CentraleOCPP>(racine.chemin());
    std::unique_ptr<GestionOCPP> ocpp;
};

}  // namespace

TEST_F(PersistanceOCPP, IncompleteRequestsAndChargePointsWithoutOcppAreRefusedAtIntake)
{
    pdcB()->get_infosOCPP()->raz();  // OCPP disabled, no identity of its own
    ocpp->envoyer_StatusNotification(nullptr, 1, "Bogus", "NoError", "", "BORNE-A", "");
    ocpp->envoyer_StatusNotification(nullptr, 1, "Available", "NoSuchError", "", "BORNE-A", "");
    ocpp->envoyer_StartTransaction(nullptr, 1, "", "BORNE-A", 0);
    ocpp->envoyer_MeterValues(nullptr, 1, 0, "", "BORNE-A");
    ocpp->envoyer_DataTransfer(nullptr, "", "m", "d", "BORNE-A", 2);
    ocpp->envoyer_FirmwareStatusNotification(nullptr, 7, "BORNE-A");
    EXPECT_EQ(compter(console.lire(), "OCPP] StatusNotification-> manque requis en requete, échec"), 2);
    for (const char* kind : {"StartTransaction", "MeterValues", "DataTransfer",
                             "FirmwareStatusNotification"})
        EXPECT_EQ(compter(console.lire(), "OCPP] " + std::string(kind) + "-> manque requis en requete, échec"),
                  1)
            << kind;
    // The station identity names charge point B, whose OCPP is disabled.
    ocpp->envoyer_StatusNotification(nullptr, 1, "Available", "NoError", "", "", "");
    EXPECT_EQ(compter(console.lire(), "message supprimé: [StatusNotification]"), 1);
    EXPECT_TRUE(requetesSauvees().empty());

    // A complete one is on disk when the builder returns, the station's vendor filled in.
    infos.set_chargePointVendor("Vendeur", false);
    ocpp->envoyer_StatusNotification(nullptr, 2, "Faulted", "InternalError", "", "BORNE-A", "");
    const auto saved = requetesSauvees();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].statut, "Faulted");
    EXPECT_EQ(saved[0].codeErreur, "InternalError");
    EXPECT_EQ(saved[0].vendeur, "Vendeur");
}

// The StartTransaction is answered, then a StatusNotification behind it fails, which holds the
// charge point's later requests; the MeterValues and StopTransaction built before the answer are
// then already saved with the id, so after a restart (the table empty) they still carry it.
TEST_F(PersistanceOCPP, TheRequestsOfATransactionCarryItsIdEvenAfterARestart)
{
    pdcB()->get_infosOCPP()->raz();
    centrale->scripter(R"({"StartTransaction": [{"transactionId": 57}],
                           "StatusNotification": [{"behaviour": "close"}, {}]})");
    const std::string uuid = ocpp->envoyer_StartTransaction(nullptr, 2, "BADGE", "BORNE-A", 100);
    ocpp->envoyer_StatusNotification(nullptr, 2, "Charging", "NoError", "", "BORNE-A", "");
    ocpp->envoyer_MeterValues(nullptr, 2, 0, "150", "BORNE-A");
    ocpp->envoyer_StopTransaction(0, nullptr, "BADGE", 0, 200, 2, RAISON_LOCAL, "BORNE-A");
    EXPECT_EQ(requetesSauvees("StartTransaction").at(0).idMessage, uuid);
    demarrer();
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("StatusNotification").size() == 1; }));
    ASSERT_TRUE(ligne("[StartTransaction] -> transactionId: 57"));
    EXPECT_EQ(ocpp->get_transactionId_connecteur("BORNE-A", 2), 57);
    EXPECT_EQ(ocpp->get_transactionId_connecteur("BORNE-B", 2), 0);
    EXPECT_EQ(ocpp->get_transactionId_connecteur("BORNE-A", 1), 0);
    const auto sauvees = requetesSauvees();
    ASSERT_EQ(sauvees.size(), 3u);
    EXPECT_EQ(sauvees[1].action, "MeterValues");
    EXPECT_EQ(sauvees[1].transactionId, 57);
    EXPECT_EQ(sauvees[2].action, "StopTransaction");
    EXPECT_EQ(sauvees[2].transactionId, 57);

    // A restart: a new manager, its table empty, the same file.
    ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
    demarrer();
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("StopTransaction").size() == 1; }));
    EXPECT_EQ(champ(centrale->requetes("MeterValues").at(0), "transactionId"), "57");
    EXPECT_EQ(champ(centrale->requetes("StopTransaction").at(0), "transactionId"), "57");
    EXPECT_EQ(champ(centrale->requetes("StopTransaction").at(0), "reason"), "Local");
    // Each went once, in order, its MessageID the uuid it was saved with.
    const auto starts = centrale->requetes("StartTransaction");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(idMessage(starts[0]), uuid);
    const auto statuts = centrale->requetes("StatusNotification");
    ASSERT_EQ(statuts.size(), 2u);
    EXPECT_EQ(idMessage(statuts[0]), idMessage(statuts[1]));
    EXPECT_TRUE(attendreQue([&] { return requetesSauvees().empty(); }));
}

// A StatusNotification the central system keeps refusing with SOAP faults: after the fifth, it
// is logged whole and removed, and the StopTransaction behind it goes. A connection closed after
// the request is a failed attempt, but no fault. Every failed attempt is written back.
TEST_F(PersistanceOCPP, FiveSoapFaultsNoLongerHoldBackTheRequestsBehind)
{
    pdcB()->get_infosOCPP()->raz();
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}],
        "StatusNotification": [{"behaviour": "fault"}, {"behaviour": "close"},
                               {"behaviour": "fault"}]})");
    ocpp->envoyer_StatusNotification(nullptr, 1, "Faulted", "OtherError", "", "BORNE-A", "");
    ocpp->envoyer_StopTransaction(0, nullptr, "BADGE", 31, 200, 1, RAISON_LOCAL, "BORNE-A");
    const std::string uuid = requetesSauvees("StatusNotification").at(0).idMessage;
    demarrer();
    for (std::size_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(
            attendreQue([&] { return centrale->requetes("StatusNotification").size() == n; }))
            << n;
        // A failed attempt holds the charge point until another exchange is answered: the
        // heartbeat that falls due.
        ASSERT_TRUE(attendreTentative(static_cast<uint32_t>(n) + 1)) << n;
        EXPECT_TRUE(centrale->requetes("StopTransaction").empty());
        avancer(10);
    }
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("StatusNotification").size() == 6; }));
    ASSERT_TRUE(ligne("[StatusNotification] 5 fautes SOAP -> Suppression: <StatusNotification>"));
    EXPECT_NE(console.lire().find("<uuid>" + uuid + "</uuid>"), std::string::npos);
    avancer(10);
    ASSERT_TRUE(attendreQue([&] { return centrale->requetes("StopTransaction").size() == 1; }));
    for (const Json::Value& r : centrale->requetes("StatusNotification"))
        EXPECT_EQ(idMessage(r), uuid);
    EXPECT_TRUE(attendreQue([&] { return requetesSauvees().empty(); }));
}

// Attempts: a MeterValues of a charge whose exchanges fail after the request went out is kept
// past the limit of two that the diagnostics and firmware notifications have, and goes once
// answered; a DataTransfer sent while the central system refuses connections keeps its attempts,
// then uses its own limit once requests get out.
TEST_F(PersistanceOCPP, AttemptsThatGotOutCountAndOthersDoNot)
{
    pdcB()->get_infosOCPP()->raz();
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}],
        "MeterValues": [{"behaviour": "close"}, {"behaviour": "close"}, {"behaviour": "close"},
                        {}],
        "DataTransfer": [{"behaviour": "close"}]})");
    demarrer();
    ASSERT_TRUE(attendreQue([&] { return pdcA()->get_infosOCPP()->get_drapeauOCPP(); }));
    ocpp->envoyer_MeterValues(nullptr, 1, 4, "1500", "BORNE-A");
    for (uint32_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(attendreQue([&] { return centrale->requetes("MeterValues").size() == n; }))
            << n;
        ASSERT_TRUE(attendreTentative(n + 1)) << n;
        avancer(10);
    }
    ASSERT_TRUE(attendreQue([&] { return requetesSauvees().empty(); }));
    ASSERT_EQ(centrale->requetes("MeterValues").size(), 4u);
    EXPECT_EQ(compter(console.lire(), "[MeterValues] Nombre de tentatives max atteint"), 0);

    centrale->couper();
    ocpp->envoyer_DataTransfer(nullptr, "com.vendor", "m", "d", "BORNE-A", 3);
    ASSERT_TRUE(attendreQue([&] { return !pdcA()->get_infosOCPP()->get_serveur_joignable(); }));
    ASSERT_TRUE(ligne("[DataTransfer]", 1));
    // Heartbeats refused: the charge point stays off line. Each is tried before the clock moves
    // on: left in the queue, they would all go once the central system is back, and each one
    // answered would let the DataTransfer go once more.
    for (int i = 0; i < 3; ++i) {
        avancer(10);
        ASSERT_TRUE(attendreHeartbeatTente()) << i;
    }
    ASSERT_EQ(messagesSauves().size(), 1u);
    EXPECT_EQ(messagesSauves()[0]->get_numeroTentative(), 1u);
    // The station's clock is 40 s ahead of the central system's by now: answered as they are,
    // the next heartbeats (70 s ahead) would set it back and hold the retries.
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}],
        "MeterValues": [{"behaviour": "close"}], "DataTransfer": [{"behaviour": "close"}],
        "Heartbeat": [{"offset": 40}]})");
    centrale->reprendre();
    for (std::size_t n = 1; n <= 3; ++n) {
        avancer(10);
        ASSERT_TRUE(attendreQue([&] { return centrale->requetes("DataTransfer").size() == n; }))
            << n;
        if (n < 3) {
            ASSERT_TRUE(attendreTentative(static_cast<uint32_t>(n) + 1)) << n;
        }
    }
    ASSERT_TRUE(ligne("[DataTransfer] Nombre de tentatives max atteint (dernière erreur:"));
    EXPECT_TRUE(attendreQue([&] { return requetesSauvees().empty(); }));
}

// A charge point whose BootNotification was answered Pending sends its saved requests once it is
// reachable; with two
// charge points the request in hand changes at each switch, the counters written back first.
TEST_F(PersistanceOCPP, PendingLetsSavedRequestsGoAndEachChargePointKeepsItsCounters)
{
    centrale->scripter(R"({"BootNotification": [{"status": "Pending", "interval": 10}],
        "StatusNotification": [{"behaviour": "fault"}]})");
    ocpp->envoyer_StatusNotification(nullptr, 1, "Available", "NoError", "", "BORNE-A", "");
    ocpp->envoyer_StatusNotification(nullptr, 1, "Available", "NoError", "", "BORNE-B", "");
    demarrer();
    // Answered Pending, then reachable again (another exchange answered): the saved requests go.
    for (PDC* pdc : {pdcA(), pdcB()}) {
        ASSERT_TRUE(attendreQue([&] { return pdc->get_infosOCPP()->get_boot_en_attente(); }));
        pdc->get_infosOCPP()->set_serveur_joignable(true);
    }
    ocpp->reveiller();
    std::set<std::string> identites;
    ASSERT_TRUE(attendreQue([&] {
        for (const Json::Value& r : centrale->requetes("StatusNotification"))
            identites.insert(r["identity"].asString());
        return identites.size() == 2;
    }));
    EXPECT_FALSE(pdcA()->get_infosOCPP()->get_drapeauOCPP());
    EXPECT_TRUE(attendreQue([&] {
        const auto s = messagesSauves();
        return s.size() == 2 && s[0]->get_numeroTentative() == 2 &&
               s[1]->get_numeroTentative() == 2;
    }));
}

// The transaction answers keep the charge point's white list: a refusal removes the idTag; an
// acceptance caches it unless it is a one-time code, a special identifier, or the cache is off.
TEST_F(PersistanceOCPP, TransactionAnswersKeepTheWhiteList)
{
    struct Cas {
        const char* idTag;
        int status;
        bool cache;
        bool inscrit;
        const char* ligne;
    };
    const Cas cas[] = {
        {"BADGE1", AUTORISATION_ACCEPTED, true, true, "enabled -> users list will be updated"},
        {"c/123456", AUTORISATION_ACCEPTED, true, false, "-> OTP, non rajouté en liste blanche"},
        {"c/", AUTORISATION_ACCEPTED, true, true, "enabled -> users list will be updated"},
        {"ABc/123456", AUTORISATION_ACCEPTED, true, true, "enabled -> users list will be updated"},
        {"S3000000PO", AUTORISATION_ACCEPTED, true, false,
         "-> ID spécial, non rajouté en liste blanche"},
        {"BADGE2", AUTORISATION_ACCEPTED, false, false,
         "AuthorizationCacheEnabled disabled -> users list remains unchanged"},
        {"BADGE1", AUTORISATION_BLOCKED, true, false, "Suppression de l'ID de la liste blanche"},
    };
    for (bool stop : {false, true}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(std::string(c.idTag) + (stop ? " stop" : " start"));
            infos.set_AuthorizationCacheEnabled(c.cache, false);
            IdTagInfo info;
            info.status = c.status;
            if (c.status != AUTORISATION_ACCEPTED)
                liste_utilisateurs_inscrire(*ocpp->get_liste_utilisateurs(), LISTE_BLANCHE,
                                            c.idTag, "", std::nullopt, 10);
            const std::size_t depuis = console.taille();
            if (stop) {
                MessageOCPP_StopTransaction m("BORNE-A", "", nullptr, ocpp.get(), 57, 5, 1,
                                              c.idTag, 2, RAISON_LOCAL, false);
                m.set_reponse(info);
                MessageOCPP_StopTransaction::rappel_ok(ocpp->get_file_messages(), &m);
            } else {
                MessageOCPP_StartTransaction m("BORNE-A", "", nullptr, ocpp.get(), 2, c.idTag, 5,
                                               0, 0, false);
                m.set_reponse(57, info);
                MessageOCPP_StartTransaction::rappel_ok(ocpp->get_file_messages(), &m);
            }
            EXPECT_NE(console.lire(depuis).find(c.ligne), std::string::npos) << console.lire(depuis);
            EXPECT_EQ(racine.lire("/home/root/users.xml").find("\"" + std::string(c.idTag) + "\"") !=
                          std::string::npos,
                      c.inscrit);
            if (c.inscrit)
                liste_utilisateurs_supprimer(*ocpp->get_liste_utilisateurs(), LISTE_BLANCHE,
                                             c.idTag, 10);
        }
        // The start answer fills the table; the stop answer empties it.
        EXPECT_EQ(ocpp->get_transactionId_connecteur("BORNE-A", 2), stop ? 0 : 57);
    }
}

// The operator's own DataTransfer (the card-payment report) carries payment details: its data
// reaches the central system but neither its creation line nor its OK line.
TEST_F(PersistanceOCPP, TheOperatorsDataNeverReachesTheLog)
{
    pdcB()->get_infosOCPP()->raz();
    centrale->scripter(R"({"DataTransfer": [{"status": "Accepted"}]})");
    demarrer();
    ASSERT_TRUE(attendreQue([&] { return pdcA()->get_infosOCPP()->get_drapeauOCPP(); }));
    config.set_vendorIdRapportsCarte("org.example.cards");
    ocpp->envoyer_DataTransfer(nullptr, "org.example.cards", "CardTxReport", "CARTE-4970",
                               "BORNE-A", 2);
    ocpp->envoyer_DataTransfer(nullptr, "com.autre", "m", "VISIBLE-1", "BORNE-A", 2);
    ASSERT_TRUE(ligne("[DataTransfer] - OK  - vendorId(org.example.cards) messageId(CardTxReport)\n"));
    ASSERT_TRUE(ligne("[DataTransfer] - OK  - vendorId(com.autre) messageId(m) data(VISIBLE-1)"));
    EXPECT_EQ(console.lire().find("CARTE-4970"), std::string::npos);
    EXPECT_EQ(compter(console.lire(), "data(VISIBLE-1)"), 2);  // creation and OK lines
    EXPECT_EQ(champ(centrale->requetes("DataTransfer").at(0), "data"), "CARTE-4970");
}

// What real central systems do to a request: reset the connection, answer with an error page
// (HTTP 500, 503), or process it and lose the answer with the connection. Meter values and the
// StopTransaction of a charge are billing data: whatever the failure, each is kept, sent again
// under its own MessageID (which a central system that keeps its answers by MessageID answers
// from its record) and goes out in order, processed once.
TEST_F(PersistanceOCPP, BillingRequestsOutliveEveryKindOfFailureUnderOneMessageIdEach)
{
    pdcB()->get_infosOCPP()->raz();
    for (const std::string mode : {"reset", "http500", "http503", "lost"}) {
        SCOPED_TRACE(mode);
        ocpp.reset();
        centrale = std::make_unique<CentraleOCPP>(racine.chemin());
        // Six failures: more than the five SOAP faults after which a request is given up.
        std::string echecs;
        for (int i = 0; i < 6; ++i)
            echecs += R"({"behaviour": ")" + mode + R"("}, )";
        centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}],
            "MeterValues": [)" + echecs + R"({}], "StopTransaction": [)" + echecs + "{}]}");
        centrale->regler("replay on");
        infos.set_url_OCPP(centrale->url(), false);
        ocpp = std::make_unique<GestionOCPP>(nullptr, &infos);
        const std::size_t depuis = console.taille();
        const std::vector<Json::Value> avant = centrale->requetes();  // the earlier peers
        ocpp->envoyer_MeterValues(nullptr, 1, 4, "1500", "BORNE-A");
        ocpp->envoyer_MeterValues(nullptr, 1, 4, "1600", "BORNE-A");
        ocpp->envoyer_StopTransaction(0, nullptr, "BADGE", 4, 1700, 1, RAISON_LOCAL, "BORNE-A");
        demarrer();
        // A failed attempt holds the charge point until another exchange is answered: played
        // here at once, as the next heartbeat would.
        for (int tour = 0; tour < 30; ++tour) {
            ASSERT_TRUE(attendreQue([&] {
                return requetesSauvees().empty() ||
                       !pdcA()->get_infosOCPP()->get_serveur_joignable();
            }));
            if (requetesSauvees().empty())
                break;
            pdcA()->get_infosOCPP()->set_serveur_joignable(true);
            ocpp->reveiller();
        }
        ASSERT_TRUE(requetesSauvees().empty());
        // Each went under one MessageID, processed once, in the order they were queued.
        std::vector<std::string> traites;
        std::map<std::string, std::set<std::string>> ids;
        const std::vector<Json::Value> recues = centrale->requetes();
        for (std::size_t i = avant.size(); i < recues.size(); ++i) {
            const Json::Value& r = recues[i];
            const std::string action = r["action"].asString();
            if (action != "MeterValues" && action != "StopTransaction")
                continue;
            const std::string cle = action + " " + (action == "MeterValues"
                                                        ? champ(r, "value")
                                                        : champ(r, "meterStop"));
            ids[cle].insert(r["messageId"].asString());
            const std::string comportement = r["behaviour"].asString();
            if (!r["replay"].asBool() && (comportement.empty() || comportement == "lost"))
                traites.push_back(cle);
        }
        EXPECT_EQ(traites, (std::vector<std::string>{"MeterValues 1500", "MeterValues 1600",
                                                     "StopTransaction 1700"}));
        for (const auto& [cle, uns] : ids)
            EXPECT_EQ(uns.size(), 1u) << cle;
        EXPECT_EQ(compter(console.lire(depuis), "Suppression"), 0);
    }
}

// Every request the station makes is valid against the OCPP 1.6 SOAP schema (required elements,
// their order, types, lengths, enumerations): a central system that checks them refuses none.
TEST_F(PersistanceOCPP, EveryRequestOfTheStationPassesTheCentralSystemsSchema)
{
    pdcB()->get_infosOCPP()->raz();
    centrale->scripter(R"({"BootNotification": [{"status": "Accepted", "interval": 10}],
                           "StartTransaction": [{"transactionId": 61}]})");
    centrale->regler("validate on");
    infos.set_chargePointVendor("Vendeur", false);
    demarrer();
    ASSERT_TRUE(attendreQue([&] { return pdcA()->get_infosOCPP()->get_drapeauOCPP(); }));
    ocpp->envoyer_StatusNotification(nullptr, 1, "Charging", "NoError", "info", "BORNE-A", "");
    ocpp->envoyer_StartTransaction(nullptr, 1, "BADGE", "BORNE-A", 100);
    ocpp->envoyer_MeterValues(nullptr, 1, 0, "150.5", "BORNE-A");
    ocpp->envoyer_StopTransaction(0, nullptr, "BADGE", 0, 200, 1, RAISON_LOCAL, "BORNE-A");
    ocpp->envoyer_DataTransfer(nullptr, "com.vendor", "m", "d", "BORNE-A", 2);
    ocpp->envoyer_DiagnosticsStatusNotification(nullptr, 1, "BORNE-A");
    ocpp->envoyer_FirmwareStatusNotification(nullptr, 2, "BORNE-A");
    ASSERT_TRUE(attendreQue([&] { return requetesSauvees().empty(); }));
    ocpp->envoyer_Authorize(nullptr, nullptr, nullptr, "BADGE", false, "BORNE-A");
    ASSERT_TRUE(attendreQue([&] { return !centrale->requetes("Authorize").empty(); }));
    // Silent for its interval: a Heartbeat.
    for (int i = 0; i < 3 && centrale->requetes("Heartbeat").empty(); ++i) {
        avancer(10);
        attendreQue([&] { return !centrale->requetes("Heartbeat").empty(); },
                    std::chrono::seconds(2));
    }
    ASSERT_FALSE(centrale->requetes("Heartbeat").empty());
    std::set<std::string> actions;
    for (const Json::Value& r : centrale->requetes()) {
        actions.insert(r["action"].asString());
        EXPECT_FALSE(r.isMember("refused")) << r["action"].asString() << ": " << r["refused"];
    }
    EXPECT_EQ(actions, (std::set<std::string>{"BootNotification", "StatusNotification",
                                              "StartTransaction", "MeterValues", "StopTransaction",
                                              "DataTransfer", "DiagnosticsStatusNotification",
                                              "FirmwareStatusNotification", "Heartbeat",
                                              "Authorize"}));
}
