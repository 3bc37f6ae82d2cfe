// The lanes' presence tracker: the parking state read from the AC board's vehicle-detection
// channel (every second, "park_sensor_v1") or from the parking sensors over Modbus (every 10 s,
// "parking"), with their DataTransfer texts, and the tracker stopping for good without sensor
// or with a bad channel.

#include "Esclaves/esclave.h"
#include "journal_qt.h"
#include "suivi_essai.h"
#include "sauvegarde_essai.h"

#include <ctime>

namespace {

// 2024-01-31T12:00:00Z
constexpr long DEBUT = 1706702400;

// Fixture for the presence tracker: the manual wall clock starts at DEBUT, the AC board is the
// only listed slave, and the sensors built here live in capteurs so each lane can point at them
// until a case clears them.
class SuiviPresenceVEEssai : public SuiviEssai {
protected:
    void SetUp() override
    {
        SuiviEssai::SetUp();
        // A wall time fixed at DEBUT makes the expected timestamps fixed: sensor texts subtract
        // the sensor's seconds from it, e.g. DEBUT - 12, and AC board messages carry it in UTC.
        horloge.setWall(std::chrono::system_clock::time_point{} + std::chrono::seconds(DEBUT));
        // With the AC board removed from this list, the lane takes no channel reading;
        // WithoutAcBoardTheStateIsUnknownAndNothingIsSent clears it to show that nothing is sent.
        listeEsclaves = {ac.get()};
    }

    // A vehicle-presence sensor at that Modbus address, linked to the lane.
    EsclaveCEP& lierCapteur(VoieDeCharge& voie, int adresseModbus)
    {
        // Names come from the current count (cep0, cep1, ...) and the lane id is passed as text;
        // here addresses 1 and 2 act as AC board channels read from group address - 1, 11 and 12
        // as parking sensors, and 0 and 5 as bad channels.
        capteurs.push_back(std::make_unique<EsclaveCEP>("cep" + std::to_string(capteurs.size()),
                                                        100, 0, adresseModbus, "Voie",
                                                        std::to_string(voie.get_id()), nullptr,
                                                        nullptr));
        // The lane keeps a raw pointer to the sensor, so the loops below clear voies before
        // capteurs.
        voie.lierCapteur(capteurs.back().get());
        return *capteurs.back();
    }
    // What the sensor reports: a vehicle or none, and the seconds since its last change.
    static void capter(EsclaveCEP& capteur, bool vehicule, int secondes)
    {
        // In group 0, register 0 holds the presence flag (1 vehicle, 0 none) and register 1 the
        // seconds since the last change, which the tracker subtracts from the wall time.
        capteur.C().ecrire(0, 0, vehicule ? 1 : 0);
        capteur.C().ecrire(0, 1, secondes);
    }
    // The data texts of the saved DataTransfer requests, in the order they were sent.
    std::vector<std::string> donnees() const
    {
        std::vector<std::string> d;
        for (const RequeteSauvee& r : requetes("DataTransfer"))
            d.push_back(r.donnees);
        return d;
    }
    // The manual wall time in whole seconds since the epoch, used to build a step's expected
    // timestamp after the clock has moved.
    long secondesMur() const
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                     horloge.wall().time_since_epoch())
                                     .count());
    }

    JournalQt journal;
    std::vector<std::unique_ptr<EsclaveCEP>> capteurs;
};

// The expected JSON for an AC board state: connectorIds stays 0 and the timestamp is the UTC wall
// time with a Z suffix.
std::string messageCarteAC(int etat, const std::string& horodatage)
{
    return "{\"connectorIds\":0,\"name\":\"Vehicle\",\"state\":" + std::to_string(etat) +
           ",\"timestamp\":\"" + horodatage + "\"}";
}

// Each case uses a fresh lane 11; in each step the clock moves first, then register 31 of group
// canal - 1 takes the reading, and only the DataTransfer requests added by that single update are
// checked.
TEST_F(SuiviPresenceVEEssai, TheAcBoardChannelIsReportedOnEachChangeOfAKnownState)
{
    struct Pas {
        int avance;   // ms before the step
        int lecture;  // register 31 of the channel's group
        int envoye;   // the state sent, or -1
        bool premiere;  // with "(first value acquired)"
    };
    struct Cas {
        const char* nom;
        int canal;
        std::vector<Pas> pas;
    };
    // Only 0 and 1 are known states; 255 or 7 make the state unknown and send nothing, and the
    // next known reading is sent again as a first value. In the last case 500 + 400 ms is under a
    // second, so the change to 1 waits for the step that reaches 1000 ms.
    const std::vector<Cas> cas = {
        {"unknown, free, occupied", 1,
         {{0, 255, -1, false}, {1000, 0, 0, true}, {1000, 1, 1, false}, {1000, 1, -1, false}}},
        {"an unknown reading forgets the last state", 2,
         {{0, 1, 1, true}, {1000, 255, -1, false}, {1000, 1, 1, true}}},
        {"any other reading is unknown", 1,
         {{0, 0, 0, true}, {1000, 0, -1, false}, {1000, 7, -1, false}, {1000, 0, 0, true}}},
        {"checked once a second", 1,
         {{0, 0, 0, true}, {500, 1, -1, false}, {400, 1, -1, false}, {100, 1, 1, false}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        VoieDeCharge& voie = creerVoie(11);
        lierCapteur(voie, c.canal);
        for (size_t i = 0; i < c.pas.size(); ++i) {
            const Pas& p = c.pas[i];
            avancer(p.avance);
            ac->C().ecrire(c.canal - 1, 31, p.lecture);
            // Emptying the journal before each update makes compter see only that update's lines.
            journal.vider();
            const size_t avant = requetes("DataTransfer").size();
            voie.actualiser_presenceVE();
            const auto r = requetes("DataTransfer");
            if (p.envoye < 0) {
                EXPECT_EQ(r.size(), avant) << "step " << i;
                continue;
            }
            ASSERT_EQ(r.size(), avant + 1) << "step " << i;
            // %FT%TZ on the UTC broken-down time gives the form messageCarteAC expects, e.g.
            // 2024-01-31T12:00:01Z one second after DEBUT.
            char horodatage[32];
            const std::time_t t = secondesMur();
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(horodatage, sizeof horodatage, "%FT%TZ", &tm);
            EXPECT_EQ(r.back().donnees, messageCarteAC(p.envoye, horodatage)) << "step " << i;
            // The log line shows the raw reading; the first-value suffix is expected only where
            // premiere is set.
            const std::string ligne = "[   ][ PRESVE] Voie 11 -> Vehicle detection : state " +
                                      std::to_string(p.lecture);
            EXPECT_EQ(journal.compter(ligne + " (first value acquired)"), p.premiere ? 1 : 0)
                << "step " << i;
            EXPECT_EQ(journal.compter(ligne), 1) << "step " << i;
        }
        // Lanes go before sensors so no lane points at a destroyed sensor, and the next case
        // starts again at lane 11.
        voies.clear();
        capteurs.clear();
    }
}

// Channel 2 reads group 1. Vendor and identity come from the fixture's station information, and
// the request id must appear in the saved text.
TEST_F(SuiviPresenceVEEssai, ADataTransferCarriesTheChargePointVendorIdentityAndTwoAttempts)
{
    VoieDeCharge& voie = creerVoie(12);
    lierCapteur(voie, 2);
    ac->C().ecrire(1, 31, 1);
    voie.actualiser_presenceVE();
    const auto r = requetes("DataTransfer");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].donnees, messageCarteAC(1, "2024-01-31T12:00:00Z"));
    EXPECT_EQ(r[0].messageId, "park_sensor_v1");
    EXPECT_EQ(r[0].vendeur, "Vendeur");
    EXPECT_EQ(r[0].identite, "BORNE-A");
    EXPECT_EQ(r[0].nombreTentativesMax, 2);
    EXPECT_NE(texteSauve().find(r[0].idMessage), std::string::npos);
}

TEST_F(SuiviPresenceVEEssai, WithoutAcBoardTheStateIsUnknownAndNothingIsSent)
{
    // The board still exists and register 31 is set, but with no slave listed, three updates one
    // second apart send nothing.
    listeEsclaves.clear();
    VoieDeCharge& voie = creerVoie(11);
    lierCapteur(voie, 1);
    ac->C().ecrire(0, 31, 1);
    for (int i = 0; i < 3; ++i) {
        voie.actualiser_presenceVE();
        avancer(1000);
    }
    EXPECT_TRUE(requetes("DataTransfer").empty());
}

// Two sensors on lane 12 both report no vehicle; the sent text takes b's 12 s rather than a's 30
// s, and the current and change timestamps are both logged.
TEST_F(SuiviPresenceVEEssai, TheParkingSensorsAreReportedWithTheTimeOfTheChange)
{
    VoieDeCharge& voie = creerVoie(12);
    EsclaveCEP& a = lierCapteur(voie, 11);
    EsclaveCEP& b = lierCapteur(voie, 12);
    capter(a, false, 30);
    capter(b, false, 12);
    voie.actualiser_presenceVE();
    EXPECT_EQ(donnees(), std::vector<std::string>{"voie:12:place_libre:" +
                                                  std::to_string(DEBUT - 12)});
    EXPECT_EQ(journal.compter("[   ][ PRESVE] " + std::to_string(DEBUT) + " (current timestamp)"), 1);
    EXPECT_EQ(journal.compter("[   ][ PRESVE] " + std::to_string(DEBUT - 12) +
                              " (last state change detection)"),
              1);

    // A vehicle arrives; the sensors are checked again only 10 s after the last check.
    capter(b, true, 3);
    // 9900 ms after the first check is too soon, so nothing new is sent; 100 ms later the 10 s are
    // reached and the change goes out as DEBUT + 10 - 3, the wall time minus b's 3 s.
    avancer(9900);
    voie.actualiser_presenceVE();
    EXPECT_EQ(donnees().size(), 1u);
    avancer(100);
    voie.actualiser_presenceVE();
    const auto d = donnees();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1], "voie:12:place_occupee:" + std::to_string(DEBUT + 10 - 3));
    // Sensor texts use messageId parking instead of park_sensor_v1, still with two attempts.
    EXPECT_EQ(requetes("DataTransfer")[1].messageId, "parking");
    EXPECT_EQ(requetes("DataTransfer")[1].nombreTentativesMax, 2);

    // The same state later: nothing more.
    avancer(10000);
    // The state is still occupied, so the next 10 s check sends nothing.
    voie.actualiser_presenceVE();
    EXPECT_EQ(donnees().size(), 2u);
}

TEST_F(SuiviPresenceVEEssai, SensorsThatNeverAnsweredReportNothing)
{
    VoieDeCharge& voie = creerVoie(12);
    EsclaveCEP& a = lierCapteur(voie, 11);
    EsclaveCEP& b = lierCapteur(voie, 12);
    // With communication state 0, nothing is sent across three 10 s checks, even though a vehicle
    // is written.
    a.set_etatCommunication(0);
    b.set_etatCommunication(0);
    capter(a, true, 5);
    for (int i = 0; i < 3; ++i) {
        voie.actualiser_presenceVE();
        avancer(10000);
    }
    EXPECT_TRUE(requetes("DataTransfer").empty());
}

// With no sensor, or with sensor address 5 or 0 as the channel, the lane logs one end line and
// sends nothing, even while readings alternate and after a channel-1 sensor is linked.
TEST_F(SuiviPresenceVEEssai, WithoutSensorOrWithABadChannelTheTrackerStopsForGood)
{
    struct Cas {
        std::vector<int> adresses;  // Modbus addresses of the linked sensors
        std::string ligne;
    };
    const std::vector<Cas> cas = {
        {{}, "[   ][ PRESVE] Voie 11 - no sensor linked, end"},
        {{5}, "[ X ][ PRESVE] Voie 11 - bad value for sensor channel on AC card, end"},
        {{0}, "[ X ][ PRESVE] Voie 11 - bad value for sensor channel on AC card, end"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.ligne + " " + std::to_string(c.adresses.size()));
        VoieDeCharge& voie = creerVoie(11);
        for (int adresse : c.adresses)
            lierCapteur(voie, adresse);
        ac->C().ecrire(0, 31, 1);
        // Capture restarts in each case, so sortie() holds only this case's output and the end
        // line must appear exactly once over four updates.
        reprendreCapture();
        for (int i = 0; i < 3; ++i) {
            voie.actualiser_presenceVE();
            ac->C().ecrire(0, 31, i % 2);
            avancer(10000);
        }
        // Once stopped, a sensor linked later changes nothing either.
        lierCapteur(voie, 1);
        voie.actualiser_presenceVE();
        EXPECT_EQ(compter(sortie(), c.ligne), 1);
        EXPECT_TRUE(requetes("DataTransfer").empty());
        voies.clear();
        capteurs.clear();
    }
}

// A single AC board reading on channel 1 saves exactly one DataTransfer request.
TEST_F(SuiviPresenceVEEssai, TheDataTransferAnswerIsOnlyLogged)
{
    VoieDeCharge& voie = creerVoie(11);
    lierCapteur(voie, 1);
    ac->C().ecrire(0, 31, 0);
    voie.actualiser_presenceVE();
    ASSERT_EQ(requetes("DataTransfer").size(), 1u);
    reprendreCapture();
    // Played without data: the answer is logged and the request leaves the saved file.
    EXPECT_TRUE(jouerReponse(*ocpp, requetes("DataTransfer")[0].idMessage, 0));
    const std::string s = sortie();
    EXPECT_NE(s.find("[DataTransfer] -> data manquant"), std::string::npos);
    EXPECT_TRUE(requetes("DataTransfer").empty());
}

}  // namespace
