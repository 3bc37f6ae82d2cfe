// The central system's requests over SOAP: a client of the npm soap package, built from the
// published charge point service description, calling the manager's server.
#include "soap_support.h"

namespace {

// A handler that records the request and answers with the response set for its action.
struct Handlers {
    static int Answer(void* user, OcppAction* action)
    {
        auto* self = static_cast<Handlers*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests[action->GetType()] = action->GetJsonRequestParameters();
        self->identities[action->GetType()] = action->GetChargeBoxId();
        action->GetJsonResponseParameters() = self->responses[action->GetType()];
        return 1;
    }
    // Who may call is the host's: this one refuses every caller.
    static int Refuse(void*, OcppAction* action)
    {
        action->SetErrorType(OCPP_ERROR_SECURITY);
        return -1;
    }
    Json::Value Request(const std::string& type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests[type];
    }
    std::string Identity(const std::string& type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return identities[type];
    }

    std::mutex mutex;
    std::map<std::string, Json::Value> responses;
    std::map<std::string, Json::Value> requests;
    std::map<std::string, std::string> identities;
};

class SoapServer : public SoapTransport {
protected:
    void StartWith(const std::vector<std::string>& actions, e_OcppProtocol protocol = OCPP16_SOAP)
    {
        std::map<std::string, OcppManager::t_InCallbackParameters> handlers;
        for (const std::string& action : actions)
            handlers[action] = {Handlers::Answer, &handlers_};
        StartSoap(protocol, handlers);
    }
    Handlers handlers_;
};

TEST_F(SoapServer, TheHandlersAnswersReachTheCaller)
{
    handlers_.responses["Reset"] = Payload(R"({"status":"Accepted"})");
    handlers_.responses["ChangeConfiguration"] = Payload(R"({"status":"RebootRequired"})");
    handlers_.responses["GetConfiguration"] =
        Payload(R"({"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"300"}],"unknownKey":["X"]})");
    handlers_.responses["SendLocalList"] = Payload(R"({"status":"Accepted"})");
    handlers_.responses["SetChargingProfile"] = Payload(R"({"status":"Accepted"})");
    handlers_.responses["RemoteStartTransaction"] = Payload(R"({"status":"Rejected"})");
    StartWith({"Reset", "ChangeConfiguration", "GetConfiguration", "SendLocalList", "SetChargingProfile",
               "RemoteStartTransaction"});
    const std::vector<Json::Value> answers = Call(R"([
        ["Reset", {"type": "Soft"}],
        ["ChangeConfiguration", {"key": "HeartbeatInterval", "value": "60"}],
        ["GetConfiguration", {"key": ["HeartbeatInterval", "X"]}],
        ["SendLocalList", {"listVersion": 3, "localAuthorizationList": [{"idTag": "A", "idTagInfo": {"status": "Accepted"}}],
                           "updateType": "Full"}],
        ["SetChargingProfile", {"connectorId": 1, "csChargingProfiles": {"chargingProfileId": 4, "stackLevel": 0,
            "chargingProfilePurpose": "TxDefaultProfile", "chargingProfileKind": "Absolute",
            "chargingSchedule": {"chargingRateUnit": "A",
                "chargingSchedulePeriod": [{"startPeriod": 0, "limit": 16.5}], "minChargingRate": 6.0}}}],
        ["RemoteStartTransaction", {"idTag": "TAG1", "connectorId": 2}]])");
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0]["result"]["status"].asString(), "Accepted");
    EXPECT_EQ(answers[0]["answerAction"].asString(), "/ResetResponse");
    EXPECT_FALSE(answers[0]["relatesTo"].asString().empty());
    EXPECT_EQ(answers[1]["result"]["status"].asString(), "RebootRequired");
    EXPECT_EQ(answers[2]["result"]["unknownKey"][0].asString(), "X");
    EXPECT_EQ(answers[2]["result"]["configurationKey"][0]["value"].asString(), "300");
    EXPECT_EQ(answers[3]["result"]["status"].asString(), "Accepted");
    EXPECT_EQ(answers[4]["result"]["status"].asString(), "Accepted");
    EXPECT_EQ(answers[5]["result"]["status"].asString(), "Rejected");

    const std::string port = std::to_string(dynamic_cast<OcppSoapManager*>(OcppManager::m_pOcppManager)->GetListenPort());
    EXPECT_GE(WaitLine("<wsa5:From><wsa5:Address>http://127.0.0.1:" + port + "</wsa5:Address>"), 0)
        << "From names the connection's local address and the listening port";
    EXPECT_EQ(handlers_.Request("Reset")["type"].asString(), "Soft");
    EXPECT_EQ(handlers_.Identity("Reset"), "CP1");
    EXPECT_EQ(handlers_.Request("GetConfiguration")["key"].size(), 2u);
    EXPECT_EQ(handlers_.Request("SendLocalList")["updateType"].asString(), "Full")
        << "a member after the list is read";
    const Json::Value schedule = handlers_.Request("SetChargingProfile")["csChargingProfiles"]["chargingSchedule"];
    EXPECT_DOUBLE_EQ(schedule["chargingSchedulePeriod"][0]["limit"].asDouble(), 16.5);
    EXPECT_DOUBLE_EQ(schedule["minChargingRate"].asDouble(), 6.0) << "read after the periods";
    EXPECT_EQ(handlers_.Request("RemoteStartTransaction")["connectorId"].asInt(), 2);
}

TEST_F(SoapServer, RequestsThatCannotBeServedGetTheirFault)
{
    StartSoap(OCPP16_SOAP, {{"Reset", {Handlers::Refuse, nullptr}}});
    const std::vector<Json::Value> answers = Call(R"([
        ["UnlockConnector", {"connectorId": 1}],
        ["Reset", {"type": "Soft"}],
        ["Reset", {"type": "Warm"}]])");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["fault"]["subcode"].asString(), "NotSupported");
    EXPECT_EQ(answers[0]["fault"]["code"].asString(), "SOAP-ENV:Receiver");
    EXPECT_EQ(answers[1]["fault"]["subcode"].asString(), "SecurityError");
    EXPECT_EQ(answers[1]["fault"]["code"].asString(), "SOAP-ENV:Sender");
    EXPECT_EQ(answers[2]["fault"]["subcode"].asString(), "ProtocolError") << "a body that does not decode";
}

}  // namespace
