// The library as the caller: the host's requests reach a strict central system over one
// WebSocket per URL and identity, and each ends with its response or the right failure in time.
#include "transport_support.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

class Caller : public Transport {};

bool Called(const Json::Value& event, const std::string& method)
{
    return event["event"] == "call" && event["method"] == method;
}

TEST_F(Caller, AChargeReachesTheCentralSystemAndItsAnswersComeBack)
{
    CentralSystem cs;
    Start();
    struct Step {
        const char* type;
        const char* request;
        const char* member;  // a member of the decoded response
    };
    const Step steps[] = {
        {"BootNotification", R"({"chargePointVendor":"Tidewire","chargePointModel":"T1"})", "interval"},
        {"Heartbeat", "{}", "currentTime"},
        {"Authorize", R"({"idTag":"BADGE01"})", "idTagInfo"},
        {"StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Preparing"})", nullptr},
        {"StartTransaction",
         R"({"connectorId":1,"idTag":"BADGE01","meterStart":1200,"timestamp":1709625600})", "transactionId"},
        {"MeterValues",
         R"({"connectorId":1,"transactionId":1,"meterValue":[{"timestamp":1709625660,
             "sampledValue":[{"value":"1250.5","measurand":"Energy.Active.Import.Register","unit":"Wh"}]}]})",
         nullptr},
        {"StopTransaction", R"({"transactionId":1,"meterStop":4800,"timestamp":1709629200,"reason":"Local"})",
         nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.type);
        const auto outcome = Send(step.type, Payload(step.request), cs.url());
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(outcome->Wait());
        EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
        if (step.member) {
            EXPECT_TRUE(outcome->Response().isMember(step.member)) << outcome->Response();
        }
        const Json::Value call = cs.waitFor([&](const Json::Value& e) { return Called(e, step.type); });
        EXPECT_EQ(call["identity"], "CP1");
    }
    const auto calls = cs.eventsOf("call");
    ASSERT_EQ(calls.size(), std::size(steps));
    // Seconds become RFC 3339 times on the wire, and back again.
    EXPECT_EQ(calls[4]["params"]["timestamp"], "2024-03-05T08:00:00Z");
    EXPECT_EQ(calls[5]["params"]["meterValue"][0]["sampledValue"][0]["value"], "1250.5");
    EXPECT_EQ(cs.eventsOf("strictValidationFailure").size(), 0u);
    // One socket for the whole charge, on the identity's path, speaking OCPP 1.6.
    const auto connections = cs.eventsOf("connected");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["path"], "/ocpp/CP1");
    EXPECT_EQ(connections[0]["protocol"], "ocpp1.6");
}

TEST_F(Caller, ACallErrorIsAProtocolError)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"Authorize","mode":"error"})"));
    Start();
    const auto outcome = Send("Authorize", Payload(R"({"idTag":"BADGE01"})"), cs.url());
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_FALSE(outcome->Succeeded());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_PROTOCOL);
    EXPECT_GE(WaitLine("CallError returned by superviser (code: \"GenericError\", description: \"refused by the test\")"),
              0);
}

// A written request ends at its deadline, once, with -4, whatever the central system does after
// it: here it answers the ping at once and the request late.
TEST_F(Caller, AWithheldAnswerGivesNoResponseAtTheDeadlineAndTheLateAnswerIsDropped)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"Heartbeat","mode":"withhold"})"));
    Start();
    const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }));

    // 20 s after SendAction the deadline is not yet passed; a second later it is.
    Advance(20s);
    AfterAPass();
    EXPECT_FALSE(cs.waitEvent("ping", 0ms));
    EXPECT_FALSE(outcome->Ended());
    Advance(1s);
    ASSERT_TRUE(outcome->Wait());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    // The socket is checked: it answers, and stays.
    EXPECT_TRUE(cs.waitEvent("ping"));
    EXPECT_GE(WaitLine("Connection with superviser is up !"), 0);

    cs.command(Payload(R"({"cmd":"release"})"));
    EXPECT_GE(WaitLine("Response is received and no action exists"), 0);
    EXPECT_EQ(outcome->Calls(), 1);
}

// The deadline is kept in whole seconds of the station clock: a request ends at the first pass
// once the second of its SendAction plus 20 has passed, so more than 20 s and at most 21 s after
// SendAction, whatever fraction of a second it was sent at.
TEST_F(Caller, AnUnansweredRequestEndsMoreThan20AndAtMost21SecondsAfterSendAction)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"Heartbeat","mode":"withhold"})"));
    Start();
    struct Case {
        std::chrono::milliseconds sentAt;   // into its second
        std::chrono::milliseconds pending;  // the last moment, after SendAction, that it has not ended
    } const cases[] = {{0ms, 20999ms}, {1ms, 20998ms}, {500ms, 20499ms}, {999ms, 20000ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE("sent " + std::to_string(c.sentAt.count()) + " ms into its second");
        Advance(c.sentAt);
        const int line = Lines();
        const size_t from = cs.count();
        const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
        ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }, kWait, from));
        Advance(c.pending);
        AfterAPass();
        EXPECT_FALSE(outcome->Ended());
        Advance(1ms);
        ASSERT_TRUE(outcome->Wait());
        EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_NO_RESPONSE);
        // On to the next whole second, with the check of the socket over.
        EXPECT_GE(WaitLine("PONG received", kWait, WaitLine("schedule a ping transmission", kWait, line)), 0);
        Advance(1000ms - (c.sentAt + c.pending + 1ms) % 1000ms);
    }
}

TEST_F(Caller, RequestsQueuedBehindAnUnansweredOneEndAtTheirDeadlineUnwritten)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"Heartbeat","mode":"withhold"})"));
    Start();
    const auto first = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }));
    const auto second = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    const auto third = Send("Authorize", Payload(R"({"idTag":"BADGE01"})"), cs.url());

    // The central system answers the ping, not the request: all three are due at once.
    Advance(21s);
    ASSERT_TRUE(first->Wait() && second->Wait() && third->Wait());
    EXPECT_EQ(first->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    EXPECT_EQ(second->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_EQ(third->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_EQ(CountLines("Cannot send request to superviser in time"), 2);
    // Written after their deadline, they would have been processed for nothing.
    const auto after = Send("Authorize", Payload(R"({"idTag":"BADGE01"})"), cs.url());
    ASSERT_TRUE(after && after->Wait());
    EXPECT_TRUE(after->Succeeded()) << after->ErrorType();
    EXPECT_EQ(cs.eventsOf("call").size(), 2u);
}

// The answer comes with the check of the socket, after the deadline: the request has ended.
TEST_F(Caller, AnAnswerThatComesWithThePingIsLateAndDropped)
{
    CentralSystem cs({"--no-auto-pong"});
    cs.command(Payload(R"({"cmd":"answer","method":"Heartbeat","mode":"withhold"})"));
    cs.command(Payload(R"({"cmd":"releaseOnPing"})"));
    Start();
    const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }));
    Advance(21s);
    ASSERT_TRUE(outcome->Wait());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    EXPECT_GE(WaitLine("Response is received and no action exists"), 0);
    EXPECT_GE(WaitLine("PONG received"), 0);
    EXPECT_EQ(outcome->Calls(), 1);
}

TEST_F(Caller, ARequestWhoseSocketDropsEndsAtOnceAndTheNextGoesOverANewSocket)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"Heartbeat","mode":"withhold"})"));
    Start();
    const auto heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    const auto authorize = Send("Authorize", Payload(R"({"idTag":"BADGE01"})"), cs.url());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }));

    // The station clock stands still: no deadline passes. The answer cannot come on another socket.
    cs.command(Payload(R"({"cmd":"drop","identity":"CP1"})"));
    ASSERT_TRUE(heartbeat->Wait());
    EXPECT_EQ(heartbeat->ErrorType(), OCPP_ERROR_COMMUNICATION);
    ASSERT_TRUE(authorize->Wait());
    EXPECT_TRUE(authorize->Succeeded()) << authorize->ErrorType();
    EXPECT_EQ(cs.eventsOf("connected").size(), 2u);
}

TEST_F(Caller, AFrozenCentralSystemGivesACommunicationFailureAndTheSocketIsOpenedAgain)
{
    CentralSystem cs;
    Start();
    const auto boot = Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                           cs.url());
    ASSERT_TRUE(boot && boot->Wait() && boot->Succeeded());

    cs.freeze();
    const auto heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    // Written before the clock moves: a request still queued at its deadline is never written.
    ASSERT_GE(WaitLine("Request message sent !", kWait, WaitLine("\"Heartbeat\"")), 0);
    Advance(20s);
    AfterAPass();
    EXPECT_FALSE(heartbeat->Ended());
    // The request ends at its deadline; the socket is checked with a ping.
    Advance(1s);
    ASSERT_TRUE(heartbeat->Wait());
    EXPECT_EQ(heartbeat->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    ASSERT_GE(WaitLine("PING sent !"), 0);
    // No pong within 20 s: the socket is closed.
    Advance(20s);
    AfterAPass();
    EXPECT_EQ(CountLines("schedule socket disconnection (status set to TO_CLOSE)"), 0);
    Advance(1s);
    EXPECT_GE(WaitLine("schedule socket disconnection (status set to TO_CLOSE)"), 0);
    EXPECT_GE(WaitLine("Connection destroyed (status set to NEW)"), 0);
    EXPECT_EQ(heartbeat->Calls(), 1);

    // Reopened on the back-off, the socket serves the next request once the peer runs again.
    EXPECT_GE(WaitLine("Create socket...", kWait, WaitLine("Connection destroyed")), 0);
    const size_t frozen = cs.count();
    cs.resume();
    ASSERT_TRUE(cs.waitEvent("connected", kWait, frozen));
    const auto again = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    ASSERT_TRUE(again && again->Wait());
    EXPECT_TRUE(again->Succeeded()) << again->ErrorType();
    EXPECT_EQ(cs.eventsOf("connected").size(), 2u);
}

TEST_F(Caller, ASocketThatTakesNothingMoreIsDroppedAndEveryRequestStillEndsInTime)
{
    CentralSystem cs;
    Start();
    const auto boot = Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                           cs.url());
    ASSERT_TRUE(boot && boot->Wait() && boot->Succeeded());

    // Frozen, the central system reads nothing: the kernel's buffers fill and the rest of this
    // request waits in the library's own buffer.
    cs.freeze();
    Json::Value transfer;
    transfer["vendorId"] = "Tidewire";
    transfer["data"] = std::string(16 * 1024 * 1024, 'x');
    const auto big = Send("DataTransfer", transfer, cs.url());
    const auto heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    // Encoding, logging and writing 16 MiB takes seconds on a busy machine under the sanitizers:
    // only a hang reaches these bounds.
    ASSERT_GE(WaitLine("Request message sent !", 3 * kWait, WaitLine("\"DataTransfer\"", 3 * kWait)), 0);
    // The request behind it ends at its own deadline, unwritten.
    Advance(21s);
    ASSERT_TRUE(heartbeat->Wait());
    EXPECT_EQ(heartbeat->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_GE(WaitLine("Cannot send request to superviser in time"), 0);
    // The written one too, at its deadline, and the check of the socket cannot go.
    ASSERT_TRUE(big->Wait());
    EXPECT_EQ(big->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    ASSERT_GE(WaitLine("Schedule a ping transmission for superviser again"), 0);
    Advance(21s);
    EXPECT_GE(WaitLine("Connection destroyed (status set to NEW)", kWait, WaitLine("TO_CLOSE")), 0);
    EXPECT_EQ(big->Calls(), 1);
    EXPECT_EQ(heartbeat->Calls(), 1);
}

TEST_F(Caller, CredentialsInTheUrlAreSentAsBasicAuthenticationAndNeverLogged)
{
    // The identity is the user (OCPP 1.6-J security profile 1). A password may hold ":" and "@";
    // a "/" is written %2F.
    const std::string password = "Zq:7@x?y/w";
    CentralSystem cs({"--password", password});
    Start();
    struct Case {
        std::string credentials;
        bool accepted;
    } const cases[] = {
        {"CP1:Zq:7@x?y%2Fw", true},
        {"CP1:Zq:7@x?y%2Fv", false},
        {"CP1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credentials);
        const std::string url = "ws://" + c.credentials + "@127.0.0.1:" + std::to_string(cs.port()) + "/ocpp";
        const size_t from = cs.count();
        const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), url);
        ASSERT_TRUE(outcome);
        if (c.accepted) {
            ASSERT_TRUE(outcome->Wait());
            EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
        } else {
            ASSERT_TRUE(cs.waitEvent("refused", kWait, from));
            Advance(21s);
            ASSERT_TRUE(outcome->Wait());
            EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
        }
    }
    EXPECT_EQ(cs.eventsOf("connected").size(), 1u);
    EXPECT_GE(WaitLine("ws://CP1:***@127.0.0.1:"), 0);
    for (const char* secret : {"Zq:7", "x?y", "y%2F"})
        EXPECT_EQ(CountLines(secret), 0) << secret;
}

// A loopback port that nothing listens on.
int ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST_F(Caller, AnUnreachableCentralSystemIsTriedOnTheBackOffAndTheRequestFailsAfter20Seconds)
{
    Start();
    const std::string url = "ws://127.0.0.1:" + std::to_string(ClosedPort()) + "/ocpp";
    const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), url);
    ASSERT_TRUE(outcome);

    // After a failure at second T the next attempt is due once T + delay has passed: each of the
    // first ten failures waits 1 s, the next ones 2 s. Seconds are whole: an attempt is made at
    // T + delay + 1.
    ASSERT_GE(WaitLine("Connection destroyed (status set to NEW)"), 0);
    int attempts = 1;
    int elapsed = 0;
    while (attempts < 12) {
        const int delay = attempts <= 10 ? 1 : 2;
        // Not yet at T + delay.
        Advance(std::chrono::seconds(delay));
        elapsed += delay;
        AfterAPass();
        EXPECT_EQ(CountLines("Create socket..."), attempts) << "after " << elapsed << " s";
        Advance(1s);
        elapsed += 1;
        const int before = CountLines("Connection destroyed (status set to NEW)");
        const auto end = std::chrono::steady_clock::now() + kWait;
        while (CountLines("Connection destroyed (status set to NEW)") == before &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ++attempts;
        EXPECT_EQ(CountLines("Create socket..."), attempts) << "after " << elapsed << " s";
        if (elapsed <= 20) {
            EXPECT_FALSE(outcome->Ended()) << "after " << elapsed << " s";
        }
    }
    // The deadline passed on the way: the request ended with a communication failure.
    ASSERT_TRUE(outcome->Wait());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_EQ(CountLines("Problem occurred when establishing WS connection (status set to ERROR)"), attempts);
}

TEST_F(Caller, TwoRequestsOfOneIdentityGoInTurnOverOneSocketAndAnotherIdentityGetsItsOwn)
{
    CentralSystem cs;
    cs.command(Payload(R"({"cmd":"answer","method":"BootNotification","mode":"withhold"})"));
    Start();
    const auto boot = Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                           cs.url());
    const auto heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    ASSERT_TRUE(cs.waitFor([](const Json::Value& e) { return Called(e, "BootNotification"); }));
    EXPECT_FALSE(cs.waitFor([](const Json::Value& e) { return Called(e, "Heartbeat"); }, 500ms));

    const auto other = Send("Heartbeat", Json::Value(Json::objectValue), cs.url(), "CP2");
    ASSERT_TRUE(other && other->Wait());
    EXPECT_TRUE(other->Succeeded());
    EXPECT_FALSE(heartbeat->Ended());

    cs.command(Payload(R"({"cmd":"release"})"));
    ASSERT_TRUE(boot->Wait() && heartbeat->Wait());
    EXPECT_TRUE(boot->Succeeded());
    EXPECT_TRUE(heartbeat->Succeeded());
    const auto connections = cs.eventsOf("connected");
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0]["identity"], "CP1");
    EXPECT_EQ(connections[1]["identity"], "CP2");
}

}  // namespace
