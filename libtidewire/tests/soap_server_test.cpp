// The central system's requests over SOAP: a client of the npm soap package, built from the
// published charge point service description, calling the manager's server.
#include "requetes_morceaux.h"
#include "soap_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <functional>
#include <utility>

namespace {

// A handler that records the request and answers with the response set for its action.
struct Handlers {
    static int Answer(void* user, OcppAction* action)
    {
        auto* self = static_cast<Handlers*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->requests[action->GetType()] = action->GetJsonRequestParameters();
        self->identities[action->GetType()] = action->GetChargeBoxId();
        ++self->served[action->GetType()];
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
    std::map<std::string, int> served;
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

TEST_F(SoapServer, Protocol15IsServedToTheClientOfThe15Description)
{
    handlers_.responses["Reset"] = Payload(R"({"status":"Accepted"})");
    StartWith({"Reset"}, OCPP15_SOAP);
    const std::vector<Json::Value> answers = Call(R"([["Reset", {"type": "Hard"}]])", "1.5");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["result"]["status"].asString(), "Accepted");
    EXPECT_EQ(answers[0]["answerAction"].asString(), "/ResetResponse");
    EXPECT_EQ(handlers_.Request("Reset")["type"].asString(), "Hard");
    EXPECT_GE(WaitLine("xmlns:ns2=\"urn://Ocpp/Cp/2012/06/\""), 0);
}

// A raw loopback connection to a port; every read is bounded by 10 s, which only a hang reaches.
class RawClient {
public:
    explicit RawClient(const std::string& port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval limit{10, 0};
        if (connected_)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends `bytes` in one write.
    bool Send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives until `done` holds for all of it, the peer closes, or the bound; closed_ tells
    // whether the peer closed.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done)
    {
        while (!done(received_)) {
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed_ = got == 0;
                break;
            }
            received_.append(buffer, static_cast<size_t>(got));
        }
        return std::exchange(received_, std::string());
    }
    std::string ReadUntilClosed()
    {
        return ReadUntil([](const std::string&) { return false; });
    }
    bool closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

// The largest body taken.
constexpr size_t kCap = 1024 * 1024;

const char* const kReset = "<o:resetRequest><o:type>Soft</o:type></o:resetRequest>";

// HTTP as it comes, from curl and a raw socket: what is no SOAP POST is dropped, one request is
// served at a time, bodies are capped, a kept-alive connection is served again, every answer is a
// complete HTTP response.
class SoapHttp : public SoapServer {
protected:
    void SetUp() override
    {
        handlers_.responses["Reset"] = Payload(R"({"status":"Accepted"})");
        StartSoap(OCPP16_SOAP, {{"Reset", {Handlers::Answer, &handlers_}}, {"UnlockConnector", {Handlers::Refuse, nullptr}}});
        port_ = std::to_string(dynamic_cast<OcppSoapManager*>(OcppManager::m_pOcppManager)->GetListenPort());
    }

    // A request of `size` bytes (padded with blanks after the envelope): a Reset unless another
    // action and its body are given.
    static std::string Text(size_t size = 0, const std::string& action = "Reset", const std::string& payload = kReset)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                           "xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:o=\"urn://Ocpp/Cp/2015/10/\">"
                           "<s:Header><a:MessageID>urn:uuid:1</a:MessageID><a:Action>/" + action + "</a:Action>"
                           "<o:chargeBoxIdentity>CP1</o:chargeBoxIdentity></s:Header><s:Body>" + payload +
                           "</s:Body></s:Envelope>";
        if (text.size() < size)
            text.append(size - text.size(), ' ');
        return text;
    }
    // The same request in a file, for curl.
    std::string Body(size_t size = 0, const std::string& action = "Reset", const std::string& payload = kReset)
    {
        const std::string file = root_.path() + "/body-" + action + "-" + std::to_string(size) + ".xml";
        std::ofstream(file) << Text(size, action, payload);
        return file;
    }
    // The head of a SOAP POST whose body has `length` bytes, with the extra header lines given.
    static std::string Head(size_t length, const std::string& extra = "")
    {
        return "POST / HTTP/1.1\r\nHost: cp\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(length) + "\r\n" + extra + "\r\n";
    }

    // curl's outcome of `transfers` transfers to the server, one after the other on one handle:
    // `format` written once each, by default "<HTTP status> <new connections>"; a connection closed
    // without an answer has the status "000".
    std::string Curl(const std::vector<std::string>& options, int transfers = 1,
                     const std::string& format = "%{http_code} %{num_connects}\n")
    {
        std::vector<std::string> words{"curl", "-s", "-w", format, "--max-time", "10"};
        words.insert(words.end(), options.begin(), options.end());
        for (int i = 0; i < transfers; ++i)
            words.insert(words.end(), {"-o", "/dev/null", Url()});
        return CentralSystem::RunProgram(words);
    }
    // A SOAP POST of the body in `file`.
    static std::vector<std::string> Post(const std::string& file)
    {
        return {"-H", "Content-Type: application/soap+xml; charset=utf-8", "-H", "Expect:", "--data-binary", "@" + file};
    }
    std::string Url() const { return "http://127.0.0.1:" + port_ + "/"; }
    // How many Resets reached the handler.
    int Served()
    {
        std::lock_guard<std::mutex> lock(handlers_.mutex);
        return handlers_.served["Reset"];
    }

    std::string port_;
};

struct CurlCase {
    const char* name;
    std::vector<std::string> headers;
    long size;  // of the body posted; -1: a GET
    const char* status;
};

void PrintTo(const CurlCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoapHttpCurl : public SoapHttp, public ::testing::WithParamInterface<CurlCase> {};

TEST_P(SoapHttpCurl, AnswersAsItsMethodTypeAndSizeDeserve)
{
    const CurlCase& c = GetParam();
    std::vector<std::string> options{"-H", "Expect:"};
    for (const std::string& header : c.headers)
        options.insert(options.end(), {"-H", header});
    if (c.size >= 0)
        options.insert(options.end(), {"--data-binary", "@" + Body(static_cast<size_t>(c.size))});
    EXPECT_EQ(Curl(options), std::string(c.status) + " 1\n");
    EXPECT_EQ(Served(), std::string(c.status) == "200") << "only a whole SOAP POST reaches the handler";
}

const char* const kSoap = "Content-Type: application/soap+xml; charset=utf-8";
const long kCapSize = static_cast<long>(kCap);

INSTANTIATE_TEST_SUITE_P(
    Soap, SoapHttpCurl,
    ::testing::Values(CurlCase{"SoapPost", {kSoap}, 0, "200"},
                      CurlCase{"Get", {kSoap}, -1, "000"},
                      CurlCase{"TextXml", {"Content-Type: text/xml"}, 0, "000"},
                      CurlCase{"NoContentType", {"Content-Type:"}, 0, "000"},
                      CurlCase{"OneMebibyte", {kSoap}, kCapSize, "200"},
                      CurlCase{"OneMebibyteAndOneByte", {kSoap}, kCapSize + 1, "413"},
                      CurlCase{"SoapPostChunked", {kSoap, "Transfer-Encoding: chunked"}, 0, "200"},
                      CurlCase{"OneMebibyteAndOneByteChunked", {kSoap, "Transfer-Encoding: chunked"}, kCapSize + 1,
                               "413"}),
    [](const ::testing::TestParamInfo<CurlCase>& info) { return info.param.name; });

struct AnswerCase {
    const char* name;
    const char* action;
    const char* payload;
    const char* status;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoapHttpAnswer : public SoapHttp, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SoapHttpAnswer, IsACompleteSoapResponseWithTheStatusOfItsOutcome)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(Curl(Post(Body(0, c.action, c.payload)), 1, "%{http_code} %{content_type}\n"),
              std::string(c.status) + " application/soap+xml; charset=utf-8\n");
}

// A fault from the sender's side is a 400, from the receiver's a 500 (SOAP 1.2's HTTP binding).
INSTANTIATE_TEST_SUITE_P(
    Soap, SoapHttpAnswer,
    ::testing::Values(AnswerCase{"Response", "Reset", kReset, "200"},
                      AnswerCase{"ProtocolError", "Reset", "<o:resetRequest><o:type>Warm</o:type></o:resetRequest>", "400"},
                      AnswerCase{"SecurityError", "UnlockConnector",
                                 "<o:unlockConnectorRequest><o:connectorId>1</o:connectorId></o:unlockConnectorRequest>",
                                 "400"},
                      AnswerCase{"NotSupported", "ClearCache", "<o:clearCacheRequest/>", "500"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(SoapHttp, AKeptAliveConnectionIsServedAgain)
{
    EXPECT_EQ(Curl(Post(Body()), 2), "200 1\n200 0\n") << "the second request on the first connection";
    std::vector<std::string> chunked = Post(Body());
    chunked.insert(chunked.begin(), {"-H", "Transfer-Encoding: chunked"});
    EXPECT_EQ(Curl(chunked, 2), "200 1\n200 1\n") << "a request in chunks closes its connection after the answer";
}

TEST_F(SoapHttp, ASecondRequestWhileOneIsHeldGets429AndAStalledOneIsDropped)
{
    {
        // A request whose body never ends.
        RawClient held(port_);
        ASSERT_TRUE(held.connected());
        ASSERT_TRUE(held.Send(Head(1000) + "<?xml"));
        ASSERT_GE(WaitLine("HTTP session started"), 0);

        EXPECT_EQ(Curl(Post(Body())), "429 1\n");

        Advance(std::chrono::seconds(21));
        EXPECT_EQ(held.ReadUntilClosed(), "");
        EXPECT_TRUE(held.closed()) << "dropped without an answer once stalled for 20 s";
    }
    EXPECT_EQ(Curl(Post(Body())), "200 1\n") << "the next request is served";
    EXPECT_EQ(Served(), 1);
}

// Two kept-alive requests in one write (HTTP/1.1 pipelining): the first is answered, the second
// refused by closing the connection after that answer; the server goes on serving.
TEST_F(SoapHttp, PipelinedRequestsGetOneAnswerThenTheConnectionCloses)
{
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    const std::string request = Head(Text().size()) + Text();
    ASSERT_TRUE(client.Send(request + request));
    const std::string received = client.ReadUntilClosed();
    EXPECT_TRUE(client.closed()) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 200 ", 0), 0u) << received;
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << "one answer only: " << received;
    EXPECT_NE(received.find("connection: close"), std::string::npos) << received;
    EXPECT_NE(received.find("/ResetResponse"), std::string::npos) << received;
    EXPECT_EQ(Served(), 1);
    EXPECT_EQ(Curl(Post(Body())), "200 1\n") << "a new connection is served";
    EXPECT_EQ(Served(), 2);
}

// Text of the caller in a log line: line ends, raw or as character references, in the message id,
// the identity, an enumeration value or anywhere in the body, never start a line of the caller's
// choosing, in the request's dump, the decoder's trace and the "Cannot parse" and "Invalid input"
// lines alike.
TEST_F(SoapHttp, LineEndsOfTheCallerNeverStartALineOfTheLog)
{
    const auto replaced = [](std::string text, const std::string& part, const std::string& by) {
        return text.replace(text.find(part), part.size(), by);
    };
    const std::pair<const char*, std::string> cases[] = {
        {"message id, reference", replaced(Text(), "urn:uuid:1<", "urn:uuid:1&#10;FORGED<")},
        {"message id, raw", replaced(Text(), "urn:uuid:1<", "urn:uuid:1\r\nFORGED<")},
        {"identity, reference", replaced(Text(), "CP1<", "CP1&#13;&#10;FORGED<")},
        {"enumeration value, reference", replaced(Text(), "Soft<", "Soft&#10;FORGED<")},
        {"enumeration value, raw", replaced(Text(), "Soft<", "Soft\nFORGED<")},
        {"no XML", "<s:Envelope\nFORGED"},
        {"no envelope", "<Envelope><Header/>\rFORGED<Body/></Envelope>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.Send(Head(text.size()) + text));
        const std::string answer = client.ReadUntil(
            [](const std::string& received) { return received.find("</SOAP-ENV:Envelope>") != std::string::npos; });
        EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << answer;
    }
    // Each request's dump at least, written before its answer.
    EXPECT_GE(CountLines("?FORGED"), static_cast<int>(std::size(cases)));
    const std::string all = out_.text();
    EXPECT_EQ(all.find("\nFORGED"), std::string::npos);
    EXPECT_EQ(all.find("\rFORGED"), std::string::npos);
    for (const char* line : {"Message ID: urn:uuid:1?FORGED", "Request SOAP content (", "Cannot parse (error: ",
                             "Invalid input XML message <Envelope><Header/>?FORGED"}) {
        EXPECT_GE(CountLines(line), 1) << line;
    }
}

// A client that asks with "Expect: 100-continue" is told to go on before it sends its body, unless
// the body is refused anyway.
TEST_F(SoapHttp, AClientThatExpectsContinueIsToldToSendItsBody)
{
    const auto headEnds = [](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; };
    {
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.Send(Head(Text().size(), "Expect: 100-continue\r\n")));
        EXPECT_EQ(client.ReadUntil(headEnds), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(client.Send(Text()));
        const std::string answer =
            client.ReadUntil([](const std::string& text) { return text.find("</SOAP-ENV:Envelope>") != std::string::npos; });
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        EXPECT_EQ(Served(), 1);
    }
    RawClient tooLarge(port_);
    ASSERT_TRUE(tooLarge.connected());
    ASSERT_TRUE(tooLarge.Send(Head(kCap + 1, "Expect: 100-continue\r\n")));
    EXPECT_EQ(tooLarge.ReadUntil(headEnds).rfind("HTTP/1.1 413 ", 0), 0u);
}

// A request whose body comes in chunks from node's HTTP client (HTTP/1.1 clients send larger
// requests so) is served as one of announced length, however its chunks are cut.
TEST_F(SoapHttp, AChunkedRequestIsServedWhateverItsChunks)
{
    const std::vector<DecoupeMorceaux> cases = decoupesServies(kCap);
    for (const DecoupeMorceaux& c : cases) {
        SCOPED_TRACE(c.nom);
        const Json::Value answer = CentralSystem::PostInChunks(Url(), Body(c.taille), c.morceau);
        EXPECT_EQ(answer["status"].asInt(), 200) << answer;
        EXPECT_NE(answer["body"].asString().find("/ResetResponse"), std::string::npos) << answer;
    }
    EXPECT_EQ(Served(), static_cast<int>(cases.size()));
}

// The bound holds on the decoded body as it grows: past 1 MiB it is refused with 413 (the client
// still writing it), and the next caller is served.
TEST_F(SoapHttp, AChunkedBodyGrowingPastOneMebibyteIsRefusedAndTheNextCallerServed)
{
    for (const size_t chunk : {size_t{65536}, size_t{0}}) {
        SCOPED_TRACE(chunk);
        const Json::Value answer = CentralSystem::PostInChunks(Url(), Body(kCap + 1), chunk);
        EXPECT_EQ(answer["status"].asInt(), 413) << answer;
        EXPECT_EQ(Curl(Post(Body())), "200 1\n");
    }
    EXPECT_EQ(Served(), 2);
}

// Chunked framing as it may come: extensions and trailer fields are taken, a malformed framing is
// refused with 400, a size past the bound with 413 however many digits it has, and a length beside
// the chunks with 400; the server stays up for the next caller.
TEST_F(SoapHttp, ChunkedFramingIsTakenOrRefusedWithItsStatus)
{
    const std::vector<RequeteMorceaux> cases =
        requetesMorceaux("POST / HTTP/1.1\r\nHost: cp\r\nContent-Type: application/soap+xml; charset=utf-8\r\n", Text());
    for (const RequeteMorceaux& c : cases) {
        SCOPED_TRACE(c.nom);
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.Send(c.requete));
        const std::string answer =
            client.ReadUntil([](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; });
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.statut + " ", 0), 0u) << answer;
        EXPECT_EQ(Curl(Post(Body())), "200 1\n");
    }
}

}  // namespace
