// The SOAP envelope: URL parts of a charger request, reading the central system's requests and
// responses (header checks with their log texts, faults), and the envelopes the charge point writes.
#include "OcppSoapDecoder.h"
#include "OcppSoapEncoder.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

class SoapEnvelope : public ::testing::Test {
protected:
    SoapEnvelope()
    {
        std::filesystem::create_directories(root_.path() + "/etc");
        std::filesystem::create_directory_symlink(std::string(TIDEWIRE_DEFS_DIR) + "/etc/ocpp", root_.path() + "/etc/ocpp");
    }
    void TearDown() override
    {
        out_.stop();
        if (HasFailure())
            std::cerr << out_.text();
    }
    bool Logged(const std::string& text) const { return out_.text().find(text) != std::string::npos; }

    StationRoot root_;
    StdoutCapture out_;
};

// ---------------------------------------------------------------------------------------------
// URL parts

struct UrlCase {
    const char* name;
    const char* url;
    int result;
    const char* address;
    int port;
    const char* path;
    const char* log;
};

class SoapUrl : public SoapEnvelope, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(SoapUrl, Table)
{
    const UrlCase& c = GetParam();
    OcppSoapAction action("Heartbeat", "CP1", c.url);
    ASSERT_EQ(action.InitHttpConnection(nullptr), c.result);
    if (c.result == 1) {
        EXPECT_EQ(action.GetAddress(), c.address);
        EXPECT_EQ(action.GetPort(), c.port);
        EXPECT_EQ(action.GetPath(), c.path);
        EXPECT_STREQ(action.GetConnectionInfo().method, "POST");
        EXPECT_EQ(action.GetConnectionInfo().ssl_connection, action.GetScheme() == "https" ? LCCSCF_USE_SSL : 0)
            << "https is verified: never self-signed nor skipping the host name";
    } else {
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Soap, SoapUrl, ::testing::Values(
    UrlCase{"HttpsDefaultsTo443", "https://cs.example/ocpp", 1, "cs.example", 443, "/ocpp", ""},
    UrlCase{"HttpDefaultsTo80", "http://10.0.0.1/a/b", 1, "10.0.0.1", 80, "/a/b", ""},
    UrlCase{"NoPathPostsToRoot", "http://cs:8081", 1, "cs", 8081, "/", ""},
    UrlCase{"UpperCaseScheme", "HTTP://cs/ocpp", -1, "", 0, "",
            "Protocol provided in URL is not managed (HTTP) for current HTTP request"},
    UrlCase{"WebSocketScheme", "ws://cs/ocpp", -1, "", 0, "",
            "Protocol provided in URL is not managed (ws) for current HTTP request"},
    UrlCase{"NoScheme", "cs.example/ocpp", -1, "", 0, "", "Protocol provided in URL is not managed"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(SoapAction, PartialWriteLeavesTheRestToWrite)
{
    OcppSoapAction action("Heartbeat", "CP1", "http://cs/");
    action.SetTxSoapContent(std::string(1000, 'a') + std::string(500, 'b'));
    action.UpdateTxSoapContent(1000);
    EXPECT_EQ(action.GetTxSoapContent(), std::string(500, 'b'));
    action.UpdateTxSoapContent(0);
    EXPECT_EQ(action.GetTxSoapContent().size(), 500u);
}

// ---------------------------------------------------------------------------------------------
// Reading

const char* const kEnv = "http://www.w3.org/2003/05/soap-envelope";
const char* const kWsa = "http://www.w3.org/2005/08/addressing";
const char* const kCp16 = "urn://Ocpp/Cp/2015/10/";
const char* const kCs16 = "urn://Ocpp/Cs/2015/10/";

// An envelope with the given header and body children, the usual prefixes declared.
std::string envelope(const std::string& header, const std::string& body, const char* ocpp = kCp16,
                     const std::string& root = "s:Envelope")
{
    return "<?xml version=\"1.0\"?><" + root + " xmlns:s=\"" + kEnv + "\" xmlns:a=\"" + kWsa + "\" xmlns:o=\"" +
           ocpp + "\"><s:Header>" + header + "</s:Header><s:Body>" + body + "</s:Body></" + root + ">";
}

const std::string kResetHeader =
    "<a:MessageID>m-1</a:MessageID><a:Action>/Reset</a:Action><o:chargeBoxIdentity>CP1</o:chargeBoxIdentity>"
    "<a:From><a:Address>http://cs:9000/</a:Address></a:From>";
const std::string kResetBody = "<o:resetRequest><o:type>Soft</o:type></o:resetRequest>";

struct RequestCase {
    const char* name;
    std::string text;
    int result;
    const char* log;  // a line the decode writes; empty for none asked
};

class SoapRequestDecode : public SoapEnvelope, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SoapRequestDecode, Table)
{
    const RequestCase& c = GetParam();
    OcppDefContainer definitions(OCPP16_SOAP);
    ASSERT_EQ(definitions.InitEnv(), 1);
    OcppSoapDecoder decoder(&definitions, OCPP16_SOAP);
    OcppSoapAction action(nullptr);
    action.CompleteRxSoapContent(c.text.data(), c.text.size());
    EXPECT_EQ(decoder.DecodeSuperviserRequest(action), c.result);
    if (*c.log) {
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    if (c.result == 1) {
        EXPECT_EQ(action.GetType(), "Reset");
        EXPECT_EQ(action.GetUniqueId(), "m-1");
        EXPECT_EQ(action.GetChargeBoxId(), "CP1");
        EXPECT_EQ(action.GetJsonRequestParameters()["type"].asString(), "Soft");
    }
}

std::string replaced(std::string text, const std::string& part, const std::string& by)
{
    text.replace(text.find(part), part.size(), by);
    return text;
}
std::string without(const std::string& text, const std::string& part) { return replaced(text, part, ""); }

INSTANTIATE_TEST_SUITE_P(Soap, SoapRequestDecode, ::testing::Values(
    RequestCase{"Valid", envelope(kResetHeader, kResetBody), 1, "URL: http://cs:9000/"},
    RequestCase{"DefaultNamespaces",
                std::string("<Envelope xmlns=\"") + kEnv + "\"><Header><MessageID xmlns=\"" + kWsa +
                    "\">m-1</MessageID><Action xmlns=\"" + kWsa + "\">/Reset</Action><chargeBoxIdentity xmlns=\"" +
                    kCp16 + "\">CP1</chargeBoxIdentity></Header><Body><resetRequest xmlns=\"" + kCp16 +
                    "\"><type>Soft</type></resetRequest></Body></Envelope>",
                1, "Cannot get From element in SOAP header"},
    RequestCase{"PasswordOfTheReplyAddressMasked",
                envelope(replaced(kResetHeader, "http://cs:9000/", "http://cs:secret@cs:9000/"), kResetBody), 1,
                "URL: http://cs:***@cs:9000/"},
    RequestCase{"NoXml", "<s:Envelope", -1, "Cannot parse (error: "},
    RequestCase{"NoEnvelopeNamespace", "<Envelope><Header/><Body/></Envelope>", -2,
                "Tag name of SOAP envelope element is invalid"},
    RequestCase{"OtherRoot", envelope(kResetHeader, kResetBody, kCp16, "s:Envelopes"), -2,
                "Tag name of SOAP envelope element is invalid"},
    RequestCase{"NoHeader", without(envelope("", kResetBody), "<s:Header></s:Header>"), -2,
                "Cannot get SOAP header element"},
    RequestCase{"NoAction", envelope(without(kResetHeader, "<a:Action>/Reset</a:Action>"), kResetBody), -2,
                "Cannot get Action element in SOAP header"},
    RequestCase{"LookAlikeAction", envelope(replaced(kResetHeader, "<a:Action>/Reset</a:Action>", "<a:ActionX>/Reset</a:ActionX>"), kResetBody),
                -2, "Cannot get Action element in SOAP header"},
    RequestCase{"EmptyMessageId", envelope("<a:MessageID></a:MessageID>" + without(kResetHeader, "<a:MessageID>m-1</a:MessageID>"), kResetBody),
                -2, "Cannot get MessageID element in SOAP header"},
    RequestCase{"IdentityInCentralSystemNamespace",
                envelope(without(kResetHeader, "<o:chargeBoxIdentity>CP1</o:chargeBoxIdentity>") +
                             "<c:chargeBoxIdentity xmlns:c=\"" + kCs16 + "\">CP1</c:chargeBoxIdentity>",
                         kResetBody),
                -2, "Cannot get chargeBoxIdentity element in SOAP header"},
    RequestCase{"EmptyAddress",
                envelope(without(kResetHeader, "http://cs:9000/"), kResetBody), -2,
                "Cannot get Address element in From element in SOAP header"},
    RequestCase{"NoBody", without(envelope(kResetHeader, ""), "<s:Body></s:Body>"), -2, "Cannot get SOAP body element"},
    RequestCase{"NoContainer", envelope(kResetHeader, "<o:reset/>"), -2,
                "Cannot get SOAP action container element in request"},
    RequestCase{"UnknownAction", envelope(replaced(kResetHeader, "/Reset", "/Dance"), "<o:danceRequest/>"),
                -3, "Cannot find JSON definition object related to superviser request Dance"},
    RequestCase{"BadValue", envelope(kResetHeader, "<o:resetRequest><o:type>Warm</o:type></o:resetRequest>"), -6,
                "Cannot decode SOAP body object for request Reset"},
    RequestCase{"MissingMember", envelope(kResetHeader, "<o:resetRequest/>"), -5,
                "Cannot decode SOAP body object for request Reset"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

struct ResponseCase {
    const char* name;
    std::string header;
    std::string body;
    int result;
    const char* log;
    bool withHeader = true;  // false: the envelope has no Header at all
};

class SoapResponseDecode : public SoapEnvelope, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(SoapResponseDecode, Table)
{
    const ResponseCase& c = GetParam();
    OcppDefContainer definitions(OCPP16_SOAP);
    ASSERT_EQ(definitions.InitEnv(), 1);
    OcppSoapDecoder decoder(&definitions, OCPP16_SOAP);
    OcppSoapAction action("Heartbeat", "CP1", "http://cs/");
    action.SetUniqueId("m-7");
    const std::string text = c.withHeader ? envelope(c.header, c.body, kCs16)
                                          : without(envelope("", c.body, kCs16), "<s:Header></s:Header>");
    action.CompleteRxSoapContent(text.data(), text.size());
    EXPECT_EQ(decoder.DecodeSuperviserResponse(action), c.result);
    EXPECT_TRUE(Logged(c.log)) << c.log;
    if (c.result == 1) {
        EXPECT_EQ(action.GetJsonResponseParameters()["currentTime"].asUInt64(), 1709625600u);
    }
}

const std::string kHeartbeatHeader =
    "<a:Action>/HeartbeatResponse</a:Action><a:RelatesTo>m-7</a:RelatesTo>";
const std::string kHeartbeatBody =
    "<o:heartbeatResponse><o:currentTime>2024-03-05T08:00:00Z</o:currentTime></o:heartbeatResponse>";
const std::string kFault =
    "<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>InternalError</s:Value></s:Subcode></s:Code>"
    "<s:Reason><s:Text xml:lang=\"en\">broken</s:Text></s:Reason></s:Fault>";

INSTANTIATE_TEST_SUITE_P(Soap, SoapResponseDecode, ::testing::Values(
    ResponseCase{"Valid", kHeartbeatHeader, kHeartbeatBody, 1, "Cannot get chargeBoxIdentity element in SOAP header"},
    ResponseCase{"SameIdentity", kHeartbeatHeader + "<o:chargeBoxIdentity>CP1</o:chargeBoxIdentity>", kHeartbeatBody,
                 1, "JSON superviser response: "},
    ResponseCase{"OtherIdentityBeforeRelatesTo",
                 "<a:Action>/HeartbeatResponse</a:Action><o:chargeBoxIdentity>CP2</o:chargeBoxIdentity>",
                 kHeartbeatBody, -2, "Invalid charge box ID in received message"},
    ResponseCase{"NotAResponse", "<a:Action>/Heartbeat</a:Action><a:RelatesTo>m-7</a:RelatesTo>", kHeartbeatBody, -2,
                 "Received message is not a response"},
    ResponseCase{"OtherAction", "<a:Action>/AuthorizeResponse</a:Action><a:RelatesTo>m-7</a:RelatesTo>",
                 kHeartbeatBody, -2, "Invalid action type in received message"},
    ResponseCase{"NoRelatesTo", "<a:Action>/HeartbeatResponse</a:Action>", kHeartbeatBody, -2,
                 "Cannot get RelatesTo element in SOAP header"},
    ResponseCase{"EmptyRelatesTo", "<a:Action>/HeartbeatResponse</a:Action><a:RelatesTo/>", kHeartbeatBody, -2,
                 "Cannot get RelatesTo element in SOAP header"},
    ResponseCase{"OtherRelatesTo", "<a:Action>/HeartbeatResponse</a:Action><a:RelatesTo>m-8</a:RelatesTo>",
                 kHeartbeatBody, -2, "Invalid unique ID in SOAP header"},
    ResponseCase{"ContainerInChargePointNamespace", kHeartbeatHeader,
                 "<p:heartbeatResponse xmlns:p=\"urn://Ocpp/Cp/2015/10/\"><p:currentTime>2024-03-05T08:00:00Z"
                 "</p:currentTime></p:heartbeatResponse>",
                 -2, "Cannot get SOAP action container element in response"},
    ResponseCase{"ContainerWinsOverFault", kHeartbeatHeader, kHeartbeatBody + kFault, 1, "JSON superviser response"},
    ResponseCase{"Fault", kHeartbeatHeader, kFault, 0,
                 "Fault returned by superviser (code: \"InternalError\", reason: \"broken\")"},
    ResponseCase{"FaultWithoutSubcode", kHeartbeatHeader,
                 "<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code><s:Reason><s:Text>x</s:Text></s:Reason></s:Fault>",
                 -2, "Cannot get subcode in SOAP fault"},
    ResponseCase{"FaultWithoutReasonText", kHeartbeatHeader,
                 "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>X</s:Value></s:Subcode></s:Code>"
                 "<s:Reason/></s:Fault>",
                 -2, "Cannot get reason text in SOAP fault"},
    // Many SOAP stacks answer a fault without any addressing header.
    ResponseCase{"FaultWithoutHeader", "", kFault, 0,
                 "Fault returned by superviser (code: \"InternalError\", reason: \"broken\")", false},
    ResponseCase{"NoHeaderNorFault", "", kHeartbeatBody, -2, "Cannot get SOAP header element", false},
    ResponseCase{"FaultOfAnotherAction", "<a:Action>/Fault</a:Action><a:RelatesTo>m-7</a:RelatesTo>", kFault, -2,
                 "Received message is not a response"},
    ResponseCase{"BadValue", kHeartbeatHeader,
                 "<o:heartbeatResponse><o:currentTime>yesterday</o:currentTime></o:heartbeatResponse>", -6,
                 "Cannot decode SOAP body object for response Heartbeat"}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Writing

// The text with every fresh message id replaced by "ID".
std::string withoutIds(const std::string& text)
{
    static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return std::regex_replace(text, id, "ID");
}

const char* const kDeclarations =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" ";

TEST_F(SoapEnvelope, RequestGoldenPerVersionInTheCentralSystemNamespace)
{
    for (const auto& [protocol, ns] : {std::pair{OCPP16_SOAP, "urn://Ocpp/Cs/2015/10/"},
                                      std::pair{OCPP15_SOAP, "urn://Ocpp/Cs/2012/06/"}}) {
        OcppDefContainer definitions(protocol);
        ASSERT_EQ(definitions.InitEnv(), 1);
        OcppSoapEncoder encoder(protocol, &definitions);
        OcppSoapAction action("Authorize", "CP<1>", "http://cs:9000/ocpp");
        action.SetFromAddress("http://127.0.0.1:8080");
        action.GetJsonRequestParameters()["idTag"] = "A&B";
        ASSERT_EQ(encoder.EncodeChargerRequest(action), 1);
        EXPECT_EQ(withoutIds(action.GetTxSoapContent()),
                  std::string(kDeclarations) + "xmlns:ns2=\"" + ns +
                      "\"><SOAP-ENV:Header><wsa5:MessageID>ID</wsa5:MessageID>"
                      "<wsa5:Action SOAP-ENV:mustUnderstand=\"true\">/Authorize</wsa5:Action>"
                      "<wsa5:To SOAP-ENV:mustUnderstand=\"true\">http://cs:9000/ocpp</wsa5:To>"
                      "<ns2:chargeBoxIdentity SOAP-ENV:mustUnderstand=\"true\">CP&lt;1&gt;</ns2:chargeBoxIdentity>"
                      "<wsa5:From><wsa5:Address>http://127.0.0.1:8080</wsa5:Address></wsa5:From></SOAP-ENV:Header>"
                      "<SOAP-ENV:Body><ns2:authorizeRequest><ns2:idTag>A&amp;B</ns2:idTag></ns2:authorizeRequest>"
                      "</SOAP-ENV:Body></SOAP-ENV:Envelope>")
            << protocol;
        EXPECT_NE(action.GetTxSoapContent().find(action.GetUniqueId()), std::string::npos);
    }
}

TEST_F(SoapEnvelope, EachRequestWrittenGetsAFreshMessageId)
{
    OcppDefContainer definitions(OCPP16_SOAP);
    ASSERT_EQ(definitions.InitEnv(), 1);
    OcppSoapEncoder encoder(OCPP16_SOAP, &definitions);
    OcppSoapAction action("Heartbeat", "CP1", "");
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(encoder.EncodeChargerRequest(action), 1);
        ids.insert(action.GetUniqueId());
        EXPECT_NE(action.GetTxSoapContent().find("<wsa5:To SOAP-ENV:mustUnderstand=\"true\"></wsa5:To>"),
                  std::string::npos)
            << "a request always carries To";
    }
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(SoapEnvelope, ResponseRelatesToTheRequestAndHasNoToWithoutFrom)
{
    OcppDefContainer definitions(OCPP16_SOAP);
    ASSERT_EQ(definitions.InitEnv(), 1);
    OcppSoapEncoder encoder(OCPP16_SOAP, &definitions);
    OcppSoapAction action(nullptr);
    action.SetType("Reset");
    action.SetChargeBoxId("CP1");
    action.SetUniqueId("m-1");
    action.SetFromAddress("http://10.1.1.1:8080");
    action.GetJsonResponseParameters()["status"] = "Accepted";
    ASSERT_EQ(encoder.EncodeChargerResponse(action), 1);
    EXPECT_EQ(withoutIds(action.GetTxSoapContent()),
              std::string(kDeclarations) +
                  "xmlns:ns2=\"urn://Ocpp/Cp/2015/10/\"><SOAP-ENV:Header><wsa5:MessageID>ID</wsa5:MessageID>"
                  "<wsa5:RelatesTo>m-1</wsa5:RelatesTo>"
                  "<wsa5:Action SOAP-ENV:mustUnderstand=\"true\">/ResetResponse</wsa5:Action>"
                  "<ns2:chargeBoxIdentity SOAP-ENV:mustUnderstand=\"true\">CP1</ns2:chargeBoxIdentity>"
                  "<wsa5:From><wsa5:Address>http://10.1.1.1:8080</wsa5:Address></wsa5:From></SOAP-ENV:Header>"
                  "<SOAP-ENV:Body><ns2:resetResponse><ns2:status>Accepted</ns2:status></ns2:resetResponse>"
                  "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    action.SetUrl("http://cs:9000/");
    ASSERT_EQ(encoder.EncodeChargerResponse(action), 1);
    EXPECT_NE(action.GetTxSoapContent().find("<wsa5:To SOAP-ENV:mustUnderstand=\"true\">http://cs:9000/</wsa5:To>"),
              std::string::npos);
    action.GetJsonResponseParameters()["status"] = "Maybe";
    const std::string before = action.GetTxSoapContent();
    EXPECT_EQ(encoder.EncodeChargerResponse(action), -4);
    EXPECT_EQ(action.GetTxSoapContent(), before) << "a failed encode leaves the text";
}

struct FaultCase {
    e_ErrorType type;
    const char* code;
    const char* subcode;
    const char* reason;
};

class SoapFaultEncode : public SoapEnvelope, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SoapFaultEncode, Table)
{
    const FaultCase& c = GetParam();
    OcppDefContainer definitions(OCPP15_SOAP);
    OcppSoapEncoder encoder(OCPP15_SOAP, &definitions);
    OcppSoapAction action(nullptr);
    action.SetType("RemoteStartTransaction");
    action.SetChargeBoxId("CP1");
    action.SetUniqueId("m-1");
    action.SetErrorType(c.type);
    ASSERT_EQ(encoder.EncodeChargerError(action), 1);
    EXPECT_EQ(withoutIds(action.GetTxSoapContent()),
              std::string(kDeclarations) +
                  "xmlns:ns2=\"urn://Ocpp/Cp/2012/06/\"><SOAP-ENV:Header><wsa5:MessageID>ID</wsa5:MessageID>"
                  "<wsa5:RelatesTo>m-1</wsa5:RelatesTo>"
                  "<wsa5:Action SOAP-ENV:mustUnderstand=\"true\">/RemoteStartTransactionResponse</wsa5:Action>"
                  "<ns2:chargeBoxIdentity SOAP-ENV:mustUnderstand=\"true\">CP1</ns2:chargeBoxIdentity>"
                  "<wsa5:From><wsa5:Address></wsa5:Address></wsa5:From></SOAP-ENV:Header>"
                  "<SOAP-ENV:Body><SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>" +
                  c.code + "</SOAP-ENV:Value><SOAP-ENV:Subcode><SOAP-ENV:Value>" + c.subcode +
                  "</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code><SOAP-ENV:Reason>"
                  "<SOAP-ENV:Text xml:lang=\"en\">" + c.reason +
                  "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

const char* const kInternal = "An internal error occurred and the receiver is not able to complete the operation.";
INSTANTIATE_TEST_SUITE_P(Soap, SoapFaultEncode, ::testing::Values(
    FaultCase{OCPP_ERROR_PROTOCOL, "SOAP-ENV:Sender", "ProtocolError",
              "Sender's message does not comply with protocol specification."},
    FaultCase{OCPP_ERROR_SECURITY, "SOAP-ENV:Sender", "SecurityError",
              "Sender failed authentication or is not authorized to use the requested operation."},
    FaultCase{OCPP_ERROR_NOT_SUPPORTED, "SOAP-ENV:Receiver", "NotSupported",
              "The receiver does not support the requested operation."},
    FaultCase{OCPP_ERROR_INTERNAL, "SOAP-ENV:Receiver", "InternalError", kInternal},
    FaultCase{OCPP_ERROR_COMMUNICATION, "SOAP-ENV:Receiver", "InternalError", kInternal},
    FaultCase{OCPP_ERROR_NO_RESPONSE, "SOAP-ENV:Receiver", "InternalError", kInternal},
    FaultCase{OCPP_ERROR_SOAP_FAULT, "SOAP-ENV:Receiver", "InternalError", kInternal},
    FaultCase{OCPP_ERROR_HANDLER_FAILED, "SOAP-ENV:Receiver", "InternalError", kInternal}));

TEST_F(SoapEnvelope, NoFaultWithoutAnError)
{
    OcppDefContainer definitions(OCPP16_SOAP);
    OcppSoapEncoder encoder(OCPP16_SOAP, &definitions);
    OcppSoapAction action(nullptr);
    action.SetTxSoapContent("before");
    EXPECT_EQ(encoder.EncodeChargerError(action), -5);
    EXPECT_EQ(action.GetTxSoapContent(), "before");
    EXPECT_TRUE(Logged("No error to be processed"));
}

// What the encoder writes, the decoder reads: a request the central system would send, round trip.
TEST_F(SoapEnvelope, AFaultWrittenIsAFaultRead)
{
    OcppDefContainer definitions(OCPP16_SOAP);
    ASSERT_EQ(definitions.InitEnv(), 1);
    OcppSoapEncoder encoder(OCPP16_SOAP, &definitions);
    OcppSoapAction written(nullptr);
    written.SetType("Heartbeat");
    written.SetUniqueId("m-9");
    written.SetErrorType(OCPP_ERROR_SECURITY);
    ASSERT_EQ(encoder.EncodeChargerError(written), 1);
    // Written as the charge point's; read back as if the central system's service had written it.
    std::string text = written.GetTxSoapContent();
    text.replace(text.find("urn://Ocpp/Cp/"), 14, "urn://Ocpp/Cs/");
    OcppSoapDecoder decoder(&definitions, OCPP16_SOAP);
    OcppSoapAction waiting("Heartbeat", "", "http://cs/");
    waiting.SetUniqueId("m-9");
    waiting.CompleteRxSoapContent(text.data(), text.size());
    EXPECT_EQ(decoder.DecodeSuperviserResponse(waiting), 0);
    EXPECT_TRUE(Logged("Fault returned by superviser (code: \"SecurityError\""));
}

}  // namespace
