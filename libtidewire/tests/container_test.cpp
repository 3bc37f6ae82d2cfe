// The definition container on real files under a temporary station root.
#include "OcppDefContainer.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

class Container : public ::testing::Test {
protected:
    StationRoot root;
};

TEST_F(Container, ReadsTheFolderOfItsProtocol)
{
    struct Case {
        e_OcppProtocol protocol;
        const char* folder;
    };
    for (const Case& c : {Case{OCPP15_SOAP, "/etc/ocpp/DefOcpp1.5"}, Case{OCPP16_SOAP, "/etc/ocpp/DefOcpp1.6"},
                          Case{OCPP16_JSON, "/etc/ocpp/DefOcpp1.6"}, Case{OCPP20_JSON, "/etc/ocpp/DefOcpp2.0"},
                          Case{static_cast<e_OcppProtocol>(9), "/etc/ocpp"}}) {
        SCOPED_TRACE(c.folder);
        root.write(std::string(c.folder) + "/Reset.json", std::string("{\"title\": \"") + c.folder + "\"}");
        OcppDefContainer container(c.protocol);
        EXPECT_EQ(container.InitEnv(), 1);
        const Json::Value* definition = container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ((*definition)["title"], c.folder);
    }
}

TEST_F(Container, LoadsEachFileOnceAndKeepsIt)
{
    const std::string file = "/etc/ocpp/DefOcpp1.6/HeartbeatResponse.json";
    root.write(file, "// the central system's time\n{\"properties\": {\"currentTime\": {\"type\": \"string\"}}}");
    OcppDefContainer container(OCPP16_JSON);
    StdoutCapture out;
    const Json::Value* first = container.GetJsonObj("Heartbeat", OCPP_MESSAGE_RESPONSE);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE((*first)["properties"].isMember("currentTime"));
    std::filesystem::remove(root.path() + file);
    EXPECT_EQ(container.GetJsonObj("Heartbeat", OCPP_MESSAGE_RESPONSE), first);
    // The request and any other message type name the bare action.
    EXPECT_EQ(container.GetJsonObj("Heartbeat", OCPP_MESSAGE_REQUEST), nullptr);
    EXPECT_EQ(container.GetJsonObj("Heartbeat", static_cast<e_MessageType>(5)), nullptr);
    EXPECT_EQ(out.messages(), (std::vector<std::string>{
                                  "LOG_ERR: File " + root.path() + "/etc/ocpp/DefOcpp1.6/Heartbeat.json does not exist",
                                  "LOG_ERR: File " + root.path() + "/etc/ocpp/DefOcpp1.6/Heartbeat.json does not exist"}));
}

TEST_F(Container, RetriesAMissingFileUntilItIsInstalled)
{
    root.makeFolder("/etc/ocpp/DefOcpp1.6");
    OcppDefContainer container(OCPP16_SOAP);
    StdoutCapture out;
    EXPECT_EQ(container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST), nullptr);
    EXPECT_EQ(container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST), nullptr);
    root.write("/etc/ocpp/DefOcpp1.6/Reset.json", "{\"properties\": {}}");
    EXPECT_NE(container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST), nullptr);
    const std::string missing = "LOG_ERR: File " + root.path() + "/etc/ocpp/DefOcpp1.6/Reset.json does not exist";
    EXPECT_EQ(out.messages(), (std::vector<std::string>{missing, missing}));
}

TEST_F(Container, CachesNothingFromAFileThatIsNoJson)
{
    root.write("/etc/ocpp/DefOcpp2.0/Reset.json", "{");
    OcppDefContainer container(OCPP20_JSON);
    StdoutCapture out;
    EXPECT_EQ(container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST), nullptr);
    root.write("/etc/ocpp/DefOcpp2.0/Reset.json", "{\"properties\": {}}");
    EXPECT_NE(container.GetJsonObj("Reset", OCPP_MESSAGE_REQUEST), nullptr);
    EXPECT_EQ(out.messages(), (std::vector<std::string>{"LOG_ERR: Cannot parse JSON file " + root.path() +
                                                       "/etc/ocpp/DefOcpp2.0/Reset.json"}));
}

TEST_F(Container, InitEnvNamesTheMissingFolder)
{
    root.makeFolder("/etc/ocpp/DefOcpp1.6");
    OcppDefContainer container(OCPP20_JSON);
    StdoutCapture out;
    EXPECT_EQ(container.InitEnv(), -1);
    EXPECT_EQ(out.messages(), (std::vector<std::string>{"LOG_ERR: Directory " + root.path() +
                                                       "/etc/ocpp/DefOcpp2.0 dos not exist"}));
}

TEST_F(Container, InitEnvRefusesAFileInPlaceOfTheFolder)
{
    root.write("/etc/ocpp/DefOcpp1.5", "not a folder");
    StdoutCapture out;
    EXPECT_EQ(OcppDefContainer(OCPP15_SOAP).InitEnv(), -1);
}

}  // namespace
