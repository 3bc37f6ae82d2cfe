// The station as a site runs it, one step of the scenario a test: every program a process of its
// own under one station root (see site.h), acted on and looked at only from outside. Every
// test ends with the check of the central system's record against OCPP 1.6.

#include "commande_essai.h"
#include "oracle_otp.h"
#include "outils_test.h"
#include "site.h"
#include "support.h"
#include "system/command_runner.h"
#include "verificateur_ocpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>

namespace {

using namespace std::chrono_literals;
using testing::IsEmpty;

// The sample's AC charge points (the product model builds its DC charge point with OCPP off).
const std::vector<std::string> identites = {"DEMO-AC", "DEMO-AC2"};
const std::string badge = "04A1B2C3";

class SiteE2E : public testing::Test {
protected:
    void TearDown() override
    {
        if (!site)
            return;
        EXPECT_THAT(verifierEchange(site->centrale->requetes(), site->transactions()), IsEmpty())
            << "central system's record: " << site->sorties() << "/central-journal.jsonl";
        if (HasFailure())
            std::cerr << "outputs kept in " << site->sorties() << "\n";
        site.reset();
    }

    // The site up, the controller started and registered: every charge point accepted and every
    // connector reported.
    void demarrer(Site::Options options = {})
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        site = std::make_unique<Site>(std::string(test->test_suite_name()) + "." + test->name(), options);
        site->demarrerStation();
        for (const std::string& id : identites)
            for (int connecteur : {1, 2})
                ASSERT_TRUE(attendre([&] { return dernier(id, connecteur) == "Available"; }))
                    << id << " " << connecteur;
    }

    // The statuses the central system received for that connector, oldest first.
    std::vector<std::string> statuts(const std::string& identite, int connecteur) const
    {
        std::vector<std::string> s;
        for (const Json::Value& r : site->requetes("StatusNotification", identite))
            if (champ(r, "connectorId") == std::to_string(connecteur))
                s.push_back(champ(r, "status"));
        return s;
    }
    std::string dernier(const std::string& identite, int connecteur) const
    {
        const std::vector<std::string> s = statuts(identite, connecteur);
        return s.empty() ? "" : s.back();
    }

    std::unique_ptr<Site> site;
};

TEST_F(SiteE2E, StartUpRegistersEveryChargePointSetsTheClockAndBeats)
{
    ASSERT_NO_FATAL_FAILURE(demarrer());
    for (const std::string& id : identites)
        ASSERT_TRUE(site->attendreRequetes("Heartbeat", 2, id)) << id;
    const std::vector<Json::Value> journal = site->centrale->requetes();
    for (const std::string& id : identites) {
        // Pending, then Accepted: nothing else before the second BootNotification.
        std::vector<std::string> actions;
        for (const Json::Value& r : journal)
            if (r["identity"].asString() == id)
                actions.push_back(r["action"].asString());
        ASSERT_GE(actions.size(), 3u) << id;
        EXPECT_EQ(actions[0], "BootNotification") << id;
        EXPECT_EQ(actions[1], "BootNotification") << id;
        EXPECT_NE(actions[2], "BootNotification") << id;
        for (int connecteur : {1, 2})
            EXPECT_EQ(statuts(id, connecteur).front(), "Available") << id << " " << connecteur;
    }
    // The central system's clock is an hour ahead: the station's clock is set to it (by a worker
    // of its own, which may end after the heartbeats).
    EXPECT_TRUE(attendre([&] { return site->racine.lire("/sbin/hwclock.log").find("-w") != std::string::npos; }));
    std::smatch m;
    const std::string reglages = site->racine.lire("/sbin/date.log");
    ASSERT_TRUE(std::regex_search(reglages, m, std::regex("-u -s @(\\d+)"))) << reglages;
    const long ecart = std::stol(m[1].str()) - static_cast<long>(std::time(nullptr));
    EXPECT_NEAR(ecart, 3600, 120);
}

TEST_F(SiteE2E, ABoardFaultIsFaultedAtTheCentralSystemUntilCleared)
{
    ASSERT_NO_FATAL_FAILURE(demarrer());
    site->cartes("fault ac 0 md3 5");
    ASSERT_TRUE(attendre([&] { return dernier("DEMO-AC", 2) == "Faulted"; }));
    const Json::Value faute = site->requetes("StatusNotification", "DEMO-AC").back();
    EXPECT_EQ(champ(faute, "errorCode"), "OtherError");
    site->cartes("fault ac 0 md3 0");
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC", 2) == "Available"; }));
    // The other side's connectors were never affected.
    for (int connecteur : {1, 2}) {
        const std::vector<std::string> s = statuts("DEMO-AC2", connecteur);
        EXPECT_EQ(std::count(s.begin(), s.end(), "Faulted"), 0) << connecteur;
    }
}

// The energy of each MeterValues of that transaction (Wh), in order.
std::vector<double> energies(const Site& site, const std::string& transaction)
{
    std::vector<double> e;
    for (const Json::Value& r : site.requetes("MeterValues"))
        if (champ(r, "transactionId") == transaction) {
            const std::string v = champ(r, "value");
            if (!v.empty())
                e.push_back(std::stod(v));
        }
    return e;
}

TEST_F(SiteE2E, ABadgeChargeOnTheScreensIsAuthorizedMeteredAndStopped)
{
    Site::Options options;
    options.ecran = true;
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    ASSERT_TRUE(site->chargerAuxEcrans(badge)) << "panels: see " << site->sorties() << "/station-1.log";
    // The badge accepted by the central system, the charge with the energy-management set-point.
    const std::vector<Json::Value> autorisations = site->requetes("Authorize", "DEMO-AC");
    ASSERT_EQ(autorisations.size(), 1u);
    EXPECT_EQ(champ(autorisations[0], "idTag"), badge);
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 1, "DEMO-AC"));
    const Json::Value depart = site->requetes("StartTransaction", "DEMO-AC")[0];
    EXPECT_EQ(champ(depart, "connectorId"), "2");
    EXPECT_EQ(champ(depart, "idTag"), badge);
    EXPECT_NE(essai::lire(site->sorties() + "/gridwarden.log").find("START_SESSION request received"),
              std::string::npos);
    EXPECT_TRUE(site->attendreCartes("ac: side 0 max current"));
    // Meter values at the configured interval, the energy rising.
    ASSERT_TRUE(attendre([&] { return energies(*site, "101").size() >= 3; }));
    const std::vector<double> e = energies(*site, "101");
    EXPECT_LT(e.front(), e.back());
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
    // Stopped by the same badge from the charge's information, then unplugged.
    ASSERT_TRUE(site->arreterAuxEcrans(badge));
    site->cartes("unplug 12");
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, "DEMO-AC"));
    const Json::Value arret = site->requetes("StopTransaction", "DEMO-AC")[0];
    EXPECT_EQ(champ(arret, "transactionId"), "101");
    EXPECT_EQ(champ(arret, "idTag"), badge);
    EXPECT_EQ(champ(arret, "reason"), "Local");
    EXPECT_GE(std::stod(champ(arret, "meterStop")), energies(*site, "101").back());
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC", 2) == "Available"; }));
}

// A driver with one-time codes, on the touch screen only: a wrong code typed on the keypad is
// refused, a use code made by oathtool starts a charge, the stop code of the same key pair stops
// it. Codes enabled and judged by the station itself (local validation), with keys of its own.
TEST_F(SiteE2E, CodesTypedOnTheKeypadStartAndStopAChargeAndAWrongOneIsRefused)
{
    const std::string cleDepart = "CleDepartSite";
    const std::string cleArret = "CleArretSite";
    Site::Options options;
    options.ecran = true;
    options.borne = "TOTP_keyB\n" + cleDepart + "\nTOTP_keyA\n" + cleArret + "\n";
    options.setup = {{"<badge>", "<otp><enable>true</enable></otp><badge>"},
                     {"<serveur>true</serveur>", "<serveur>false</serveur>"},
                     {"<locale>false</locale>", "<locale>true</locale>"}};
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    auto code = [](const std::string& cle) { return oracle(cle, static_cast<long>(std::time(nullptr))); };

    // The use code with its first digit changed: no code of the key's window.
    std::string faux = code(cleDepart);
    faux[0] = static_cast<char>('0' + (faux[0] - '0' + 1) % 10);
    ASSERT_TRUE(site->allerAIdentification());
    ASSERT_TRUE(site->taperCode(faux));
    ASSERT_TRUE(site->attendrePanneau("BADGE__REFUS"));
    EXPECT_EQ(compter(site->console(), "Panneau affiché: BADGE__ACCEPTE\n"), 0);

    const std::string depart = code(cleDepart);
    ASSERT_TRUE(site->allerAIdentification());
    ASSERT_TRUE(site->taperCode(depart));
    ASSERT_TRUE(site->attendrePanneau("TEMPS_STATIONNEMENT__SELECTION"));
    ASSERT_TRUE(site->toucherJusqua(Site::trenteMinutes, "VE__ATTENTE_BRANCHEMENT"));
    site->cartes("plug 12");
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 1, "DEMO-AC"));
    EXPECT_EQ(champ(site->requetes("StartTransaction", "DEMO-AC")[0], "idTag"), "c/" + depart);
    EXPECT_TRUE(site->requetes("Authorize").empty());

    ASSERT_TRUE(site->allerAArret());
    ASSERT_TRUE(site->taperCode(code(cleArret)));
    ASSERT_TRUE(site->attendreConsole("commande stop sur voie 12"));
    site->cartes("unplug 12");
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, "DEMO-AC"));
    EXPECT_EQ(champ(site->requetes("StopTransaction", "DEMO-AC")[0], "reason"), "Local");
}

TEST_F(SiteE2E, AnEmergencyStopEndsTheChargeAndItsReleaseBringsTheStationBack)
{
    Site::Options options;
    options.ecran = true;
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    ASSERT_TRUE(site->chargerAuxEcrans(badge));
    ASSERT_TRUE(attendre([&] { return dernier("DEMO-AC", 2) == "Charging"; }));
    const std::string trames = site->sorties() + "/trames.log";
    site->cartes("record " + trames);
    site->cartes("estop on");
    // The charge stops, the boards go to emergency-stop mode, the screens show it.
    EXPECT_TRUE(site->attendrePanneau("ARU_RESETABLE"));
    EXPECT_TRUE(site->attendreCartes("ac: side 0 command 1 (stop)"));
    EXPECT_TRUE(attendre([&] { return essai::lire(trames).find(" 01E00000#02") != std::string::npos; }));
    // Released, then confirmed on the screen: the station is back.
    site->cartes("estop off");
    EXPECT_TRUE(site->attendrePanneau("ARU_RESETABLE_SORTIE"));
    EXPECT_TRUE(site->toucherJusqua(Site::validerSortieArretUrgence, "VEILLE"));
    site->cartes("unplug 12");
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, "DEMO-AC"));
    EXPECT_EQ(champ(site->requetes("StopTransaction", "DEMO-AC")[0], "reason"), "EmergencyStop");
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC", 2) == "Available"; }));
}

TEST_F(SiteE2E, APowerCutMidChargeLosesNoTransactionMessage)
{
    Site::Options options;
    options.ecran = true;
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    // The badge is known to the station: the charge starts without the central system.
    site->racine.ecrire("/home/root/users.xml",
                        "<USERS><list type=\"admin\" version=\"0\"><user UID=\"" + badge +
                            "\"/></list></USERS>\n");
    site->centrale->couper();
    ASSERT_TRUE(site->chargerAuxEcrans(badge));
    // The StartTransaction waits in the saved-request file; the cut comes meanwhile.
    ASSERT_TRUE(attendre([&] {
        return site->racine.lire("/home/root/ocpp_save.xml").find("StartTransaction") != std::string::npos;
    }));
    site->tuerStation();
    site->centrale->reprendre();
    site->demarrerStation();
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, "DEMO-AC", 120s));
    // The cut charge's Start is sent once, its Stop PowerLoss. The vehicle still plugged, the
    // station then restarts the charge: a Start of its own, later.
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 2, "DEMO-AC", 120s));
    const std::vector<Json::Value> departs = site->requetes("StartTransaction", "DEMO-AC");
    const std::vector<Json::Value> arrets = site->requetes("StopTransaction", "DEMO-AC");
    ASSERT_EQ(departs.size(), 2u);
    EXPECT_LT(champ(departs[0], "timestamp"), champ(departs[1], "timestamp"));
    ASSERT_EQ(arrets.size(), 1u);
    EXPECT_EQ(champ(arrets[0], "transactionId"), "101");
    EXPECT_EQ(champ(arrets[0], "reason"), "PowerLoss");
    // The vehicle leaves: the restarted charge is stopped too, and nothing is left to send (the
    // record's check, at the end, finds every transaction stopped once).
    site->cartes("unplug 12");
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 2, "DEMO-AC", 120s));
    EXPECT_EQ(champ(site->requetes("StopTransaction", "DEMO-AC")[1], "transactionId"), "102");
    EXPECT_TRUE(attendre([&] {
        return site->racine.lire("/home/root/ocpp_save.xml").find("Transaction") == std::string::npos;
    }));
}

// "status" of each notification of that action from that charge point, in order.
std::vector<std::string> statutsDe(const Site& site, const std::string& action, const std::string& identite)
{
    std::vector<std::string> s;
    for (const Json::Value& r : site.requetes(action, identite))
        s.push_back(champ(r, "status"));
    return s;
}

TEST_F(SiteE2E, DiagnosticsReachTheFtpServerAndAFirmwareIsDownloadedAndInstalled)
{
    ASSERT_NO_FATAL_FAILURE(demarrer());
    // The station's transfer program, its diagnostics script and the firmware installer.
    site->installer(XFERCTL, "/home/root/xferctl");
    site->installer(DIAGNOSTIC_ESSAI, "/home/root/diagnostic.sh");
    site->installer(INSTALLEUR_ESSAI, "/installeur/installeur.sh");
    site->racine.ecrire("/home/root/logs/station.log", essai::octetsAleatoires(50000));
    std::filesystem::create_directories(site->racine.chemin("/tarn/update"));
    essai::Vsftpd serveur;
    const std::string ftp = "ftp://anonymous:secret@127.0.0.1:" + std::to_string(serveur.port());

    const Json::Value diagnostic =
        site->appeler("GetDiagnostics", objet({{"location", ftp + "/pub/"}}), "DEMO-AC2");
    const std::string nom = diagnostic["result"]["fileName"].asString();
    ASSERT_FALSE(nom.empty()) << diagnostic;
    ASSERT_TRUE(attendre([&] { return statutsDe(*site, "DiagnosticsStatusNotification", "DEMO-AC2").size() >= 2; }));
    EXPECT_EQ(statutsDe(*site, "DiagnosticsStatusNotification", "DEMO-AC2"),
              (std::vector<std::string>{"Uploading", "Uploaded"}));
    EXPECT_EQ(essai::lire(serveur.pub() + "/" + nom), site->racine.lire("/home/root/diagnostic.zip.copie"));

    essai::ecrire(serveur.pub() + "/contenu", essai::octetsAleatoires(200000));
    plateforme::CommandOptions capture;
    capture.captureOutput = true;
    const std::string empreinte =
        plateforme::runCommand({"md5sum", serveur.pub() + "/contenu"}, capture).output.substr(0, 32);
    const std::string archive = "pack-" + empreinte + ".zip";
    std::filesystem::rename(serveur.pub() + "/contenu", serveur.pub() + "/" + archive);
    pid_t installeur = lancerVers({site->racine.chemin("/installeur/installeur.sh"), site->racine.chemin()},
                                  site->sorties() + "/installeur.log");
    const Json::Value miseAJour = site->appeler(
        "UpdateFirmware", objet({{"location", ftp + "/pub/" + archive}, {"retrieveDate", "2020-01-01T00:00:00Z"}}),
        "DEMO-AC");
    EXPECT_FALSE(miseAJour.isMember("fault")) << miseAJour;
    EXPECT_TRUE(attendre([&] { return statutsDe(*site, "FirmwareStatusNotification", "DEMO-AC").size() >= 4; }));
    EXPECT_EQ(statutsDe(*site, "FirmwareStatusNotification", "DEMO-AC"),
              (std::vector<std::string>{"Downloading", "Downloaded", "Installing", "Installed"}));
    EXPECT_EQ(site->racine.lire("/installeur/installeur.log"), "install_ready: 1\npack.zip " + empreinte + "\n");
    ::kill(installeur, SIGKILL);
    ::waitpid(installeur, nullptr, 0);
}

// The SMS path of a site: the segment smsunpack writes into and its lock file, named to the
// station.
struct CheminSms {
    // The station information's lines that name them.
    std::string borne() const
    {
        return "sms_shm_name\n" + segment.nom() + "\nsms_shm_lock\n" + verrou + "\n";
    }
    // The message of that JSON object (smsunpack's test oracle) decoded by smsunpack into the
    // segment the station reads.
    void envoyer(const std::string& objet) const
    {
        const test_sms::MessageOracle sms = test_sms::encoder(objet);
        const test_sms::Execution decodage = test_sms::executer({"-m", segment.nom(), "-l", verrou, "-i", sms.hexa});
        ASSERT_EQ(decodage.statut, 0) << decodage.sortie;
    }

    test_sms::NomSegment segment;
    const std::string verrou = std::string(E2E_SORTIES) + "/" + segment.nom().substr(1) + ".lock";
};

TEST_F(SiteE2E, AnSmsReservesAConnectorAndTheCentralSystemReservesAndCancelsAnother)
{
    const CheminSms sms;
    Site::Options options;
    options.borne = sms.borne();
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    // Socket 11 for an hour.
    ASSERT_NO_FATAL_FAILURE(sms.envoyer(R"({"type":302,"variables":["11","3600","TAG-SMS","7"]})"));
    ASSERT_TRUE(attendre([&] { return dernier("DEMO-AC", 1) == "Reserved"; }));
    EXPECT_TRUE(site->attendreConsole("[ACTION][RESERVENOW] -> Accepted"));

    char expiration[32];
    const std::time_t dans1h = std::time(nullptr) + 3600;
    std::strftime(expiration, sizeof expiration, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&dans1h));
    EXPECT_EQ(site->appeler("ReserveNow", objet({{"connectorId", 1}, {"expiryDate", expiration},
                                                 {"idTag", "TAG-CS"}, {"reservationId", 8}}),
                            "DEMO-AC2")["result"]["status"].asString(),
              "Accepted");
    ASSERT_TRUE(attendre([&] { return dernier("DEMO-AC2", 1) == "Reserved"; }));
    EXPECT_EQ(site->appeler("CancelReservation", objet({{"reservationId", 8}}), "DEMO-AC2")["result"]["status"]
                  .asString(),
              "Accepted");
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC2", 1) == "Available"; }));
    EXPECT_EQ(dernier("DEMO-AC", 1), "Reserved");
}

// SMS starts taken as orders: each opens its socket's session, which gets its set-point from the
// energy-management service meanwhile, and the vehicle plugged then charges under the SMS's
// idTag. The remote start (303) on socket 12, the forced start (204, idTag "FORCED") on 22.
TEST_F(SiteE2E, SmsStartsAsOrdersChargeUnderTheirIdTags)
{
    const CheminSms sms;
    Site::Options options;
    options.borne = "SkipUserActionsOnRemoteStartTxRequests\ny\n" + sms.borne();
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    const struct {
        const char* message;
        const char* socket;
        const char* identite;
        const char* idTag;
    } demarrages[] = {
        {R"({"type":303,"variables":["TAG-SMS","12"]})", "12", "DEMO-AC", "TAG-SMS"},
        {R"({"type":204,"variables":["22"]})", "22", "DEMO-AC2", "FORCED"},
    };
    for (const auto& d : demarrages) {
        SCOPED_TRACE(d.message);
        ASSERT_NO_FATAL_FAILURE(sms.envoyer(d.message));
        ASSERT_TRUE(site->attendreConsole(std::string("[ACTION][STARTTRANSACTION] Connector ") + d.socket +
                                          " -> session is opened and ready to start"));
        site->cartes(std::string("plug ") + d.socket);
        ASSERT_TRUE(site->attendreRequetes("StartTransaction", 1, d.identite));
        const Json::Value depart = site->requetes("StartTransaction", d.identite)[0];
        EXPECT_EQ(champ(depart, "idTag"), d.idTag);
        EXPECT_EQ(champ(depart, "connectorId"), "2");
        ASSERT_TRUE(attendre([&] { return dernier(d.identite, 2) == "Charging"; }));
        site->cartes(std::string("unplug ") + d.socket);
        ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, d.identite));
    }
    EXPECT_EQ(site->console().find("-> Rejected"), std::string::npos) << site->console();
}

// An SMS command whose outside program is slow (a stand-in the test holds) does not hold the
// emergency stop: the stop is seen and the socket commanded to stop while the program still
// runs; released, the command ends as it always did, and the next command runs after it.
struct CommandeLente {
    const char* nom;
    const char* programme;  // the stand-in's station path
    std::string message;
    // What the command's programs add to their records (station path, lines added).
    std::vector<std::pair<std::string, std::string>> traces;
    // The command sets the clock to this time. The station's own sets (to its central system's
    // time at each boot, on a worker of their own) may add theirs to the same records meanwhile:
    // each set is a line of "date", then "hwclock -l" and "hwclock -w".
    std::string reglageHorloge;
};

// A date the clock command takes (from the start of the build's year on).
const std::string DATE_SMS = std::to_string(std::time(nullptr) + 7200);

class SmsLent : public SiteE2E, public testing::WithParamInterface<CommandeLente> {};

TEST_P(SmsLent, TheEmergencyStopIsSeenWhileTheCommandsProgramRuns)
{
    const CommandeLente& c = GetParam();
    const CheminSms sms;
    Site::Options options;
    options.borne = sms.borne();
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    installerCommandeEssai(site->racine, "ifdown");
    installerStandIn(site->racine, c.programme);
    site->racine.ecrire("/sbin/pidof.sortie", "77\n");
    const std::string programme = c.programme;
    site->racine.ecrire(programme + ".bloque", "");
    std::vector<std::string> avant;
    for (const auto& trace : c.traces)
        avant.push_back(site->racine.lire(trace.first));
    const std::string avantDates = site->racine.lire("/sbin/date.log");
    // Nothing stopped the socket yet.
    ASSERT_EQ(site->sortieCartes().find("ac: side 0 command 1 (stop)"), std::string::npos);

    // Held once it has recorded its call.
    const std::string appels = site->racine.lire(programme + ".log");
    ASSERT_NO_FATAL_FAILURE(sms.envoyer(c.message));
    ASSERT_TRUE(attendre([&] { return site->racine.lire(programme + ".log") != appels; }));
    site->cartes("estop on");
    EXPECT_TRUE(site->attendreConsole("BOUTON ARRET D'URGENCE - resetable -> activé"));
    EXPECT_TRUE(site->attendreCartes("ac: side 0 command 1 (stop)"));
    // Seen while the program was still held.
    ASSERT_FALSE(site->racine.existe(programme + ".fini"));

    std::filesystem::remove(site->racine.chemin(programme + ".bloque"));
    ASSERT_NO_FATAL_FAILURE(sms.envoyer(R"({"type":0})"));
    ASSERT_TRUE(site->attendreConsole("[ACTION][TEST]  - OK -"));
    for (std::size_t i = 0; i < c.traces.size(); ++i)
        EXPECT_EQ(site->racine.lire(c.traces[i].first), avant[i] + c.traces[i].second) << c.traces[i].first;
    if (!c.reglageHorloge.empty()) {
        // The command's own set, once, among whatever sets the station made meanwhile; every set
        // whole once the station's are over (one may have been under way when the records were
        // first read).
        const std::string dates = site->racine.lire("/sbin/date.log");
        EXPECT_EQ(dates.substr(0, avantDates.size()), avantDates);
        EXPECT_EQ(compter(dates.substr(std::min(avantDates.size(), dates.size())),
                          "-u -s @" + c.reglageHorloge + "\n"),
                  1)
            << dates;
        EXPECT_TRUE(attendre([&] {
            const int reglages = compter(site->racine.lire("/sbin/date.log"), "\n");
            const std::string horloges = site->racine.lire("/sbin/hwclock.log");
            return compter(horloges, "-l\n") == reglages && compter(horloges, "-w\n") == reglages;
        })) << site->racine.lire("/sbin/date.log") << site->racine.lire("/sbin/hwclock.log");
    }
    // No program failed or ran out of time.
    EXPECT_EQ(site->console().find("[ X ][    SMS]"), std::string::npos) << site->console();
}

INSTANTIATE_TEST_SUITE_P(
    Programmes, SmsLent,
    testing::Values(
        CommandeLente{"Clock", "/sbin/hwclock", R"({"type":104,"variables":[")" + DATE_SMS + R"("]})",
                      {}, DATE_SMS},
        CommandeLente{"ApnScript", "/home/root/connectivity.sh",
                      R"({"type":100,"variables":["apn.example","jean","s3cret"]})",
                      {{"/home/root/connectivity.sh.log", "-w --apn apn.example --login jean --password s3cret\n"},
                       {"/sbin/ifdown.log", "wwan0\n"},
                       {"/sbin/pidof.log", "modem\n"},
                       {"/sbin/kill.log", "-9 77\n"}},
                      ""},
        CommandeLente{"LinkDown", "/sbin/ifdown", R"({"type":300})",
                      {{"/sbin/ifdown.log", "wwan0\n"}, {"/sbin/pidof.log", "modem\n"}, {"/sbin/kill.log", "-9 77\n"}},
                      ""}),
    [](const testing::TestParamInfo<CommandeLente>& i) { return std::string(i.param.nom); });

// The first element of a list the soap caller gives as an array or, alone, as the element.
Json::Value premier(const Json::Value& v)
{
    return v.isArray() ? v[0] : v;
}

// On the second AC charge point: the sample's product model builds its DC charge point with OCPP
// off and its connectors hidden, so the central system can start a charge only on an AC one.
TEST_F(SiteE2E, ARemoteStartOnAcFollowsItsChargingProfileUntilTheRemoteStop)
{
    Site::Options options;
    options.ecran = true;
    ASSERT_NO_FATAL_FAILURE(demarrer(options));
    // The remote start on the mode-3 socket 22, accepted and completed on the screens by the user
    // at the station.
    ASSERT_EQ(site->appeler("RemoteStartTransaction", objet({{"connectorId", 2}, {"idTag", badge}}),
                            "DEMO-AC2")["result"]["status"].asString(),
              "Accepted");
    ASSERT_TRUE(site->attendrePanneau("REMOTE__IDSTART_EN_ID_POUR_SESSION"));
    ASSERT_TRUE(site->toucherJusqua(Site::deuxiemeReponse, "TEMPS_STATIONNEMENT__SELECTION"));
    ASSERT_TRUE(site->toucherJusqua(Site::trenteMinutes, "VE__ATTENTE_BRANCHEMENT"));
    site->cartes("plug 22");
    ASSERT_TRUE(site->attendreRequetes("StartTransaction", 1, "DEMO-AC2"));
    EXPECT_EQ(champ(site->requetes("StartTransaction", "DEMO-AC2")[0], "connectorId"), "2");
    ASSERT_TRUE(site->attendreCartes("ac: side 1 command 3"));
    ASSERT_TRUE(attendre([&] { return dernier("DEMO-AC2", 2) == "Charging"; }));
    // A transaction profile of 6 kW: the connector's maximum power follows, the composite
    // schedule gives it.
    const Json::Value planning = objet({{"chargingRateUnit", "W"},
                                        {"chargingSchedulePeriod", objet({{"startPeriod", 0}, {"limit", "6000.0"}})}});
    const Json::Value profil = objet({{"chargingProfileId", 9}, {"transactionId", 101}, {"stackLevel", 0},
                                      {"chargingProfilePurpose", "TxProfile"},
                                      {"chargingProfileKind", "Relative"}, {"chargingSchedule", planning}});
    EXPECT_EQ(site->appeler("SetChargingProfile", objet({{"connectorId", 2}, {"csChargingProfiles", profil}}),
                            "DEMO-AC2")["result"]["status"].asString(),
              "Accepted");
    EXPECT_TRUE(attendre([&] {
        static const std::regex limite("CON 22\\].*max power changed from .* to +6000 W");
        return std::regex_search(site->console(), limite);
    }));
    auto limiteComposite = [&] {
        const Json::Value composite = site->appeler("GetCompositeSchedule",
                                                    objet({{"connectorId", 2}, {"duration", 600}}), "DEMO-AC2")["result"];
        EXPECT_EQ(composite["status"].asString(), "Accepted");
        return premier(composite["chargingSchedule"]["chargingSchedulePeriod"])["limit"].asString();
    };
    EXPECT_EQ(limiteComposite(), "6000");
    // A limit of 0 A suspends the charge: the board at 0 A, the connector SuspendedEVSE, the
    // composite schedule 0. A limit of 16 A lets it charge again.
    auto limiterEnA = [&](const char* limite) {
        Json::Value p = profil;
        p["chargingSchedule"] = objet({{"chargingRateUnit", "A"},
                                       {"chargingSchedulePeriod", objet({{"startPeriod", 0}, {"limit", limite}})}});
        return site->appeler("SetChargingProfile", objet({{"connectorId", 2}, {"csChargingProfiles", p}}),
                             "DEMO-AC2")["result"]["status"].asString();
    };
    EXPECT_EQ(limiterEnA("0"), "Accepted");
    EXPECT_TRUE(site->attendreCartes("ac: side 1 max current 0 A"));
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC2", 2) == "SuspendedEVSE"; }));
    EXPECT_EQ(limiteComposite(), "0");
    const auto fois16A = [&] {
        static const std::regex seize("ac: side 1 max current 16 A");
        const std::string s = site->sortieCartes();
        return std::distance(std::sregex_iterator(s.begin(), s.end(), seize), std::sregex_iterator());
    };
    const auto avant = fois16A();
    EXPECT_EQ(limiterEnA("16.0"), "Accepted");
    EXPECT_TRUE(attendre([&] { return fois16A() > avant; }));
    EXPECT_TRUE(attendre([&] { return dernier("DEMO-AC2", 2) == "Charging"; }));
    EXPECT_EQ(site->appeler("RemoteStopTransaction", objet({{"transactionId", 101}}), "DEMO-AC2")["result"]["status"]
                  .asString(),
              "Accepted");
    ASSERT_TRUE(site->attendreCartes("ac: side 1 command 1 (stop)"));
    site->cartes("unplug 22");
    ASSERT_TRUE(site->attendreRequetes("StopTransaction", 1, "DEMO-AC2"));
    const Json::Value arret = site->requetes("StopTransaction", "DEMO-AC2")[0];
    EXPECT_EQ(champ(arret, "transactionId"), "101");
    EXPECT_EQ(champ(arret, "reason"), "Remote");
}

}  // namespace
