// The process-wide manager: factory and destroyer, handlers of central-system requests, the
// calls a host makes before the transports run, and the library's log line.
#include "OcppJsonConnection.h"
#include "OcppJsonManager.h"
#include "OcppSoapAction.h"
#include "OcppSoapManager.h"
#include "support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

using namespace std::chrono;

// TearDown destroys the process-wide manager, so the first GetOcppManagerInstance of the next test
// creates a new one with that test's protocol instead of getting one left over from an earlier
// test.
class Factory : public ::testing::Test {
protected:
    void TearDown() override { DestroyOcppManagerInstance(); }
};

// One row of the factory table: `first` and `second` are the protocols passed to the two calls in
// turn; `protocol`, `soap` and `folder` are what the manager made by the first call must report.
struct FactoryCase {
    int first;
    int second;
    bool soap;
    int protocol;
    const char* folder;
};

class FactoryTable : public Factory, public ::testing::WithParamInterface<FactoryCase> {};

// The second call, though it passes another protocol, gets the manager the first call made. For
// the row {1, 2, true, 1, "/etc/ocpp/DefOcpp1.6"}, the first call makes a SOAP manager of protocol
// 1, and the call with 2 returns that same SOAP manager, still of protocol 1.
TEST_P(FactoryTable, CreatesOnceByTheFirstProtocol)
{
    const FactoryCase& c = GetParam();
    OcppManager* first = GetOcppManagerInstance(static_cast<e_OcppProtocol>(c.first));
    OcppManager* second = GetOcppManagerInstance(static_cast<e_OcppProtocol>(c.second));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, OcppManager::m_pOcppManager);
    EXPECT_EQ(first->GetProtocol(), c.protocol);
    // Exactly one of the two casts succeeds, and which one depends only on the first protocol.
    EXPECT_EQ(dynamic_cast<OcppSoapManager*>(first) != nullptr, c.soap);
    EXPECT_EQ(dynamic_cast<OcppJsonManager*>(first) != nullptr, !c.soap);
    // The definition folder follows the first protocol as well; the row with 7 gets "/etc/ocpp/"
    // with no versioned subfolder.
    EXPECT_EQ(OcppDefContainer(static_cast<e_OcppProtocol>(c.first)).GetFolderPath(), c.folder);
}

INSTANTIATE_TEST_SUITE_P(Protocols, FactoryTable,
                         ::testing::Values(FactoryCase{0, 0, true, 0, "/etc/ocpp/DefOcpp1.5"},
                                           FactoryCase{1, 2, true, 1, "/etc/ocpp/DefOcpp1.6"},
                                           FactoryCase{2, 1, false, 2, "/etc/ocpp/DefOcpp1.6"},
                                           FactoryCase{3, 0, false, 3, "/etc/ocpp/DefOcpp2.0"},
                                           FactoryCase{7, 3, false, 7, "/etc/ocpp/"}));

// After the destroyer the static pointer is null. A later GetOcppManagerInstance builds a fresh
// manager, and its protocol is the new request's, not the destroyed one's.
TEST_F(Factory, DestroyerDeletesOnceAndALaterCallCreatesAFreshManager)
{
    GetOcppManagerInstance(OCPP16_SOAP);
    DestroyOcppManagerInstance();
    EXPECT_EQ(OcppManager::m_pOcppManager, nullptr);
    DestroyOcppManagerInstance();  // nothing left: does nothing
    EXPECT_EQ(OcppManager::m_pOcppManager, nullptr);
    EXPECT_EQ(GetOcppManagerInstance(OCPP20_JSON)->GetProtocol(), OCPP20_JSON);
}

// Each manager builds actions of its own kind. A new action has an empty unique id, no error and
// null request parameters until a caller fills them in.
TEST_F(Factory, CreateActionGivesTheManagerKindAndSendActionRefusesTheOtherKind)
{
    StdoutCapture out;
    OcppJsonManager json(OCPP16_JSON);
    OcppSoapManager soap(OCPP16_SOAP);
    std::unique_ptr<OcppAction> jsonAction(json.CreateAction("BootNotification", "CP1", "ws://cs/ocpp"));
    std::unique_ptr<OcppAction> soapAction(soap.CreateAction("Heartbeat", "CP2", "http://cs/ocpp"));
    ASSERT_NE(dynamic_cast<OcppJsonAction*>(jsonAction.get()), nullptr);
    ASSERT_NE(dynamic_cast<OcppSoapAction*>(soapAction.get()), nullptr);
    EXPECT_EQ(jsonAction->GetType(), "BootNotification");
    EXPECT_EQ(jsonAction->GetChargeBoxId(), "CP1");
    EXPECT_EQ(jsonAction->GetUrl(), "ws://cs/ocpp");
    EXPECT_EQ(jsonAction->GetUniqueId(), "");
    EXPECT_EQ(jsonAction->GetErrorType(), OCPP_ERROR_NONE);
    EXPECT_TRUE(jsonAction->GetJsonRequestParameters().isNull());

    // Passing an action of the other kind fails the cast check and returns -1, with one LOG_ERR
    // line per call.
    EXPECT_EQ(json.SendAction(soapAction.get()), -1);
    EXPECT_EQ(soap.SendAction(jsonAction.get()), -1);
    // Not started: the right kind is refused too, and stays the caller's.
    EXPECT_EQ(json.SendAction(jsonAction.get()), -1);
    // The three lines come in call order. The last shows that a manager that was never started
    // checks whether it is running only after the kind check passes.
    EXPECT_EQ(out.messages(), (std::vector<std::string>{
                                  "LOG_ERR: Cannot cast OCPP generic action into OCPP JSON action",
                                  "LOG_ERR: Cannot cast OCPP generic action into OCPP SOAP action",
                                  "LOG_ERR: Manager is not running, action BootNotification refused"}));
    // The refused action can still be read, because a refusal leaves it with its unique_ptr.
    EXPECT_EQ(soapAction->GetType(), "Heartbeat");
}

// The JSON manager ignores the port and logs that it has none to set. The SOAP manager starts at
// 8080 and prints a plain line that is not a LOG_ message, so lines() holds two entries while
// messages() holds only the JSON one.
TEST(ListenPort, OnlyTheSoapManagerListens)
{
    StdoutCapture out;
    OcppJsonManager json(OCPP20_JSON);
    json.SetSoapServerListenPort(9090);
    OcppSoapManager soap(OCPP15_SOAP);
    EXPECT_EQ(soap.GetListenPort(), 8080);
    soap.SetSoapServerListenPort(9090);
    EXPECT_EQ(soap.GetListenPort(), 9090);
    ASSERT_EQ(out.lines().size(), 2u);
    EXPECT_EQ(out.lines()[1], "Set new listen port 9090 for SOAP server");
    EXPECT_EQ(out.messages(), (std::vector<std::string>{"LOG_INFO: No listen port to set"}));
}

// Each case wipes the station root's etc folder first, so a definition folder made for one case
// cannot satisfy a later one. Without the folder, Init returns -1 with two errors. With it, Init
// returns 1, and the destroyer stops the lws loop that Init started.
TEST(ManagerInit, FailsWithItsCauseAndClosesItself)
{
    StationRoot root;
    struct Case {
        e_OcppProtocol protocol;
        bool folderPresent;
        int result;
        std::vector<std::string> lines;  // from Init to the destroyer
    };
    const Case cases[] = {
        {OCPP20_JSON, false, -1,
         {"LOG_ERR: Directory " + root.path() + "/etc/ocpp/DefOcpp2.0 dos not exist",
          "LOG_ERR: Cannot initialize environment of OCPP definition container"}},
        {OCPP16_SOAP, false, -1,
         {"LOG_ERR: Directory " + root.path() + "/etc/ocpp/DefOcpp1.6 dos not exist",
          "LOG_ERR: Cannot initialize environment of OCPP definition container"}},
        {OCPP16_JSON, true, 1, {"LOG_INFO: Start the global lws loop...", "LOG_INFO: Quit the global lws loop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        std::filesystem::remove_all(root.path() + "/etc");
        if (c.folderPresent)
            root.makeFolder(OcppDefContainer(c.protocol).GetFolderPath());
        OcppManager* manager = GetOcppManagerInstance(c.protocol);
        // Capture starts after the factory call, so only lines from Init through the destroyer are
        // compared.
        StdoutCapture out;
        EXPECT_EQ(manager->Init(), c.result);
        DestroyOcppManagerInstance();
        EXPECT_EQ(out.messages(), c.lines);
    }
}

TEST(ManagerLibrary, DisplaysTheWebSocketLibraryVersion)
{
    StdoutCapture out;
    OcppJsonManager(OCPP16_JSON).DisplayLwsVersion();
    ASSERT_EQ(out.messages().size(), 1u);
    // rfind with position 0 checks only for a prefix, so any 4.x release of the library passes.
    EXPECT_EQ(out.messages()[0].rfind("LOG_INFO: Libwebsockets version: 4.", 0), 0u) << out.messages()[0];
}

// Reaches the handler contract that both transports run for a central-system request.
class HandlerProbe : public OcppJsonManager {
public:
    HandlerProbe() : OcppJsonManager(OCPP16_JSON) {}
    using OcppManager::RunSuperviserHandler;
};

// Records what the handler saw: how many calls it got and which user pointer came back. `result`
// is what the handler returns; `chosen`, unless it is OCPP_ERROR_NONE, is set on the action first.
struct Served {
    int result;
    e_ErrorType chosen;
    void* user = nullptr;
    int calls = 0;
};

// Copies the request's type into the response status, so a test can see that the handler filled
// the very action that RunSuperviserHandler passed in.
int serve(void* user, OcppAction* action)
{
    auto* served = static_cast<Served*>(user);
    ++served->calls;
    served->user = user;
    action->GetJsonResponseParameters()["status"] = action->GetJsonRequestParameters()["type"];
    if (served->chosen != OCPP_ERROR_NONE)
        action->SetErrorType(served->chosen);
    return served->result;
}

// `expected` is RunSuperviserHandler's return, and `errorType` is the action's error afterwards;
// `lines` are the LOG messages of that run.
struct HandlerCase {
    const char* name;
    bool registered;
    int result;
    e_ErrorType chosen;
    int expected;
    e_ErrorType errorType;
    std::vector<std::string> lines;
};

class HandlerTable : public ::testing::TestWithParam<HandlerCase> {};

// Handler results 0 and 3 both give 1; a negative result gives -1. The action keeps the handler's
// chosen error, or OCPP_ERROR_HANDLER_FAILED when it chose none. With no handler registered,
// nothing is called and the error is OCPP_ERROR_NOT_SUPPORTED.
TEST_P(HandlerTable, TheHandlerOutcomeChoosesTheReply)
{
    const HandlerCase& c = GetParam();
    HandlerProbe manager;
    Served served{c.result, c.chosen};
    OcppManager::t_InCallbackParameters handler{serve, &served};
    if (c.registered)
        manager.SetCallbackParameters("Reset", &handler);
    OcppJsonAction action("Reset", "CP1", "ws://cs");
    action.GetJsonRequestParameters()["type"] = "Soft";

    StdoutCapture out;
    EXPECT_EQ(manager.RunSuperviserHandler(action), c.expected);
    EXPECT_EQ(action.GetErrorType(), c.errorType);
    EXPECT_EQ(out.messages(), c.lines);
    EXPECT_EQ(served.calls, c.registered ? 1 : 0);
    if (c.registered) {
        EXPECT_EQ(served.user, &served);
        EXPECT_EQ(action.GetJsonResponseParameters()["status"], "Soft");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HandlerTable,
    ::testing::Values(
        HandlerCase{"Served", true, 0, OCPP_ERROR_NONE, 1, OCPP_ERROR_NONE,
                    {"LOG_INFO: Call function related to received action"}},
        HandlerCase{"ServedPositive", true, 3, OCPP_ERROR_NONE, 1, OCPP_ERROR_NONE,
                    {"LOG_INFO: Call function related to received action"}},
        HandlerCase{"FailedWithoutChoice", true, -1, OCPP_ERROR_NONE, -1, OCPP_ERROR_HANDLER_FAILED,
                    {"LOG_INFO: Call function related to received action",
                     "LOG_ERR: Problem occurred in callback of superviser request Reset"}},
        HandlerCase{"FailedAsSecurity", true, -1, OCPP_ERROR_SECURITY, -1, OCPP_ERROR_SECURITY,
                    {"LOG_INFO: Call function related to received action",
                     "LOG_ERR: Problem occurred in callback of superviser request Reset"}},
        HandlerCase{"FailedAsProtocol", true, -2, OCPP_ERROR_PROTOCOL, -1, OCPP_ERROR_PROTOCOL,
                    {"LOG_INFO: Call function related to received action",
                     "LOG_ERR: Problem occurred in callback of superviser request Reset"}},
        HandlerCase{"Missing", false, 0, OCPP_ERROR_NONE, -1, OCPP_ERROR_NOT_SUPPORTED,
                    {"LOG_ERR: No callback is defined for superviser request Reset"}}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

// The second registration under "Reset" replaces the first, and "reset" makes a separate entry
// because names are compared with case. So only `second` runs.
TEST(Handlers, ALaterRegistrationReplacesAndCloseForgetsThemAll)
{
    HandlerProbe manager;
    Served first{0, OCPP_ERROR_NONE};
    Served second{0, OCPP_ERROR_NONE};
    OcppManager::t_InCallbackParameters one{serve, &first};
    OcppManager::t_InCallbackParameters two{serve, &second};
    manager.SetCallbackParameters("Reset", &one);
    manager.SetCallbackParameters("Reset", &two);
    // Names match exactly, case included.
    manager.SetCallbackParameters("reset", &one);

    StdoutCapture out;
    OcppJsonAction action("Reset", "CP1", "ws://cs");
    EXPECT_EQ(manager.RunSuperviserHandler(action), 1);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);

    // Close runs twice; the second finds nothing left to clear. Afterwards "Reset" has no handler:
    // the result is -1 with NOT_SUPPORTED, and `second` is not called again.
    manager.Close();
    manager.Close();
    OcppJsonAction later("Reset", "CP1", "ws://cs");
    EXPECT_EQ(manager.RunSuperviserHandler(later), -1);
    EXPECT_EQ(later.GetErrorType(), OCPP_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(second.calls, 1);
}

// The line's bytes: local date of the station clock, the program's name, source file, the
// no-break space, the function, the level word, the text.
TEST(LogLine, HasTheExactBytes)
{
    // The caller's TZ is saved here and restored at the end, so later tests format local times in
    // the same zone as before.
    const char* savedZone = std::getenv("TZ");
    const std::string zone = savedZone ? savedZone : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    {
        // 1709622429 seconds after the epoch is 07:07:09 UTC; Paris in March is UTC+1, so the line
        // must show 08:07:09.
        ClockOverride clock(system_clock::from_time_t(1709622429));  // 2024-03-05 07:07:09 UTC
        StdoutCapture out;
        OcppJsonManager(OCPP16_JSON).SetSoapServerListenPort(1);
        EXPECT_EQ(out.text(), std::string("2024-03-05 08:07:09  ") + program_invocation_short_name +
                                  "  [OcppManager.cpp |\xC2\xA0SetSoapServerListenPort()]  <LOG_INFO>  No listen port "
                                  "to set\n");
    }
    // TZ is restored only if the caller had set it, and otherwise removed; tzset then reloads the
    // zone from it.
    if (savedZone)
        ::setenv("TZ", zone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
