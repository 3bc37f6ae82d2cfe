// The check of the central system's record: a sound exchange passes, and each recorded exchange
// with one fault (a missing field, a value outside OCPP's enumeration, a timestamp that is not
// RFC 3339, a meter value with an exponent, a transaction message out of order, a transaction
// never stopped, a meterStop below a delivered meter value or a stop dated before one, a message
// sent again under a new MessageID, a body the central system refused) gives that fault. The
// central system's notes on how it met a request (answered from the record of its MessageID,
// met by a behaviour, refused) say which requests took a transaction id. The transactions counted
// as received are those started and then stopped.

#include "verificateur_ocpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

Json::Value requete(const std::string& action, const std::string& champs, const std::string& id,
                    const std::string& identite = "CP-1")
{
    Json::Value r;
    r["action"] = action;
    r["identity"] = identite;
    std::string element = action;
    element[0] = static_cast<char>(std::tolower(element[0]));
    r["envelope"] =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:c=\"urn://Ocpp/Cs/2015/10/\">"
        "<s:Header><c:chargeBoxIdentity>" + identite + "</c:chargeBoxIdentity><a:MessageID>" + id +
        "</a:MessageID></s:Header><s:Body><c:" + element + "Request>" + champs + "</c:" + element +
        "Request></s:Body></s:Envelope>";
    return r;
}

const std::string T = "2026-01-02T03:04:05Z";

// The record with one more field, as the central system notes how it met the request.
Json::Value avec(Json::Value r, const char* champ, const Json::Value& valeur)
{
    r[champ] = valeur;
    return r;
}

Json::Value depart(const std::string& id, const std::string& connecteur = "2")
{
    return requete("StartTransaction", "<c:connectorId>" + connecteur +
                                           "</c:connectorId><c:idTag>B1</c:idTag><c:timestamp>" + T +
                                           "</c:timestamp><c:meterStart>0</c:meterStart>", id);
}
Json::Value mesure(const std::string& transaction, const std::string& valeur, const std::string& id,
                   const std::string& horodatage = T)
{
    return requete("MeterValues", "<c:connectorId>2</c:connectorId><c:transactionId>" + transaction +
                                      "</c:transactionId><c:meterValue><c:timestamp>" + horodatage +
                                      "</c:timestamp><c:sampledValue><c:value>" + valeur +
                                      "</c:value></c:sampledValue></c:meterValue>", id);
}
Json::Value arret(const std::string& transaction, const std::string& raison, const std::string& id)
{
    return requete("StopTransaction", "<c:transactionId>" + transaction + "</c:transactionId><c:timestamp>" + T +
                                          "</c:timestamp><c:meterStop>1500</c:meterStop><c:reason>" +
                                          raison + "</c:reason>", id);
}
Json::Value statut(const std::string& status, const std::string& horodatage, const std::string& id)
{
    return requete("StatusNotification", "<c:connectorId>1</c:connectorId><c:status>" + status +
                                             "</c:status><c:errorCode>NoError</c:errorCode><c:timestamp>" +
                                             horodatage + "</c:timestamp>", id);
}

TEST(VerificateurOcpp, ASoundExchangePasses)
{
    const std::vector<Json::Value> echange = {
        requete("BootNotification", "<c:chargePointVendor>V</c:chargePointVendor><c:chargePointModel>M</c:chargePointModel>", "u1"),
        statut("Available", "2026-01-02T03:04:05.123+01:00", "u2"),
        depart("u3"),
        mesure("101", "12.5", "u4"),
        mesure("101", "40", "u5"),
        arret("101", "PowerLoss", "u6"),
        // The same message again under the same MessageID: a resend.
        arret("101", "PowerLoss", "u6"),
        requete("Heartbeat", "", "u7"),
        // A StartTransaction whose answer (102) was lost, processed again and answered 103: its
        // transaction is stopped under the id the charge point kept.
        depart("u8", "1"),
        depart("u8", "1"),
        arret("103", "Local", "u9"),
        // Reset before it was read, then processed (104), its answer lost, then answered from
        // the record of its MessageID: one id.
        avec(depart("u10", "3"), "behaviour", "reset"),
        avec(depart("u10", "3"), "behaviour", "lost"),
        avec(depart("u10", "3"), "replay", true),
        arret("104", "Local", "u11"),
    };
    EXPECT_THAT(verifierEchange(echange, {101, 102, 103, 104}), IsEmpty());
    // Each transaction once, under its first id, whatever id its stop carried.
    EXPECT_THAT(transactionsArretees(echange, {101, 102, 103, 104}),
                ElementsAre("CP-1/101", "CP-1/102", "CP-1/104"));
}

// What reached the central system at both ends: nothing from an empty record, nor from a
// transaction whose stop never came or that was never started, and one stop a transaction.
TEST(VerificateurOcpp, OnlyTransactionsStartedThenStoppedAreCounted)
{
    EXPECT_THAT(transactionsArretees({}, {101, 102}), IsEmpty());
    EXPECT_THAT(transactionsArretees({depart("u1"), mesure("101", "10", "u2")}, {101, 102}), IsEmpty());
    EXPECT_THAT(transactionsArretees({arret("101", "PowerLoss", "u1")}, {101, 102}), IsEmpty());
    EXPECT_THAT(transactionsArretees({depart("u1"), arret("101", "Local", "u2"),
                                      arret("101", "PowerLoss", "u3")},
                                     {101, 102}),
                ElementsAre("CP-1/101"));
}

TEST(VerificateurOcpp, EachFaultOfARecordIsReported)
{
    struct Cas {
        const char* nom;
        std::vector<Json::Value> echange;
        const char* faute;
    };
    const std::vector<Cas> cas = {
        {"missing field", {requete("BootNotification", "<c:chargePointVendor>V</c:chargePointVendor>", "u1")},
         "no chargePointModel"},
        {"no MessageID", {requete("Heartbeat", "", "")}, "no MessageID"},
        {"status outside the enumeration", {statut("Busy", T, "u1")}, "status \"Busy\""},
        {"reason outside the enumeration", {depart("u1"), arret("101", "Unplugged", "u2")},
         "reason \"Unplugged\""},
        {"timestamp without its zone", {statut("Available", "2026-01-02T03:04:05", "u1")},
         "is not RFC 3339"},
        {"timestamp with a blank", {statut("Available", "2026-01-02 03:04:05Z", "u1")},
         "is not RFC 3339"},
        {"meter value with an exponent",
         {depart("u1"), mesure("101", "1.5e+03", "u2"), arret("101", "Local", "u3")},
         "not in fixed notation"},
        {"meter values before their start",
         {mesure("101", "10", "u1"), depart("u2"), arret("101", "Local", "u3")},
         "transaction 101 was never started"},
        {"stop of another transaction",
         {depart("u1"), arret("999", "Local", "u2"), arret("101", "Local", "u3")},
         "transaction 999 was never started"},
        {"a start never stopped", {depart("u1"), mesure("101", "10", "u2")},
         "transaction CP-1/101 was never stopped"},
        {"meterStop below a meter value delivered",
         {depart("u1"), mesure("101", "1500.25", "u2"), arret("101", "PowerLoss", "u3")},
         "transaction 101 meterStop 1500 below its meter value 1500.25"},
        {"stop dated before its meter values (another zone, the same instant a second later)",
         {depart("u1"), mesure("101", "10", "u2", "2026-01-02T04:04:06+01:00"),
          arret("101", "PowerLoss", "u3")},
         "transaction 101 stopped at 2026-01-02T03:04:05Z, before its meter values"},
        {"meter values after the stop", {depart("u1"), arret("101", "Local", "u2"), mesure("101", "10", "u3")},
         "transaction 101 already stopped"},
        {"start sent again under a new MessageID",
         {depart("u1"), depart("u2"), arret("101", "Local", "u3")},
         "received twice"},
        {"body refused by the schema check",
         {avec(statut("Available", T, "u1"), "refused", "element 'status': not expected")},
         "refused by the central system: element 'status'"},
        {"stop of a start answered only from its record",
         {depart("u1"), avec(depart("u1"), "replay", true), arret("102", "Local", "u2"),
          arret("101", "Local", "u3")},
         "transaction 102 was never started"},
        {"both answers of one start stopped",
         {depart("u1"), depart("u1"), arret("102", "Local", "u2"), arret("101", "Local", "u3")},
         "transaction 101 already stopped"},
        {"not a request of the central system", {requete("RemoteStartTransaction", "", "u1")},
         "not a request"},
    };
    for (const Cas& c : cas)
        EXPECT_THAT(verifierEchange(c.echange, {101, 102}), ElementsAre(HasSubstr(c.faute))) << c.nom;
}

}  // namespace
