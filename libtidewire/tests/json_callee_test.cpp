// The library as the callee: the central system's requests reach the host's handlers and get
// their response, or the error answer the handler's outcome calls for; and OCPP 2.0.1 both ways.
#include "transport_support.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

// A handler of the host: records each request, answers `response`, and can fail or hold.
class Served {
public:
    // The handler's outcome comes from these three values: `response` is what it answers, `result`
    // is what Run returns to the library, and `chosen` is set as the action's error type unless it
    // is OCPP_ERROR_NONE. For example, Served(Payload("{}"), -1, OCPP_ERROR_SECURITY) makes the
    // central system receive "error SecurityError".
    Served(Json::Value response, int result = 0, e_ErrorType chosen = OCPP_ERROR_NONE)
        : response_(std::move(response)), result_(result), chosen_(chosen)
    {
    }

    // The worker's last use of it is seen before it goes (the answer's arrival is no proof to a
    // race detector: it crossed another process).
    ~Served() { std::lock_guard<std::mutex> lock(mutex_); }

    // The manager calls this with the `user` pointer that Handler pairs with Serve, so each Served
    // must outlive every call the manager makes into it.
    static int Serve(void* user, OcppAction* action) { return static_cast<Served*>(user)->Run(*action); }
    OcppManager::t_InCallbackParameters Handler() { return {Serve, this}; }

    // Holds the next request in the handler until Release.
    void Hold()
    {
        // Only the requests that reach Run after this are held; a call already past the wait in
        // Run is not affected.
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns false if no request entered Run within CentralSystem::kWait. Nothing clears
        // held_, so once one request has arrived, every later WaitHeld returns true at once.
        return changed_.wait_for(lock, CentralSystem::kWait, [this] { return held_; });
    }
    void Release()
    {
        // Clearing hold_ under the mutex before notifying lets the wait predicate in Run see the
        // change.
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    std::vector<Json::Value> Requests()
    {
        // Returns a copy taken under the lock, because the worker may append while the test reads.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Runs on the library's worker thread, which holds the lock except while it waits.
    int Run(OcppAction& action)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The request is recorded before any hold, so Requests shows it even while the handler is
        // held.
        requests_.push_back(action.GetJsonRequestParameters());
        held_ = true;
        changed_.notify_all();
        // When Hold was never called, the predicate is already true and the handler answers at
        // once.
        changed_.wait(lock, [this] { return !hold_; });
        // The response is filled only after release, so a held call has nothing to send until
        // Release.
        action.GetJsonResponseParameters() = response_;
        if (chosen_ != OCPP_ERROR_NONE)
            action.SetErrorType(chosen_);
        return result_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Json::Value response_;
    int result_;
    e_ErrorType chosen_;
    // hold_ is the test's order to hold; held_ is the handler's report that a request arrived.
    bool hold_ = false;
    bool held_ = false;
    std::vector<Json::Value> requests_;
};

// The test fixture for the central system calling the library; Connect must run before Call.
class Callee : public Transport {
protected:
    // The manager started with `handlers`, connected for CP1 by a first request.
    void Connect(CentralSystem& cs, const std::map<std::string, OcppManager::t_InCallbackParameters>& handlers,
                 e_OcppProtocol protocol = OCPP16_JSON,
                 const char* boot = R"({"chargePointVendor":"Tidewire","chargePointModel":"T1"})")
    {
        // The manager opens CP1's socket only when a first request is sent, so the central system
        // cannot call CP1 before this boot succeeds.
        Start(protocol, handlers);
        const auto booted = Send("BootNotification", Payload(boot), cs.url());
        ASSERT_TRUE(booted && booted->Wait());
        ASSERT_TRUE(booted->Succeeded()) << booted->ErrorType();
    }

    // The central system calls CP1; its result, or its error code prefixed by "error ".
    // `unchecked`: the call is not checked by the central system itself first.
    static std::string Call(CentralSystem& cs, const std::string& method, const std::string& params,
                            bool unchecked = false)
    {
        // The counter is shared by every Call in the process, giving tags "t1", "t2", and so on.
        // The answer is matched by its tag, so an event left over from an earlier call is never
        // taken.
        static int tags = 0;
        const std::string tag = "t" + std::to_string(++tags);
        Json::Value command;
        command["cmd"] = "call";
        command["identity"] = "CP1";
        command["method"] = method;
        command["params"] = Payload(params);
        command["tag"] = tag;
        if (unchecked)
            command["unchecked"] = true;
        cs.command(command);
        const Json::Value answer = cs.waitFor([&](const Json::Value& e) { return e["tag"] == tag; });
        if (answer["event"] == "result") {
            // The writer has no indentation and writes members sorted by name, so results compare
            // as exact strings. For example, the handler's {"status":…,"data":…} comes back as
            // {"data":…,"status":…}.
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "";
            return Json::writeString(writer, answer["result"]);
        }
        // An answer that is not a result is taken as an error; its code string is what the cases
        // compare.
        return "error " + answer["code"].asString();
    }
};

TEST_F(Callee, TheCentralSystemsRequestsReachTheHandlersAndTheirResponsesGoBack)
{
    CentralSystem cs;
    Served reset(Payload(R"({"status":"Accepted"})"));
    Served change(Payload(R"({"status":"RebootRequired"})"));
    Served get(Payload(R"({"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"300"}],
                            "unknownKey":["Nothing"]})"));
    Served remoteStart(Payload(R"({"status":"Accepted"})"));
    Connect(cs, {{"Reset", reset.Handler()},
                 {"ChangeConfiguration", change.Handler()},
                 {"GetConfiguration", get.Handler()},
                 {"RemoteStartTransaction", remoteStart.Handler()}});

    EXPECT_EQ(Call(cs, "Reset", R"({"type":"Soft"})"), R"({"status":"Accepted"})");
    EXPECT_EQ(Call(cs, "ChangeConfiguration", R"({"key":"HeartbeatInterval","value":"600"})"),
              R"({"status":"RebootRequired"})");
    EXPECT_EQ(Call(cs, "GetConfiguration", R"({"key":["HeartbeatInterval","Nothing"]})"),
              R"({"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"300"}],)"
              R"("unknownKey":["Nothing"]})");
    EXPECT_EQ(Call(cs, "RemoteStartTransaction", R"({"connectorId":1,"idTag":"BADGE01","chargingProfile":{
                   "chargingProfileId":7,"stackLevel":0,"chargingProfilePurpose":"TxProfile",
                   "chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"A",
                   "chargingSchedulePeriod":[{"startPeriod":0,"limit":16.5}]}}})"),
              R"({"status":"Accepted"})");

    // The size is asserted before indexing [0], because indexing would otherwise read a null
    // value.
    ASSERT_EQ(reset.Requests().size(), 1u);
    EXPECT_EQ(reset.Requests()[0]["type"], "Soft");
    EXPECT_EQ(change.Requests()[0]["value"], "600");
    EXPECT_EQ(get.Requests()[0]["key"][1], "Nothing");
    ASSERT_EQ(remoteStart.Requests().size(), 1u);
    const Json::Value profile = remoteStart.Requests()[0]["chargingProfile"];
    EXPECT_EQ(profile["chargingSchedule"]["chargingSchedulePeriod"][0]["limit"].asDouble(), 16.5);
    EXPECT_EQ(profile["chargingProfileId"].asInt(), 7);
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
}

TEST_F(Callee, AHandlersOutcomeChoosesTheErrorAnswer)
{
    CentralSystem cs;
    Served security(Payload("{}"), -1, OCPP_ERROR_SECURITY);
    Served failing(Payload("{}"), -1);
    Served unencodable(Payload(R"({"status":"Perhaps"})"));  // no such status
    Connect(cs, {{"ClearCache", security.Handler()},
                 {"TriggerMessage", failing.Handler()},
                 {"Reset", unencodable.Handler()}});

    // Each case covers one outcome. UnlockConnector has no handler. ClearCache's handler returns
    // -1 with a chosen error type, and TriggerMessage's returns -1 without one. Reset's status
    // cannot be encoded. ResetEverything is an action the library does not know, and the last
    // Reset carries an invalid type.
    struct Case {
        const char* method;
        const char* params;
        const char* answer;
        bool unchecked;  // an action or a payload the central system's own check would stop
    } const cases[] = {
        {"UnlockConnector", R"({"connectorId":1})", "error NotSupported", false},
        {"ClearCache", "{}", "error SecurityError", false},
        {"TriggerMessage", R"({"requestedMessage":"Heartbeat"})", "error InternalError", false},
        {"Reset", R"({"type":"Hard"})", "error InternalError", false},
        {"ResetEverything", R"({"type":"Hard"})", "error NotImplemented", true},
        {"Reset", R"({"type":"Bogus"})", "error ProtocolError", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(Call(cs, c.method, c.params, c.unchecked), c.answer);
    }
    // Each handler was reached exactly once, so its error came from the handler's outcome and not
    // from an earlier check.
    EXPECT_EQ(security.Requests().size(), 1u);
    EXPECT_EQ(failing.Requests().size(), 1u);
    EXPECT_GE(WaitLine("No callback is defined for superviser request UnlockConnector"), 0);
    EXPECT_GE(WaitLine("Cannot encode charger response"), 0);
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
}

TEST_F(Callee, ACallBeingServedIsAnsweredBeforeTheRequestThatCameMeanwhile)
{
    CentralSystem cs;
    Served get(Payload(R"({"configurationKey":[]})"));
    Connect(cs, {{"GetConfiguration", get.Handler()}});

    // Hold must come before the call is sent, or the handler could answer before the test holds
    // it.
    get.Hold();
    Json::Value call = Payload(R"({"cmd":"call","identity":"CP1","method":"GetConfiguration","params":{},"tag":"g"})");
    cs.command(call);
    // Once this returns, the worker is inside Run and cannot take the heartbeat yet.
    ASSERT_TRUE(get.WaitHeld());
    // The worker is inside the handler: this SendAction waits for it, then the request queues.
    std::shared_ptr<Outcome> heartbeat;
    std::thread host([&] { heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url()); });
    // The pause gives the host thread time to be blocked in Send before the release.
    std::this_thread::sleep_for(200ms);
    get.Release();
    host.join();
    ASSERT_TRUE(heartbeat && heartbeat->Wait());
    EXPECT_TRUE(heartbeat->Succeeded());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return e["tag"] == "g"; }));
    // The peer reports what it received on its own output, which can trail its answer.
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) {
        // The peer logs this event after its answer, so waiting for the tag alone could leave the
        // heartbeat unrecorded.
        return e["event"] == "message" && e["text"].asString().find("\"Heartbeat\"") != std::string::npos;
    }));

    // What the central system received after the boot: the answer, then the request.
    std::vector<std::string> received;
    // Only the first two characters are kept, the OCPP-J message type: 2 is a call and 3 is a call
    // result. The three entries are the boot, the GetConfiguration answer and the heartbeat.
    for (const Json::Value& e : cs.eventsOf("message"))
        received.push_back(e["text"].asString().substr(0, 2));
    EXPECT_EQ(received, (std::vector<std::string>{"[2", "[3", "[2"}));
}

TEST_F(Callee, OcppTwoSpeaksItsOwnSubProtocolBothWays)
{
    CentralSystem cs;
    Served reset(Payload(R"({"status":"Scheduled"})"));
    Connect(cs, {{"Reset", reset.Handler()}}, OCPP20_JSON,
            R"({"reason":"PowerUp","chargingStation":{"model":"T1","vendorName":"Tidewire"}})");
    // Only one connection is expected: the boot opened it, and the Reset call went over the same
    // socket.
    const auto connections = cs.eventsOf("connected");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["protocol"], "ocpp2.0.1");
    const auto boot = cs.eventsOf("call");
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0]["params"]["chargingStation"]["vendorName"], "Tidewire");

    EXPECT_EQ(Call(cs, "Reset", R"({"type":"OnIdle","evseId":1})"), R"({"status":"Scheduled"})");
    ASSERT_EQ(reset.Requests().size(), 1u);
    // evseId reaches the handler as the number 1, not as a string.
    EXPECT_EQ(reset.Requests()[0]["evseId"], 1);
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
}

TEST_F(Callee, OcppTwoDataTransferCarriesAnyJsonValueBothWays)
{
    // The schema gives `data` no type: any JSON value passes, as it is, in requests and answers.
    CentralSystem cs;
    // This answer rule is set before Connect, so every DataTransfer from the station gets this
    // result.
    cs.command(Payload(R"({"cmd":"answer","method":"DataTransfer","mode":"result",
                           "result":{"status":"Accepted","data":{"from":"cs","n":[1,2]}}})"));
    Served transfer(Payload(R"({"status":"Accepted","data":["from","cp",3]})"));
    Connect(cs, {{"DataTransfer", transfer.Handler()}}, OCPP20_JSON,
            R"({"reason":"PowerUp","chargingStation":{"model":"T1","vendorName":"Tidewire"}})");
    // The values cover an object, an array, a string, a number, a boolean and null.
    const char* const values[] = {R"({"meter":[1,2.5,"x"],"ok":true})", R"([1,{"a":null}])", R"("text")", "42", "false",
                                  "null"};
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const Json::Value value = Payload(text);
        Json::Value request = Payload(R"({"vendorId":"Tidewire"})");
        request["data"] = value;
        // Marking the count means waitFor skips the call events of earlier iterations, which would
        // otherwise match first.
        const size_t from = cs.count();
        const auto sent = Send("DataTransfer", request, cs.url());
        ASSERT_TRUE(sent && sent->Wait());
        ASSERT_TRUE(sent->Succeeded()) << sent->ErrorType();
        EXPECT_EQ(sent->Response()["data"], Payload(R"({"from":"cs","n":[1,2]})"));
        const Json::Value call = cs.waitFor([](const Json::Value& e) { return e["event"] == "call"; }, kWait, from);
        EXPECT_EQ(call["params"]["data"], value);

        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        // The expected text has its members in sorted order because of the compact writer in Call.
        EXPECT_EQ(Call(cs, "DataTransfer", R"({"vendorId":"CS","data":)" + Json::writeString(writer, value) + "}"),
                  R"({"data":["from","cp",3],"status":"Accepted"})");
        // back() is this iteration's request, since every iteration adds one.
        ASSERT_FALSE(transfer.Requests().empty());
        EXPECT_EQ(transfer.Requests().back()["data"], value);
    }
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
}

}  // namespace
