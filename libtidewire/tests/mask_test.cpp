// The masking step that every payload dump passes before it is logged.
#include "PayloadMask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char* name;
    std::string dump;
    std::string logged;
};

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, HidesSecretsAndKeepsTheRest)
{
    EXPECT_EQ(tidewire::MaskSecrets(GetParam().dump), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, MaskTable,
    ::testing::Values(
        MaskCase{"UrlPassword", R"({"location":"ftp://user:s3cr#t@ftp.example.net:21/fw.bin"})",
                 R"({"location":"ftp://user:***@ftp.example.net:21/fw.bin"})"},
        MaskCase{"PasswordHoldingAtAndColon", "ws://CP1:Zq:7@x?y%2Fw@127.0.0.1:9000/ocpp/CP1",
                 "ws://CP1:***@127.0.0.1:9000/ocpp/CP1"},
        MaskCase{"TwoUrls", "wss://cp:pw@cs/ocpp and https://a:b@c/", "wss://cp:***@cs/ocpp and https://a:***@c/"},
        MaskCase{"UrlWithoutPassword", R"({"location":"ftp://user@host/x","other":"a:b@c"})",
                 R"({"location":"ftp://user@host/x","other":"a:b@c"})"},
        MaskCase{"AtAfterThePath", "http://host/path:x@y", "http://host/path:x@y"},
        MaskCase{"AuthorizationKeyFrame",
                 R"([2,"42","ChangeConfiguration",{"key":"AuthorizationKey","value":"0011aabb"}])",
                 R"([2,"42","ChangeConfiguration",{"key":"AuthorizationKey","value":"***"}])"},
        MaskCase{"AuthorizationKeyValueFirst", R"({ "value" : "k\"ey", "key" : "AuthorizationKey" })",
                 R"({ "value" : "***", "key" : "AuthorizationKey" })"},
        MaskCase{"OtherKeyKept", R"({"key":"HeartbeatInterval","value":"300"})",
                 R"({"key":"HeartbeatInterval","value":"300"})"},
        MaskCase{"ConfigurationList",
                 R"({"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"abc"},)"
                 R"({"key":"MeterValueSampleInterval","readonly":false,"value":"60"}]})",
                 R"({"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"***"},)"
                 R"({"key":"MeterValueSampleInterval","readonly":false,"value":"60"}]})"},
        MaskCase{"BasicAuthPassword",
                 R"({"setVariableData":[{"attributeValue":"hunter22","component":{"name":"SecurityCtrlr"},)"
                 R"("variable":{"name":"BasicAuthPassword"}},{"attributeValue":"60","component":{"name":"OCPPCommCtrlr"},)"
                 R"("variable":{"name":"HeartbeatInterval"}}]})",
                 R"({"setVariableData":[{"attributeValue":"***","component":{"name":"SecurityCtrlr"},)"
                 R"("variable":{"name":"BasicAuthPassword"}},{"attributeValue":"60","component":{"name":"OCPPCommCtrlr"},)"
                 R"("variable":{"name":"HeartbeatInterval"}}]})"},
        MaskCase{"SoapAuthorizationKey",
                 "<s:Body><ns2:changeConfigurationRequest><ns2:key>AuthorizationKey</ns2:key>"
                 "<ns2:value>a&amp;b</ns2:value></ns2:changeConfigurationRequest></s:Body>",
                 "<s:Body><ns2:changeConfigurationRequest><ns2:key>AuthorizationKey</ns2:key>"
                 "<ns2:value>***</ns2:value></ns2:changeConfigurationRequest></s:Body>"},
        MaskCase{"EmptyKeyValue", R"({"key":"AuthorizationKey","value":"","x":""})",
                 R"({"key":"AuthorizationKey","value":"","x":""})"},
        MaskCase{"NotParsable", "[2,\"1\",\"ChangeConfiguration\",{\"key\":\"AuthorizationKey\"",
                 "[2,\"1\",\"ChangeConfiguration\",{\"key\":\"AuthorizationKey\""}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

}  // namespace
