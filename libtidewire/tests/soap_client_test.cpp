// The charge point's requests over SOAP against a central system of the npm soap package.
#include "soap_support.h"
#include "test_authority.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <thread>

namespace {

using SoapClient = SoapTransport;

TEST_F(SoapClient, AChargesRequestsAreAnsweredInOrder)
{
    auto central = Central();
    StartSoap();
    const std::string url = "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp";
    const std::vector<std::pair<std::string, std::string>> requests{
        {"BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})"},
        {"Heartbeat", "{}"},
        {"Authorize", R"({"idTag":"TAG1"})"},
        {"StartTransaction", R"({"connectorId":1,"idTag":"TAG1","meterStart":0,"timestamp":1709625600})"},
        {"MeterValues", R"({"connectorId":1,"transactionId":7,"meterValue":[{"timestamp":1709625660,)"
                        R"("sampledValue":[{"value":"120","measurand":"Energy.Active.Import.Register","unit":"Wh"}]}]})"},
        {"StopTransaction", R"({"transactionId":7,"meterStop":120,"timestamp":1709625720,"idTag":"TAG1"})"},
    };
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const auto& [type, payload] : requests)
        outcomes.push_back(Send(type, Payload(payload), url));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        ASSERT_TRUE(outcomes[i]) << requests[i].first;
        ASSERT_TRUE(outcomes[i]->Wait()) << requests[i].first;
        EXPECT_TRUE(outcomes[i]->Succeeded()) << requests[i].first << " " << outcomes[i]->ErrorType();
    }
    EXPECT_EQ(outcomes[0]->Response()["status"].asString(), "Accepted");
    EXPECT_EQ(outcomes[0]->Response()["interval"].asInt(), 300);
    EXPECT_EQ(outcomes[2]->Response()["idTagInfo"]["status"].asString(), "Accepted");
    EXPECT_EQ(outcomes[3]->Response()["transactionId"].asInt(), 7);
    // The peer prints each request before it answers, but its lines are read on a thread of their
    // own: the last answer can arrive before the last line is read.
    ASSERT_FALSE(central->waitFor([](const Json::Value& e) { return e["action"] == "StopTransaction"; }).isNull());
    const std::vector<Json::Value> seen = central->eventsOf("request");
    ASSERT_EQ(seen.size(), requests.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i]["action"].asString(), requests[i].first) << "sent one at a time, in order";
        EXPECT_EQ(seen[i]["identity"].asString(), "CP1");
    }
    EXPECT_NE(Json::writeString(Json::StreamWriterBuilder(), seen[4]["args"]).find("Energy.Active.Import.Register"),
              std::string::npos);
}

TEST_F(SoapClient, AFaultEndsTheRequestWithItsCode)
{
    Script(R"({"Heartbeat":"fault"})");
    auto central = Central();
    StartSoap();
    auto outcome = Send("Heartbeat", Json::objectValue, "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp");
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_FALSE(outcome->Succeeded());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_SOAP_FAULT);
    EXPECT_GE(WaitLine("Fault returned by superviser (code: \"InternalError\", reason: \"scripted fault\")"), 0);
}

// Answers in chunks, whatever their size, are read whole; one whose body passes 1 MiB is refused
// as a communication failure.
TEST_F(SoapClient, AnswersInChunksAreReadAndOnePastTheBoundIsRefused)
{
    {
        auto central = Central("1.6", {"--chunk", "7"});
        StartSoap();
        auto outcome = Send("Heartbeat", Json::objectValue, "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp");
        ASSERT_TRUE(outcome && outcome->Wait());
        EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
        EXPECT_FALSE(outcome->Response()["currentTime"].asString().empty()) << outcome->Response();
    }
    Script(R"({"DataTransfer":{"data":")" + std::string(1024 * 1024, 'x') + R"("}})");
    auto central = Central("1.6", {"--chunk", "65536"});
    auto outcome = Send("DataTransfer", Payload(R"({"vendorId":"V"})"),
                        "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp");
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_FALSE(outcome->Succeeded());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
    EXPECT_GE(WaitLine("Response above 1048576 bytes, refused"), 0);
}

TEST_F(SoapClient, AnUnreachableCentralSystemIsACommunicationFailure)
{
    int port = 0;
    {
        auto central = Central();
        port = central->port();
    }
    StartSoap();
    auto outcome = Send("Heartbeat", Json::objectValue, "http://127.0.0.1:" + std::to_string(port) + "/ocpp");
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
}

TEST_F(SoapClient, AStalledExchangeEndsAfterTwentySecondsAndTheNextGoes)
{
    Script(R"({"Heartbeat":"stall"})");
    auto central = Central();
    StartSoap();
    const std::string url = "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp";
    auto stalled = Send("Heartbeat", Json::objectValue, url);
    auto next = Send("Authorize", Payload(R"({"idTag":"T"})"), url);
    ASSERT_FALSE(central->waitFor([](const Json::Value& e) { return e["event"] == "request"; }).isNull());
    Advance(std::chrono::seconds(20));
    AfterAPass();
    EXPECT_FALSE(stalled->Ended()) << "20 s are not past yet";
    EXPECT_TRUE(central->eventsOf("request").size() == 1) << "the next request waits its turn";
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(stalled->Wait());
    EXPECT_EQ(stalled->ErrorType(), OCPP_ERROR_COMMUNICATION);
    ASSERT_TRUE(next->Wait());
    EXPECT_TRUE(next->Succeeded());
}

TEST_F(SoapClient, CloseDrainsTheQueuedRequests)
{
    auto central = Central();
    OcppSoapManager* manager = StartSoap();
    const std::string url = "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp";
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 3; ++i)
        outcomes.push_back(Send("Heartbeat", Json::objectValue, url));
    manager->Close();
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome->Ended());
        EXPECT_TRUE(outcome->Succeeded());
    }
    EXPECT_EQ(Send("Heartbeat", Json::objectValue, url), nullptr) << "refused once closed";
}

TEST_F(SoapClient, HostThreadsAndTheCentralSystemsCallsShareTheWorker)
{
    auto central = Central();
    OcppManager::t_InCallbackParameters reset{[](void*, OcppAction* action) {
                                                  action->GetJsonResponseParameters()["status"] = "Accepted";
                                                  return 1;
                                              },
                                              nullptr};
    StartSoap(OCPP16_SOAP, {{"Reset", reset}});
    const std::string url = "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp";
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    std::vector<std::shared_ptr<Outcome>> outcomes(kThreads * kEach);
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                outcomes[static_cast<size_t>(t * kEach + i)] =
                    Send("Authorize", Payload(R"({"idTag":"T)" + std::to_string(t * kEach + i) + R"("})"), url);
        });
    }
    const std::vector<Json::Value> answers = Call(R"([["Reset", {"type": "Soft"}], ["Reset", {"type": "Hard"}],
                                                      ["Reset", {"type": "Soft"}]])");
    for (std::thread& host : hosts)
        host.join();
    ASSERT_EQ(answers.size(), 3u);
    for (const Json::Value& answer : answers)
        EXPECT_EQ(answer["result"]["status"].asString(), "Accepted");
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome && outcome->Wait());
        EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
    }
    // The peer's lines are read on a thread of their own: the last may come after its answer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (central->eventsOf("request").size() < outcomes.size() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(central->eventsOf("request").size(), outcomes.size());
}

TEST_F(SoapClient, Protocol15SpeaksTheCentralSystemOfThe15Description)
{
    auto central = Central("1.5");
    StartSoap(OCPP15_SOAP);
    auto outcome = Send("Authorize", Payload(R"({"idTag":"TAG15"})"),
                        "http://127.0.0.1:" + std::to_string(central->port()) + "/ocpp");
    ASSERT_TRUE(outcome && outcome->Wait());
    EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
    EXPECT_EQ(outcome->Response()["idTagInfo"]["status"].asString(), "Accepted");
    const Json::Value seen = central->waitFor([](const Json::Value& e) { return e["event"] == "request"; });
    EXPECT_EQ(seen["action"].asString(), "Authorize");
    EXPECT_EQ(seen["args"]["idTag"].asString(), "TAG15");
    EXPECT_GE(WaitLine("xmlns:ns2=\"urn://Ocpp/Cs/2012/06/\""), 0);
}

// https: the central system's chain must lead to an authority the station trusts and its
// certificate must name the host of the URL; otherwise the request fails without reaching it.
struct Https {
    const char* name;
    bool trusted;
    const char* served;  // the name in the central system's certificate
    bool accepted;
};

void PrintTo(const Https& c, std::ostream* os)
{
    *os << c.name;
}

class SoapHttps : public SoapTransport, public ::testing::WithParamInterface<Https> {
protected:
    static void SetUpTestSuite() { authority_ = new TestAuthority; }
    static void TearDownTestSuite() { delete authority_; }
    static TestAuthority* authority_;
};

TestAuthority* SoapHttps::authority_ = nullptr;

// A central system that answers each request with the envelope its script makes of the request's
// message id, whatever that envelope holds: one connection at a time, one answer each.
class ScriptedAnswers {
public:
    explicit ScriptedAnswers(std::function<std::string(const std::string&)> answer)
        : answer_(std::move(answer)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedAnswers()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ocpp"; }

private:
    void Serve()
    {
        for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[4096];
            ssize_t got = 0;
            while (request.find("</SOAP-ENV:Envelope>") == std::string::npos &&
                   (got = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, static_cast<size_t>(got));
            const size_t from = request.find("MessageID>");
            const size_t to = request.find('<', from);
            const std::string id = from == std::string::npos ? "" : request.substr(from + 10, to - from - 10);
            const std::string body = answer_(id);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    std::function<std::string(const std::string&)> answer_;
    int listener_;
    int port_ = 0;
    std::thread thread_;
};

// Text of the central system in a log line: line ends, raw or as character references, in the
// answer's identity, an enumeration value, a fault's reason or anywhere in the body, never start a
// line of the central system's choosing: in the answer's dump, the decoder's lines and the
// "Cannot parse" and "Invalid input" lines alike.
TEST_F(SoapClient, LineEndsOfTheCentralSystemNeverStartALineOfTheLog)
{
    const auto envelope = [](const std::string& header, const std::string& body) {
        return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:o=\"urn://Ocpp/Cs/2015/10/\"><s:Header>"
               "<a:Action>/AuthorizeResponse</a:Action>" + header + "</s:Header><s:Body>" + body +
               "</s:Body></s:Envelope>";
    };
    const auto relatesTo = [](const std::string& id) { return "<a:RelatesTo>" + id + "</a:RelatesTo>"; };
    const auto status = [](const std::string& value) {
        return "<o:authorizeResponse><o:idTagInfo><o:status>" + value + "</o:status></o:idTagInfo>"
               "</o:authorizeResponse>";
    };
    const std::pair<const char*, std::function<std::string(const std::string&)>> cases[] = {
        {"identity, reference",
         [&](const std::string& id) {
             return envelope(relatesTo(id) + "<o:chargeBoxIdentity>CP2&#10;FORGED</o:chargeBoxIdentity>",
                             status("Accepted"));
         }},
        {"enumeration value, reference",
         [&](const std::string& id) { return envelope(relatesTo(id), status("Accepted&#13;&#10;FORGED")); }},
        {"enumeration value, raw",
         [&](const std::string& id) { return envelope(relatesTo(id), status("Accepted\nFORGED")); }},
        {"fault reason, reference",
         [&](const std::string& id) {
             return envelope(relatesTo(id),
                             "<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>InternalError"
                             "</s:Value></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">broken&#10;FORGED"
                             "</s:Text></s:Reason></s:Fault>");
         }},
        {"unique id, raw", [&](const std::string&) { return envelope(relatesTo("m\r\nFORGED"), status("Accepted")); }},
        {"no XML", [](const std::string&) { return std::string("<s:Envelope\nFORGED"); }},
    };
    StartSoap();
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        ScriptedAnswers central(answer);
        auto outcome = Send("Authorize", Payload(R"({"idTag":"T"})"), central.Url());
        ASSERT_TRUE(outcome && outcome->Wait());
        EXPECT_FALSE(outcome->Succeeded());
    }
    // Each answer's dump at least, written before its outcome.
    EXPECT_GE(CountLines("?FORGED"), static_cast<int>(std::size(cases)));
    const std::string all = out_.text();
    EXPECT_EQ(all.find("\nFORGED"), std::string::npos);
    EXPECT_EQ(all.find("\rFORGED"), std::string::npos);
    for (const char* line : {"Response SOAP content (", "reason: \"broken?FORGED\")", "Cannot parse (error: "}) {
        EXPECT_GE(CountLines(line), 1) << line;
    }
}

TEST_P(SoapHttps, OnlyATrustedCentralSystemOfTheUrlsHostIsReached)
{
    const Https& c = GetParam();
    ASSERT_TRUE(authority_->ok());
    if (c.trusted)
        TrustAuthority(authority_->ca());
    auto central = Central("1.6", {"--cert", authority_->cert(c.served), "--key", authority_->key(c.served)});
    StartSoap();
    auto outcome = Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                        "https://localhost:" + std::to_string(central->port()) + "/ocpp");
    ASSERT_TRUE(outcome && outcome->Wait());
    if (c.accepted) {
        EXPECT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
        EXPECT_EQ(outcome->Response()["status"].asString(), "Accepted");
        EXPECT_FALSE(central->waitFor([](const Json::Value& e) { return e["event"] == "request"; }).isNull());
    } else {
        EXPECT_EQ(outcome->ErrorType(), OCPP_ERROR_COMMUNICATION);
        EXPECT_TRUE(central->eventsOf("request").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Soap, SoapHttps,
                         ::testing::Values(Https{"TrustedAuthority", true, "localhost", true},
                                           Https{"UntrustedAuthority", false, "localhost", false},
                                           Https{"AnotherHostName", true, "elsewhere.test", false}),
                         [](const ::testing::TestParamInfo<Https>& info) { return info.param.name; });

}  // namespace
