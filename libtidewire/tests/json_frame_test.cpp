// OCPP-J in tables: the connection's parts of a URL, the frame text's trimming, reading received
// frames, decoding their payloads, writing the charge point's frames and its error answers.
#include "JsonText.h"
#include "OcppDefContainer.h"
#include "OcppJsonDecoder.h"
#include "OcppJsonEncoder.h"
#include "support.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

Json::Value J(const std::string& text)
{
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
    return value;
}

// ---- Connections

struct UrlCase {
    const char* name;
    const char* url;
    const char* identity;
    int result;
    std::string connection;
    const char* path;
    int port;
    const char* host;
    int tls;
    std::vector<std::string> lines;
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class Url : public ::testing::TestWithParam<UrlCase> {};

TEST_P(Url, GivesTheConnectionItsPartsAndRecord)
{
    const UrlCase& c = GetParam();
    OcppJsonConnection connection(nullptr);
    StdoutCapture out;
    const int result = connection.InitWsConnection(c.url, c.identity, "ocpp1.6");
    out.stop();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.messages(), c.lines);
    EXPECT_EQ(connection.GetName(), c.connection);
    EXPECT_EQ(OcppJsonConnection::ComputeName(c.url, c.identity), c.connection);
    if (c.result != 1)
        return;
    EXPECT_EQ(connection.GetPath(), c.path);
    EXPECT_EQ(connection.GetPort(), c.port);
    EXPECT_EQ(connection.GetHost(), c.host);
    const lws_client_connect_info& info = connection.GetInfo();
    EXPECT_EQ(info.ssl_connection, c.tls);
    EXPECT_STREQ(info.path, c.path);
    EXPECT_STREQ(info.host, c.host);
    EXPECT_STREQ(info.address, connection.GetAddress().c_str());
    EXPECT_EQ(info.port, c.port);
    EXPECT_STREQ(info.protocol, "ocpp1.6");
    EXPECT_EQ(info.userdata, &connection);
    EXPECT_NE(info.retry_and_idle_policy, nullptr);
    EXPECT_EQ(info.retry_and_idle_policy->secs_since_valid_ping, 300);
    EXPECT_EQ(info.retry_and_idle_policy->secs_since_valid_hangup, 320);
}

INSTANTIATE_TEST_SUITE_P(
    Connection, Url,
    ::testing::Values(
        UrlCase{"PathWithSlash", "ws://cs.example/ocpp/", "CP1", 1, "ws://cs.example/ocpp/CP1", "/ocpp/CP1", 80,
                "cs.example:80", 0,
                {"LOG_INFO: New connection required (protocol: ws, address: cs.example, port: 80, path: /ocpp/CP1)"}},
        UrlCase{"PathWithoutSlash", "ws://10.1.2.3:9000/a/b", "CP1", 1, "ws://10.1.2.3:9000/a/b/CP1", "/a/b/CP1", 9000,
                "10.1.2.3:9000", 0,
                {"LOG_INFO: New connection required (protocol: ws, address: 10.1.2.3, port: 9000, path: /a/b/CP1)"}},
        UrlCase{"SecureWithoutPath", "wss://cs.example", "CP1", 1, "wss://cs.example/CP1", "/CP1", 443,
                "cs.example:443", LCCSCF_USE_SSL,
                {"LOG_INFO: New connection required (protocol: wss, address: cs.example, port: 443, path: /CP1)"}},
        UrlCase{"IdentityIsOnePathSegment", "ws://cs.example:80/ocpp", "CP 1/é", 1, "ws://cs.example:80/ocpp/CP 1/é",
                "/ocpp/CP%201%2F%C3%A9", 80, "cs.example:80", 0,
                {"LOG_INFO: New connection required (protocol: ws, address: cs.example, port: 80, path: "
                 "/ocpp/CP%201%2F%C3%A9)"}},
        UrlCase{"HttpIsNotManaged", "http://cs.example/ocpp", "CP1", -1, "http://cs.example/ocpp/CP1", "", 0, "", 0,
                {"LOG_ERR: Protocol provided in URL is not managed (http) for connection "
                 "http://cs.example/ocpp/CP1"}},
        UrlCase{"PasswordIsMaskedInLines", "https://op:secret@cs.example/ocpp", "CP1", -1,
                "https://op:secret@cs.example/ocpp/CP1", "", 0, "", 0,
                {"LOG_ERR: Protocol provided in URL is not managed (https) for connection "
                 "https://op:***@cs.example/ocpp/CP1"}}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(TxJsonContent, UpdateDropsWhatWasWritten)
{
    struct Case {
        int written;
        const char* left;
    } const cases[] = {{5, "ABCDEFGHI"}, {14, ""}, {0, "01234ABCDEFGHI"}, {20, ""}, {-1, "01234ABCDEFGHI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        OcppJsonAction action("Heartbeat", "CP1", "ws://cs");
        action.SetTxJsonContent("01234ABCDEFGHI");
        action.UpdateTxJsonContent(c.written);
        EXPECT_EQ(action.GetTxJsonContent(), c.left);
    }
}

// ---- Reading received frames

struct ReadCase {
    const char* name;
    std::string text;
    int result;
    int type;
    const char* id;
    const char* action;
    const char* code;
    const char* description;
    const char* payload;
    const char* refusal;  // the LOG_ERR line's text, or none
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadFrame : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFrame, SplitsItOrNamesItsFirstDefect)
{
    const ReadCase& c = GetParam();
    OcppJsonDecoder decoder(nullptr);
    s_OcppJsonMessageParameters frame;
    StdoutCapture out;
    const int result = decoder.CheckMessage(c.text, frame);
    out.stop();
    EXPECT_EQ(result, c.result);
    if (c.refusal) {
        EXPECT_EQ(out.messages(), std::vector<std::string>{std::string("LOG_ERR: ") + c.refusal});
        return;
    }
    EXPECT_EQ(out.messages(), std::vector<std::string>{});
    EXPECT_EQ(frame.messageType, c.type);
    EXPECT_EQ(frame.uniqueId, c.id);
    EXPECT_EQ(frame.action, c.action);
    EXPECT_EQ(frame.errorCode, c.code);
    EXPECT_EQ(frame.errorDescription, c.description);
    EXPECT_EQ(frame.payload, c.payload);
}

const char* const kNoType = "Invalid received message (problem with message type)";
const char* const kNoBody = "Invalid received message (problem with JSON body)";
const char* const kNoEnd = "Invalid received message (']' is missing)";
const char* const kNoStart = "Invalid received message ('[' is missing)";

INSTANTIATE_TEST_SUITE_P(
    Decoder, ReadFrame,
    ::testing::Values(
        ReadCase{"Call", R"([2,"id1","Reset",{"type":"Soft"}])", 1, 2, "id1", "Reset", "", "", R"({"type":"Soft"})",
                 nullptr},
        ReadCase{"CallWithBlanks", "[ 2 ,\n \"id1\" ,\t\"Reset\",\r\n {\"type\" : \"Soft\"} ]\n", 1, 2, "id1", "Reset",
                 "", "", R"({"type" : "Soft"})", nullptr},
        ReadCase{"Result", R"([3,"id2",{"a":{"b":[1,2]}}])", 1, 3, "id2", "", "", "", R"({"a":{"b":[1,2]}})",
                 nullptr},
        ReadCase{"Error", R"([4,"id3","GenericError","it \"failed\"",{"x":1}])", 1, 4, "id3", "", "GenericError",
                 "it \"failed\"", R"({"x":1})", nullptr},
        ReadCase{"EscapedQuoteInId", R"([3,"a\"b",{}])", 1, 3, "a\"b", "", "", "", "{}", nullptr},
        ReadCase{"BracesInStrings", R"([3,"id",{"s":"}]","t":"{"}])", 1, 3, "id", "", "", "", R"({"s":"}]","t":"{"})",
                 nullptr},
        ReadCase{"CutShort", R"([2,"id","Reset",{"type":"Soft"})", -2, 0, "", "", "", "", "", kNoEnd},
        ReadCase{"TrailingText", R"([3,"id",{}] [3])", -2, 0, "", "", "", "", "", kNoEnd},
        ReadCase{"ZeroByte", std::string(R"([3,"id",{}])") + '\0' + "[", -2, 0, "", "", "", "", "", kNoEnd},
        ReadCase{"Empty", "", -2, 0, "", "", "", "", "", kNoStart},
        ReadCase{"Object", R"({"a":1})", -2, 0, "", "", "", "", "", kNoStart},
        ReadCase{"NegativeType", R"([-2,"id","A",{}])", -2, 0, "", "", "", "", "", kNoType},
        ReadCase{"TypeAsText", R"(["2","id","A",{}])", -2, 0, "", "", "", "", "", kNoType},
        ReadCase{"TypeWithFraction", R"([2.5,"id","A",{}])", -2, 0, "", "", "", "", "", kNoType},
        ReadCase{"EmptyArray", "[]", -2, 0, "", "", "", "", "", kNoType},
        ReadCase{"TypeAlone", "[2]", -2, 0, "", "", "", "", "", "Invalid received message (',' is missing after message type)"},
        ReadCase{"IdNotText", R"([2,5,"A",{}])", -2, 0, "", "", "", "", "", "Invalid received message (problem with unique ID)"},
        ReadCase{"IdAlone", R"([2,"id"])", -2, 0, "", "", "", "", "", "Invalid received message (',' is missing after unique ID)"},
        ReadCase{"UnknownType", R"([5,"id",{}])", -2, 0, "", "", "", "", "", "Invalid received message (unknown message type)"},
        ReadCase{"ActionNotText", R"([2,"id",7,{}])", -2, 0, "", "", "", "", "", "Invalid received message (problem with action type)"},
        ReadCase{"ActionAlone", R"([2,"id","A"])", -2, 0, "", "", "", "", "", "Invalid received message (',' is missing after action type)"},
        ReadCase{"CallPayloadNotObject", R"([2,"id","A",[]])", -2, 0, "", "", "", "", "", kNoBody},
        ReadCase{"CallTooLong", R"([2,"id","A",{},{}])", -2, 0, "", "", "", "", "", kNoEnd},
        ReadCase{"ResultPayloadNull", R"([3,"id",null])", -2, 0, "", "", "", "", "", kNoBody},
        ReadCase{"ResultTooLong", R"([3,"id",{},"x"])", -2, 0, "", "", "", "", "", kNoEnd},
        ReadCase{"CodeNotText", R"([4,"id",1,"d",{}])", -2, 0, "", "", "", "", "", "Invalid received message (problem with error code)"},
        ReadCase{"CodeAlone", R"([4,"id","c"])", -2, 0, "", "", "", "", "", "Invalid received message (',' is missing after error code)"},
        ReadCase{"DescriptionNotText", R"([4,"id","c",2,{}])", -2, 0, "", "", "", "", "", "Invalid received message (problem with error description)"},
        ReadCase{"NoDetails", R"([4,"id","c","d"])", -2, 0, "", "", "", "", "", kNoBody}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// ---- Decoding and encoding payloads against definitions

const char* const kResetRequest =
    R"({"required":["type"],"properties":{"type":{"type":"string","enum":["Hard","Soft"]}}})";
const char* const kResetResponse =
    R"({"required":["status"],"properties":{"status":{"type":"string","enum":["Accepted","Rejected"]}}})";
const char* const kBootResponse = R"({"required":["currentTime","interval","status"],"properties":{
    "currentTime":{"type":"string","format":"date-time"},"interval":{"type":"integer"},
    "status":{"type":"string","enum":["Accepted","Pending","Rejected"]}}})";
const char* const kStartRequest = R"({"required":["connectorId","timestamp"],"properties":{
    "connectorId":{"type":"integer"},"note":{"type":"string","maxLength":5},
    "timestamp":{"type":"string","format":"date-time"}}})";

class Codec : public ::testing::Test {
protected:
    Codec() : container_(OCPP16_JSON), decoder_(&container_), encoder_(&container_)
    {
        const std::string folder = "/etc/ocpp/DefOcpp1.6/";
        root_.write(folder + "Reset.json", kResetRequest);
        root_.write(folder + "ResetResponse.json", kResetResponse);
        root_.write(folder + "BootNotificationResponse.json", kBootResponse);
        root_.write(folder + "Heartbeat.json", R"({"properties":{}})");
        root_.write(folder + "StartTransaction.json", kStartRequest);
    }

    StationRoot root_;
    OcppDefContainer container_;
    OcppJsonDecoder decoder_;
    OcppJsonEncoder encoder_;
};

TEST_F(Codec, DecodesAReceivedPayloadOrSaysWhyNot)
{
    struct Case {
        const char* name;
        bool request;  // a request of the central system, else the response to the action's own
        const char* action;
        std::string payload;
        int result;
        const char* parameters;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"Request", true, "Reset", R"({"type":"Soft","extra":1})", 1, R"({"type":"Soft"})", {}},
        {"NoDefinition", true, "Teleport", R"({})", -3, "null",
         {"File " + root_.path() + "/etc/ocpp/DefOcpp1.6/Teleport.json does not exist",
          "Cannot find JSON definition object related to superviser request Teleport"}},
        {"NoJson", true, "Reset", R"({"type":)", -1, "null",
         {R"(Cannot convert superviser request body '{"type":' into JSON object)"}},
        {"ValueFault", true, "Reset", R"({"type":"Bogus"})", -6, "{}", {}},
        {"Response", false, "BootNotification", R"({"status":"Accepted","interval":300,"currentTime":"2020-01-01T10:00:00Z"})",
         1, R"({"currentTime":1577872800,"interval":300,"status":"Accepted"})", {}},
        {"ResponseMissesAMember", false, "BootNotification", R"({"status":"Accepted","currentTime":"2020-01-01T10:00:00Z"})",
         -5, R"({"currentTime":1577872800})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcppJsonAction action(c.request ? "" : c.action, "CP1", "ws://cs");
        s_OcppJsonMessageParameters frame;
        frame.action = c.action;
        frame.payload = c.payload;
        StdoutCapture out;
        const int result = c.request ? decoder_.DecodeSuperviserRequest(frame, action)
                                     : decoder_.DecodeSuperviserResponse(frame, action);
        out.stop();
        EXPECT_EQ(result, c.result);
        const Json::Value& parameters =
            c.request ? action.GetJsonRequestParameters() : action.GetJsonResponseParameters();
        EXPECT_EQ(tidewire::WriteJsonText(parameters), tidewire::WriteJsonText(J(c.parameters)));
        std::vector<std::string> errors;
        for (const std::string& line : out.messages()) {
            if (line.rfind("LOG_ERR: ", 0) == 0)
                errors.push_back(line.substr(9));
        }
        if (c.result == 1 || c.result == -3 || c.result == -1) {
            EXPECT_EQ(errors, c.errors);
        } else {
            // The walk's own line, then the decoder's.
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back(), std::string("Cannot decode JSON body object for ") +
                                         (c.request ? "request " : "response ") + c.action);
        }
    }
}

TEST_F(Codec, TheHeartbeatFrameIs57Characters)
{
    OcppJsonAction action("Heartbeat", "CP1", "ws://cs");
    action.GetJsonRequestParameters() = Json::Value(Json::objectValue);
    ASSERT_EQ(encoder_.EncodeChargerRequest(action), 1);
    EXPECT_EQ(action.GetTxJsonContent(), "[2,\"" + action.GetUniqueId() + "\",\"Heartbeat\",{}]");
    EXPECT_EQ(action.GetTxJsonContent().size(), 57u);
    const std::string first = action.GetUniqueId();
    ASSERT_EQ(encoder_.EncodeChargerRequest(action), 1);
    EXPECT_NE(action.GetUniqueId(), first);
}

TEST_F(Codec, WritesTheChargePointsFrames)
{
    struct Case {
        const char* name;
        bool request;
        const char* action;
        const char* id;  // the central system's, for a response
        const char* parameters;
        int result;
        const char* frame;  // with @ for the fresh unique id of a request; empty: nothing stored
    };
    const Case cases[] = {
        {"RequestWithTimeAndUnknownMember", true, "StartTransaction", "",
         R"({"timestamp":1577872800,"connectorId":2,"colour":"blue"})", 1,
         R"([2,"@","StartTransaction",{"connectorId":2,"timestamp":"2020-01-01T10:00:00Z"}])"},
        {"RequestTextsAreEscaped", true, "StartTransaction", "",
         R"({"timestamp":0,"connectorId":1,"note":"a\"b\\"})", 1,
         R"([2,"@","StartTransaction",{"connectorId":1,"note":"a\"b\\","timestamp":"1970-01-01T00:00:00Z"}])"},
        {"RequestWithoutDefinition", true, "Teleport", "", "{}", -1, ""},
        {"RequestMissingAMember", true, "StartTransaction", "", R"({"connectorId":1})", -3, ""},
        {"RequestValueFault", true, "StartTransaction", "", R"({"connectorId":1,"timestamp":0,"note":"too long"})",
         -4, ""},
        {"Response", false, "Reset", "cs-7", R"({"status":"Accepted"})", 1, R"([3,"cs-7",{"status":"Accepted"}])"},
        {"ResponseIdEscaped", false, "Reset", "cs\"8", R"({"status":"Rejected"})", 1,
         R"([3,"cs\"8",{"status":"Rejected"}])"},
        {"ResponseValueFault", false, "Reset", "cs-9", R"({"status":"Perhaps"})", -4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcppJsonAction action(c.action, "CP1", "ws://cs");
        action.SetUniqueId(c.id);
        action.SetTxJsonContent("untouched");
        (c.request ? action.GetJsonRequestParameters() : action.GetJsonResponseParameters()) = J(c.parameters);
        StdoutCapture out;
        const int result = c.request ? encoder_.EncodeChargerRequest(action) : encoder_.EncodeChargerResponse(action);
        out.stop();
        EXPECT_EQ(result, c.result);
        if (c.request) {
            EXPECT_EQ(action.GetUniqueId().size(), 36u);  // renewed even when encoding fails
        }
        std::string expected = *c.frame ? c.frame : "untouched";
        if (const size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, action.GetUniqueId());
        EXPECT_EQ(action.GetTxJsonContent(), expected);
    }
}

TEST(ErrorAnswer, TheErrorTypeChoosesCodeAndDescription)
{
    struct Case {
        e_ErrorType type;
        int result;
        const char* frame;
    } const cases[] = {
        {OCPP_ERROR_PROTOCOL, 1, R"([4,"u1","ProtocolError","Payload for action is invalid.",{}])"},
        {OCPP_ERROR_SECURITY, 1,
         R"([4,"u1","SecurityError","During the processing of action, a security issue occurred preventing )"
         R"(receiver from completing the action successfully.",{}])"},
        {OCPP_ERROR_NOT_SUPPORTED, 1,
         R"([4,"u1","NotSupported","The receiver does not support the requested operation.",{}])"},
        {OCPP_ERROR_INTERNAL, 1,
         R"([4,"u1","InternalError","An internal error occurred and the receiver was not able to process the )"
         R"(requested action successfully.",{}])"},
        {OCPP_ERROR_COMMUNICATION, 1,
         R"([4,"u1","InternalError","An internal error occurred and the receiver was not able to process the )"
         R"(requested action successfully.",{}])"},
        {OCPP_ERROR_NO_RESPONSE, 1,
         R"([4,"u1","InternalError","An internal error occurred and the receiver was not able to process the )"
         R"(requested action successfully.",{}])"},
        {OCPP_ERROR_HANDLER_FAILED, 1,
         R"([4,"u1","InternalError","An internal error occurred and the receiver was not able to process the )"
         R"(requested action successfully.",{}])"},
        {OCPP_ERROR_NONE, -5, ""},
    };
    OcppJsonEncoder encoder(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OcppJsonAction action("Reset", "CP1", "ws://cs");
        action.SetUniqueId("u1");
        action.SetErrorType(c.type);
        StdoutCapture out;
        const int result = encoder.EncodeChargerError(action);
        out.stop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(action.GetTxJsonContent(), c.frame);
        if (c.result == -5) {
            EXPECT_EQ(out.messages(), std::vector<std::string>{"LOG_ERR: No error to be processed"});
        } else {
            EXPECT_EQ(out.messages(), std::vector<std::string>{std::string("LOG_INFO: JSON message for charger fault: ") +
                                                               c.frame});
        }
    }
}

}  // namespace
