// The message definitions written at build time from the published schemas: complete, in the
// form the walks read, the same whichever published source they come from, and such that every
// OCPP-J payload of those schemas goes through the walks and satisfies an independent peer.
#include "JsonText.h"
#include "OcppDefContainer.h"
#include "OcppJsonDecoder.h"
#include "OcppJsonEncoder.h"
#include "OcppSoapAction.h"
#include "OcppSoapDecoder.h"
#include "OcppSoapEncoder.h"
#include "support.h"
#include "system/command_runner.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

Json::Value readText(const std::string& text)
{
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << text << errors;
    return value;
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Json::Value readJson(const fs::path& file)
{
    return readText(contentOf(file));
}

// The definitions folder is the station's /etc/ocpp/ for these tests.
class Definitions : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("STATION_ROOT", TIDEWIRE_DEFS_DIR, 1); }
    void TearDown() override { ::unsetenv("STATION_ROOT"); }
    static fs::path folder(const char* name) { return fs::path(TIDEWIRE_DEFS_DIR) / "etc/ocpp" / name; }
};

TEST_F(Definitions, EveryFileLoadsWithoutReferencesLeft)
{
    struct Case {
        e_OcppProtocol protocol;
        const char* folder;
        size_t files;
    };
    for (const Case& c : {Case{OCPP15_SOAP, "DefOcpp1.5", 48}, Case{OCPP16_JSON, "DefOcpp1.6", 78},
                          Case{OCPP20_JSON, "DefOcpp2.0", 128}}) {
        SCOPED_TRACE(c.folder);
        OcppDefContainer container(c.protocol);
        ASSERT_EQ(container.InitEnv(), 1);
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder(c.folder))) {
            EXPECT_EQ(contentOf(entry.path()).find("$ref"), std::string::npos) << entry.path();
            const std::string name = entry.path().stem().string();
            const bool response = name.size() > 8 && name.compare(name.size() - 8, 8, "Response") == 0;
            const Json::Value* definition = container.GetJsonObj(response ? name.substr(0, name.size() - 8) : name,
                                                                 response ? OCPP_MESSAGE_RESPONSE : OCPP_MESSAGE_REQUEST);
            ASSERT_NE(definition, nullptr) << entry.path();
            EXPECT_TRUE((*definition)["properties"].isObject()) << entry.path();
            ++files;
        }
        EXPECT_EQ(files, c.files);
    }
}

// What the walks read of a definition: members, types, lengths, formats, enum sets, required sets.
Json::Value essentials(const Json::Value& definition)
{
    Json::Value out(Json::objectValue);
    for (const char* key : {"type", "maxLength", "format"}) {
        if (definition.isMember(key))
            out[key] = definition[key];
    }
    for (const char* key : {"enum", "required"}) {
        if (!definition.isMember(key) || definition[key].empty())
            continue;
        std::set<std::string> sorted;
        for (const Json::Value& item : definition[key])
            sorted.insert(item.asString());
        for (const std::string& item : sorted)
            out[key].append(item);
    }
    if (definition.isMember("properties")) {
        out["properties"] = Json::Value(Json::objectValue);
        for (const std::string& name : definition["properties"].getMemberNames())
            out["properties"][name] = essentials(definition["properties"][name]);
    }
    if (definition.isMember("items"))
        out["items"] = essentials(definition["items"]);
    return out;
}

// Paths where two essentials differ.
void differences(const Json::Value& a, const Json::Value& b, const std::string& path, std::vector<std::string>& out)
{
    if (a.isObject() && b.isObject()) {
        std::set<std::string> names;
        for (const std::string& name : a.getMemberNames())
            names.insert(name);
        for (const std::string& name : b.getMemberNames())
            names.insert(name);
        for (const std::string& name : names)
            differences(a[name], b[name], path + "/" + name, out);
    } else if (a != b) {
        out.push_back(path);
    }
}

TEST_F(Definitions, The16FolderIsTheSameFromTheSoapDescriptions)
{
    std::vector<std::string> found;
    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TIDEWIRE_DEFS_DIR) / "wsdl-DefOcpp1.6")) {
        const std::string name = entry.path().filename().string();
        differences(essentials(readJson(entry.path())), essentials(readJson(folder("DefOcpp1.6") / name)), name, found);
        ++compared;
    }
    EXPECT_EQ(compared, 56u);
    std::sort(found.begin(), found.end());
    // The JSON schemas require meterValue and also accept the misspelt unit "Celcius".
    EXPECT_EQ(found, (std::vector<std::string>{
                         "MeterValues.json/properties/meterValue/items/properties/sampledValue/items/properties/unit/enum",
                         "MeterValues.json/required",
                         "StopTransaction.json/properties/transactionData/items/properties/sampledValue/items/"
                         "properties/unit/enum"}));
}

std::string run(const std::vector<std::string>& command)
{
    plateforme::CommandOptions options;
    options.captureOutput = true;
    options.mergeStderr = true;
    options.timeout = std::chrono::seconds(60);
    const plateforme::CommandResult result = plateforme::runCommand(command, options);
    EXPECT_TRUE(result.succeeded()) << plateforme::describe(result) << "\n" << result.output;
    return result.output;
}

// Every payload made from the published schemas decodes, encodes, satisfies the peer's strict
// validator and decodes back to the same parameters, over OCPP-J and over SOAP.
TEST_F(Definitions, SchemaPayloadsGoThroughTheWalksAndSatisfyThePeer)
{
    StationRoot scratch;
    ::setenv("STATION_ROOT", TIDEWIRE_DEFS_DIR, 1);
    const std::string peer = OCPP_SCHEMA_PEER_DIR;
    const std::string instances = scratch.path() + "/instances.json";
    run({NODE_EXECUTABLE, peer + "/instances.js", instances});

    OcppDefContainer definitions16(OCPP16_JSON);
    OcppDefContainer definitions20(OCPP20_JSON);
    Json::Value encoded(Json::arrayValue);
    size_t soapChecked = 0;
    for (const Json::Value& instance : readJson(instances)) {
        const std::string what = instance["schemaId"].asString() + " " + instance["protocol"].asString() + " " +
                                 instance["kind"].asString();
        SCOPED_TRACE(what);
        OcppDefContainer& container = instance["protocol"] == "1.6" ? definitions16 : definitions20;
        const Json::Value* definition = container.GetJsonObj(
            instance["action"].asString(),
            instance["direction"] == "request" ? OCPP_MESSAGE_REQUEST : OCPP_MESSAGE_RESPONSE);
        ASSERT_NE(definition, nullptr);

        Json::Value parameters, payload, again;
        ASSERT_EQ(OcppJsonDecoder::DecodeJsonBody(instance["payload"], *definition, parameters), 1);
        ASSERT_EQ(OcppJsonEncoder::EncodeJsonBody(parameters, *definition, payload), 1);
        // Through the text that goes on the wire.
        ASSERT_EQ(OcppJsonDecoder::DecodeJsonBody(readText(tidewire::WriteJsonText(payload)), *definition, again), 1);
        EXPECT_EQ(again, parameters);

        Json::Value record;
        record["protocol"] = instance["protocol"];
        record["schemaId"] = instance["schemaId"];
        record["payload"] = payload;
        encoded.append(record);

        // SOAP carries no empty object: only the payloads with every member go that way.
        if (instance["kind"] == "all") {
            tinyxml2::XMLDocument document;
            tinyxml2::XMLElement* body = document.NewElement("ns2:body");
            document.InsertEndChild(body);
            ASSERT_EQ(OcppSoapEncoder::EncodeSoapBody(parameters, *definition, document, body), 1);
            tinyxml2::XMLPrinter printer(nullptr, true);
            document.Print(&printer);
            tinyxml2::XMLDocument received;
            ASSERT_EQ(received.Parse(printer.CStr()), tinyxml2::XML_SUCCESS);
            Json::Value fromSoap;
            ASSERT_EQ(OcppSoapDecoder::DecodeSoapBody(received.RootElement(), *definition, fromSoap), 1);
            EXPECT_EQ(fromSoap, parameters);
            ++soapChecked;
        }
    }
    EXPECT_EQ(encoded.size(), 2u * (78 + 128));
    EXPECT_EQ(soapChecked, 78u + 128);

    const std::string payloads = scratch.path() + "/encoded.json";
    std::ofstream(payloads) << tidewire::WriteJsonText(encoded);
    EXPECT_NE(run({NODE_EXECUTABLE, peer + "/validate.js", payloads}).find("412 valid, 0 refused"), std::string::npos);
}

// The operations of the central system's service: the charge point sends their requests and
// receives their answers (DataTransfer belongs to both services).
const std::set<std::string> kCentralSystemService{
    "Authorize", "BootNotification", "DataTransfer", "DiagnosticsStatusNotification", "FirmwareStatusNotification",
    "Heartbeat", "MeterValues", "StartTransaction", "StatusNotification", "StopTransaction"};

// Whether the library writes this message: the requests of the central system's service and the
// answers of the charge point's.
bool writtenByTheCharger(const std::string& action, bool request)
{
    const bool centralSystems = kCentralSystemService.count(action) > 0;
    return request ? centralSystems : !centralSystems || action == "DataTransfer";
}

// The SOAP messages the library writes for one version, kept as files and checked by the peer's
// schema check against that version's service descriptions.
class SoapMessages {
public:
    SoapMessages(e_OcppProtocol protocol, const char* version)
        : definitions_(protocol), encoder_(protocol, &definitions_)
    {
        // The scratch folder holds the messages; the definitions are the built ones.
        ::setenv("STATION_ROOT", TIDEWIRE_DEFS_DIR, 1);
        const fs::path wsdl = fs::path(TIDEWIRE_DEFS_DIR) / "fetched/standard/package/wsdl";
        check_ = {NODE_EXECUTABLE, std::string(OCPP_SCHEMA_PEER_DIR) + "/soap_schema.js",
                  "--wsdl", (wsdl / ("OCPP_CentralSystemService_" + std::string(version) + ".wsdl")).string(),
                  "--wsdl", (wsdl / ("OCPP_ChargePointService_" + std::string(version) + ".wsdl")).string()};
    }

    // The message of `action` with `payload` (in its OCPP-J form when `fromJson`, else in the
    // parameters' form), encoded as the library sends it.
    void Write(const std::string& action, bool request, const Json::Value& payload, bool fromJson, const std::string& tag)
    {
        const std::string name = action + (request ? "" : "Response");
        SCOPED_TRACE(name + " " + tag);
        OcppSoapAction message(action, "CP1", "http://cs.example/ocpp");
        message.SetUniqueId("urn:uuid:6f1b6d3e-0000-4000-8000-000000000001");
        message.SetFromAddress("http://127.0.0.1:8080");
        const Json::Value* definition = definitions_.GetJsonObj(action, request ? OCPP_MESSAGE_REQUEST : OCPP_MESSAGE_RESPONSE);
        ASSERT_NE(definition, nullptr);
        Json::Value& parameters = request ? message.GetJsonRequestParameters() : message.GetJsonResponseParameters();
        if (fromJson)
            ASSERT_EQ(OcppJsonDecoder::DecodeJsonBody(payload, *definition, parameters), 1);
        else
            parameters = payload;
        ASSERT_EQ(request ? encoder_.EncodeChargerRequest(message) : encoder_.EncodeChargerResponse(message), 1);
        Keep(name + "-" + tag, message.GetTxSoapContent());
    }
    // A fault of each kind.
    void WriteFaults()
    {
        for (e_ErrorType error : {OCPP_ERROR_PROTOCOL, OCPP_ERROR_SECURITY, OCPP_ERROR_NOT_SUPPORTED, OCPP_ERROR_INTERNAL}) {
            OcppSoapAction message("Reset", "CP1", "");
            message.SetErrorType(error);
            ASSERT_EQ(encoder_.EncodeChargerError(message), 1);
            Keep("fault" + std::to_string(static_cast<int>(error)), message.GetTxSoapContent());
        }
    }
    size_t Written() const { return check_.size() - 6; }
    // Whether every message satisfies the schema (the refusals reported otherwise).
    void ExpectAllValid() { EXPECT_NE(run(check_).find(std::to_string(Written()) + " valid, 0 refused"), std::string::npos); }

private:
    void Keep(const std::string& name, const std::string& text)
    {
        const std::string file = scratch_.path() + "/" + name + ".xml";
        std::ofstream(file) << text;
        check_.push_back(file);
    }

    StationRoot scratch_;
    OcppDefContainer definitions_;
    OcppSoapEncoder encoder_;
    std::vector<std::string> check_;
};

// Every OCPP 1.6 SOAP message the library writes (the charge point's requests, its answers to the
// central system and its faults), made from the published JSON schemas with the required members
// only and with every member, satisfies the XML schema of the published service descriptions:
// members in the schema's order, required ones present, values of their types, lengths and
// enumerations.
TEST_F(Definitions, EverySoapMessageWrittenSatisfiesTheServiceSchema)
{
    StationRoot scratch;
    const std::string instances = scratch.path() + "/instances.json";
    run({NODE_EXECUTABLE, std::string(OCPP_SCHEMA_PEER_DIR) + "/instances.js", instances});
    SoapMessages messages(OCPP16_SOAP, "1.6");
    for (const Json::Value& instance : readJson(instances)) {
        const std::string action = instance["action"].asString();
        const bool request = instance["direction"] == "request";
        // Only the messages of the service descriptions travel over SOAP.
        const std::string name = action + (request ? "" : "Response");
        if (instance["protocol"] == "1.6" && writtenByTheCharger(action, request) &&
            fs::exists(fs::path(TIDEWIRE_DEFS_DIR) / "wsdl-DefOcpp1.6" / (name + ".json")))
            messages.Write(action, request, instance["payload"], true, instance["kind"].asString());
    }
    messages.WriteFaults();
    // 10 requests and 19 answers, each with the required members and with all; 4 faults.
    EXPECT_EQ(messages.Written(), 2u * (10 + 19) + 4);
    messages.ExpectAllValid();
}

// A value of every member of `definition`, in the parameters' form: the last item of an enum, a
// date-time as seconds, one item per array.
Json::Value sampleOf(const Json::Value& definition)
{
    const std::string type = definition["type"].asString();
    if (type == "object" || definition.isMember("properties")) {
        Json::Value out(Json::objectValue);
        for (const std::string& name : definition["properties"].getMemberNames())
            out[name] = sampleOf(definition["properties"][name]);
        return out;
    }
    if (type == "array") {
        Json::Value items(Json::arrayValue);
        items.append(sampleOf(definition["items"]));
        return items;
    }
    if (type == "integer" || type == "number")
        return 3;
    if (type == "boolean")
        return true;
    if (definition.isMember("enum"))
        return definition["enum"][definition["enum"].size() - 1];
    if (definition["format"] == "date-time")
        return Json::UInt64{1714558530};
    if (definition["format"] == "uri")
        return "http://cs.example/ocpp";
    return std::string(std::min<Json::LargestUInt>(definition.get("maxLength", 5).asLargestUInt(), 5), 'x');
}

// The same for OCPP 1.5, every member of each message filled from its definition.
TEST_F(Definitions, Every15SoapMessageWrittenSatisfiesTheServiceSchema)
{
    SoapMessages messages(OCPP15_SOAP, "1.5");
    for (const auto& entry : fs::directory_iterator(folder("DefOcpp1.5"))) {
        std::string action = entry.path().stem().string();
        const bool request = !(action.size() > 8 && action.compare(action.size() - 8, 8, "Response") == 0);
        if (!request)
            action.resize(action.size() - 8);
        if (writtenByTheCharger(action, request))
            messages.Write(action, request, sampleOf(readJson(entry.path())), false, "all");
    }
    messages.WriteFaults();
    EXPECT_EQ(messages.Written(), 10u + 15 + 4);
    messages.ExpectAllValid();
}

}  // namespace
