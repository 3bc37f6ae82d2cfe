// The OCPP client's rules that need no central system: a request's attempt and retry
// arithmetic, the kinds, the log prefix, boolean texts, the own URL, the BootNotification wait
// ladder, the SIM numbers read from a stand-in tool, and the clock rule.

#include "ocpp/adresses_locales.h"
#include "ocpp/client_soap_ocpp.h"
#include "ocpp/file_messages_ocpp.h"
#include "ocpp/gestion_ocpp.h"
#include "ocpp/requetes_ocpp.h"
#include "ocpp_essai.h"

#include <limits>
#include <map>

namespace {

// A request whose exchange ends as the test says.
class MessageScripte : public MessageOCPP {
public:
    MessageScripte(uint32_t tentativesMax, uint32_t interval, EtatMessage issue)
        : MessageOCPP(1, "BORNE-A", "http://cs", tentativesMax, interval, nullptr, nullptr,
                      nullptr, nullptr, "Essai"),
          issue(issue)
    {
    }
    std::string get_type() const override { return "Essai"; }
    EtatMessage issue;
    int envois = 0;

protected:
    // Stands in for the exchange: it counts each send and sets `etat` to the scripted outcome, so
    // what `traiter` does afterwards depends only on `issue`.
    void envoyer() override
    {
        ++envois;
        etat = issue;
    }
};

}  // namespace

TEST(MessageOCPPArithmetique, AgeingStopsAtTheIntervalAndRestartsNearTheEndOfTheRange)
{
    struct Cas {
        uint32_t interval, ecoule, age, attendu;
    };
    // Aging adds time only while the elapsed count is below the interval: 10 + 5 gives 15 past 12,
    // and 15 stays 15. In the last case, max − 3 plus 5 would wrap around the range, and the count
    // starts again at 0.
    const Cas cas[] = {
        {12, 10, 5, 15},  // passes the interval once
        {12, 15, 5, 15},  // then stays
        {0, 0, 5, 0},     // no interval: nothing to count
        {30, 0, 30, 30},
        {100, std::numeric_limits<uint32_t>::max() - 3, 5, 0},  // near the end of the range
    };
    for (const Cas& c : cas) {
        MessageScripte m(0, c.interval, echec);
        m.vieillir(c.ecoule);
        // The first `vieillir` starts from 0, which is below every nonzero interval, so it must
        // store `ecoule` exactly; the second call is the one under test.
        ASSERT_EQ(m.get_intervalEcoule(), c.ecoule);
        m.vieillir(c.age);
        EXPECT_EQ(m.get_intervalEcoule(), c.attendu) << c.interval << " " << c.ecoule << " " << c.age;
    }
}

TEST(MessageOCPPArithmetique, AttemptsAreCountedByOutcome)
{
    struct Cas {
        uint32_t max;
        EtatMessage issue;
        uint32_t tentativeApres;
        bool termine;
        EtatMessage etatApres;
    };
    // A failure moves the attempt number from 1 to 2. With a maximum of 1 the request is then
    // finished; a maximum of 0 means no limit. An immediate failure leaves the number at 1 but
    // still ends as `echec`. Success keeps it at 1.
    const Cas cas[] = {
        {1, echec, 2, true, echec},              // one attempt: given up after it
        {0, echec, 2, false, echec},             // no limit: never given up
        {2, echec_immediat, 1, false, echec},    // not counted
        {1, termine, 1, true, termine},
    };
    for (const Cas& c : cas) {
        MessageScripte m(c.max, 0, c.issue);
        m.traiter();
        EXPECT_EQ(m.envois, 1);
        EXPECT_EQ(m.get_numeroTentative(), c.tentativeApres) << c.issue;
        EXPECT_EQ(m.est_termine(), c.termine) << c.issue;
        EXPECT_EQ(m.get_etat(), c.etatApres) << c.issue;
    }
    // A request waiting for its interval is not sent.
    MessageScripte attente(0, 10, echec);
    attente.traiter();
    attente.raz_etat();
    attente.vieillir(9);
    attente.traiter();
    EXPECT_EQ(attente.envois, 1);
    attente.vieillir(1);
    attente.traiter();
    EXPECT_EQ(attente.envois, 2);
}

TEST(MessageOCPPArithmetique, UuidIsAFreshThirtySixCharacterText)
{
    MessageScripte a(0, 0, termine), b(0, 0, termine);
    // Two requests built alike must still get different uuids; the action is "/" followed by the
    // type.
    EXPECT_EQ(a.get_uuid().size(), 36u);
    EXPECT_NE(a.get_uuid(), b.get_uuid());
    EXPECT_EQ(a.get_action(), "/Essai");
}

class RequetesOCPP : public OcppEssai {};

TEST_F(RequetesOCPP, KindsCarryTheirPriorityAttemptsAndAction)
{
    MessageOCPP_BootNotification boot("BORNE-A", "u", nullptr, nullptr, InfosBoot{});
    MessageOCPP_Authorize autorisation("BORNE-A", "u", nullptr, nullptr, "TAG", false, nullptr,
                                       nullptr);
    MessageOCPP_Heartbeat heartbeat("BORNE-A", "u", nullptr, nullptr, false);
    struct Cas {
        const MessageOCPP* m;
        int priorite;
        uint32_t max;
        const char* type;
    };
    // BootNotification has priority 0 and a maximum of 0, so by the rule above it retries without
    // limit. Authorize and Heartbeat get one attempt each. None of the three kinds waits an
    // interval.
    for (const Cas& c : {Cas{&boot, 0, 0, "BootNotification"}, Cas{&autorisation, 1, 1, "Authorize"},
                         Cas{&heartbeat, 2, 1, "Heartbeat"}}) {
        EXPECT_EQ(c.m->get_priorite(), c.priorite) << c.type;
        EXPECT_EQ(c.m->get_nombreTentativesMax(), c.max) << c.type;
        EXPECT_EQ(c.m->get_interval(), 0u) << c.type;
        EXPECT_EQ(c.m->get_type(), c.type);
        EXPECT_EQ(c.m->get_action(), std::string("/") + c.type);
    }
    EXPECT_EQ(autorisation.texte_requete(), "(TAG)");
    // An Authorize with an empty tag is built but reports an incomplete request.
    EXPECT_FALSE(MessageOCPP_Authorize("BORNE-A", "u", nullptr, nullptr, "", false, nullptr, nullptr)
                     .get_requete_complete());
}

TEST_F(RequetesOCPP, BootNotificationDescriptionDefaults)
{
    // Each of the three one-character texts is replaced: the vendor and model by fixed defaults,
    // the serial number by empty. "MID" is kept as given.
    InfosBoot infos;
    infos.chargePointVendor = "a";
    infos.chargePointModel = "a";
    infos.chargePointSerialNumber = "a";
    infos.meterType = "MID";
    MessageOCPP_BootNotification boot("BORNE-A", "u", nullptr, nullptr, infos);
    EXPECT_EQ(boot.get_requete().chargePointVendor, "KORVALEN");
    EXPECT_EQ(boot.get_requete().chargePointModel, "UNDEFINED");
    EXPECT_EQ(boot.get_requete().chargePointSerialNumber, "");
    EXPECT_EQ(boot.get_requete().meterType, "MID");
}

TEST_F(RequetesOCPP, ChargePointPrefix)
{
    // An empty or unknown identity gives a blank bracket as wide as "[PDC 1]", so log lines stay
    // aligned.
    EXPECT_EQ(prefixe_PDC(""), "[     ]");
    EXPECT_EQ(prefixe_PDC("INCONNUE"), "[     ]");
    EXPECT_EQ(prefixe_PDC("BORNE-A"), "[PDC 1]");
    EXPECT_EQ(prefixe_PDC("BORNE-B"), "[PDC 2]");
}

TEST(TexteVersBooleen, ExactWordsOnly)
{
    for (const char* vrai : {"1", "true", "TRUE", "True", "y", "Y", "yes", "YES", "Yes"}) {
        bool r = false;
        EXPECT_TRUE(GestionOCPP::texte_vers_booleen(vrai, r)) << vrai;
        EXPECT_TRUE(r) << vrai;
    }
    for (const char* faux : {"0", "false", "FALSE", "False", "n", "N", "no", "NO", "No"}) {
        bool r = true;
        EXPECT_TRUE(GestionOCPP::texte_vers_booleen(faux, r)) << faux;
        EXPECT_FALSE(r) << faux;
    }
    // Mixed case other than the listed forms, surrounding spaces, empty text and other words are
    // refused. On refusal, `r` keeps its previous value.
    for (const char* autre : {"tRUE", " true", "true ", "", "2", "oui"}) {
        bool r = true;
        EXPECT_FALSE(GestionOCPP::texte_vers_booleen(autre, r)) << autre;
        EXPECT_TRUE(r) << autre;
    }
}

TEST_F(RequetesOCPP, OwnUrlTakesTheFirstAddressOfTheFirstInterfaceThatHasOne)
{
    using Adresses = std::map<std::string, std::vector<std::string>>;
    struct Cas {
        Adresses adresses;
        std::string attendu;
    };
    const Cas cas[] = {
        {{{"wwan0", {"10.1.1.1"}}, {"eth0", {"192.168.1.2"}}, {"lo", {"127.0.0.1"}}},
         "http://10.1.1.1:8080"},
        {{{"eth0", {"192.168.1.2", "192.168.1.3"}}, {"lo", {"127.0.0.1"}}}, "http://192.168.1.2:8080"},
        {{{"lo", {"127.0.0.1"}}}, "http://127.0.0.1:8080"},
        {{}, ""},  // no address anywhere: no From at all, never a bare "http://"
    };
    GestionOCPP ocpp(nullptr, &infos);
    for (const Cas& c : cas) {
        installer_source_adresses([&](const std::string& interface) {
            auto it = c.adresses.find(interface);
            return it == c.adresses.end() ? std::vector<std::string>{} : it->second;
        });
        EXPECT_EQ(ocpp.get_url_locale(), c.attendu);
    }
    // The empty source is put back so that later tests do not see this test's addresses.
    installer_source_adresses({});
    // Only the eth0 case has a second address, so the note about unused addresses must appear
    // exactly once across all four lookups.
    EXPECT_EQ(compter(console.lire(), "autres adresses non retenues: 192.168.1.3"), 1);
}

TEST(SchemaHttps, OnlyTheSchemeCounts)
{
    // Only the scheme is compared, without regard to case; "https" appearing in the path or the
    // host does not count.
    EXPECT_TRUE(schema_https("https://cs.example/ocpp"));
    EXPECT_TRUE(schema_https("HTTPS://cs.example/ocpp"));
    EXPECT_FALSE(schema_https("http://cs.example/https"));
    EXPECT_FALSE(schema_https("http://https.example/"));
}

TEST(AttenteBoot, LadderAfterAnswersAndTransportErrors)
{
    // Answered without interval, starting from 0.
    uint32_t attente = 0;
    std::vector<uint32_t> suite;
    for (int i = 0; i < 10; ++i) {
        attente = attente_boot(attente, 0, true);
        suite.push_back(attente);
    }
    // Starting from 0, each answer without an interval climbs one rung: 10, 60, 300 and so on up
    // to 28800, where it stays.
    EXPECT_EQ(suite, (std::vector<uint32_t>{10, 60, 300, 600, 900, 1800, 2700, 3600, 28800, 28800}));
    // A previous wait of 30 is not a rung on the ladder, and the result falls back to the first
    // rung, 10.
    EXPECT_EQ(attente_boot(30, 0, true), 10u);
    EXPECT_EQ(attente_boot(0, 120, true), 120u);   // the answer's interval wins
    // A transport error drops a wait of 600 back to 30 unless the last answer gave an interval,
    // which then applies, as with 90.
    EXPECT_EQ(attente_boot(600, 0, false), 30u);   // transport error
    EXPECT_EQ(attente_boot(10, 90, false), 90u);   // transport error after a Pending with 90
}

TEST(HorlogeARegler, SixtySecondsEitherWay)
{
    const time_t t = 1750000000;
    struct Cas {
        time_t station;
        bool regler;
    };
    // The bound is not symmetric: a station clock 60 s ahead is set, while one 60 s behind is not;
    // 61 s behind is.
    for (const Cas& c : {Cas{t + 60, true}, Cas{t + 59, false}, Cas{t - 30, false},
                         Cas{t - 60, false}, Cas{t - 61, true}, Cas{t + 30, false}})
        EXPECT_EQ(horloge_a_regler(c.station, t), c.regler) << c.station - t;
}

TEST_F(RequetesOCPP, SimNumbersFromTheTool)
{
    // What the tool prints to --iccid; pause: seconds it hangs first (past the 2 s limit).
    struct Cas {
        std::string reponse;
        unsigned pause;
        std::optional<std::string> attendu;
        const char* ligne;
    };
    // Every 'F' is dropped from the ICCID, including one in the middle ("89F33" gives "8933").
    // All-'F' output yields an empty but acquired number. An error line, whitespace only, or a
    // tool that hangs past the limit yields nothing.
    const Cas cas[] = {
        {"8933010000000000001F\n", 0, "8933010000000000001", "ICCID acquis: 8933010000000000001"},
        {"89F33\n", 0, "8933", "ICCID acquis: 8933"},
        {"FFFF\n", 0, "", "ICCID acquis: "},
        {"ERR: no sim\n", 0, std::nullopt, "l'outil a retourné ERR: no sim"},
        {"\n\t", 0, std::nullopt, "retour de l'outil vide"},
        {"8933\n", 5, std::nullopt, "outil manquant ou non fonctionnel"},
    };
    installerStandIn(racine, "/home/root/simquery");
    racine.ecrire("/home/root/simquery.sortie--imsi", "208011234567890\n");
    for (const Cas& c : cas) {
        racine.ecrire("/home/root/simquery.sortie--iccid", c.reponse);
        // The pause file is removed before each case so that only the hanging case waits.
        std::filesystem::remove(racine.chemin("/home/root/simquery.pause"));
        if (c.pause != 0)
            racine.ecrire("/home/root/simquery.pause", std::to_string(c.pause));
        // Console output is read from this offset on, so each case checks only its own log line.
        const size_t debut = console.lire().size();
        MessageOCPP_BootNotification boot("BORNE-A", "u", nullptr, nullptr, InfosBoot{});
        // A tool that answers at once is given all the time a loaded machine may need to start
        // it; the hanging one meets the station's own limit.
        boot.acquerir_iccid_imsi(c.pause == 0 ? std::chrono::seconds(60)
                                              : MessageOCPP_BootNotification::DELAI_OUTIL_SIM);
        EXPECT_EQ(boot.get_iccid(), c.attendu) << c.reponse;
        // The shared information stores an empty text when no ICCID was read.
        EXPECT_EQ(infos.get_iccid(), c.attendu.value_or("")) << c.reponse;
        if (c.pause == 0) {
            EXPECT_EQ(boot.get_imsi(), std::optional<std::string>("208011234567890"));
            EXPECT_EQ(infos.get_imsi(), "208011234567890");
        }
        EXPECT_NE(console.lire(debut).find(c.ligne), std::string::npos) << c.reponse;
    }
    // No tool at all.
    std::filesystem::remove(racine.chemin("/home/root/simquery"));
    MessageOCPP_BootNotification boot("BORNE-A", "u", nullptr, nullptr, InfosBoot{});
    boot.acquerir_iccid_imsi();
    EXPECT_FALSE(boot.get_imsi());
    EXPECT_EQ(infos.get_imsi(), "");
    EXPECT_NE(console.lire().find("IMSI:  acquisition impossible, outil manquant"), std::string::npos);
}
