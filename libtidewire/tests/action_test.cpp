// Actions: result callbacks, unique ids; Timeout: deadlines and the reconnection back-off on
// the station clock.
#include "OcppJsonConnection.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace std::chrono;

struct CallbackCase {
    const char* name;
    bool success;      // which of the two callbacks
    bool set;          // a function is set
    int returned;      // what the function returns
    int expected;
    std::vector<std::string> lines;
};

class CallbackTable : public ::testing::TestWithParam<CallbackCase> {};

struct Seen {
    int returned;
    void* user = nullptr;
    OcppAction* action = nullptr;
};

int record(void* user, OcppAction* action)
{
    auto* seen = static_cast<Seen*>(user);
    seen->user = user;
    seen->action = action;
    return seen->returned;
}

TEST_P(CallbackTable, ReportsTheCallbackOutcome)
{
    const CallbackCase& c = GetParam();
    OcppJsonAction action("BootNotification", "CP1", "ws://cs");
    Seen seen{c.returned};
    OcppAction::t_OutCallbackParameters callback{record, &seen};
    if (c.set)
        c.success ? action.SetOutSuccessCallback(&callback) : action.SetOutErrorCallback(&callback);

    StdoutCapture out;
    EXPECT_EQ(c.success ? action.CallOutSuccessCallback() : action.CallOutErrorCallback(), c.expected);
    EXPECT_EQ(out.messages(), c.lines);
    EXPECT_EQ(seen.user, c.set ? &seen : nullptr);
    EXPECT_EQ(seen.action, c.set ? &action : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CallbackTable,
    ::testing::Values(
        CallbackCase{"SuccessUnset", true, false, 0, 0,
                     {"LOG_ERR: Success callback is undefined for current request BootNotification"}},
        CallbackCase{"SuccessHandled", true, true, 0, 1, {}},
        CallbackCase{"SuccessHandledPositive", true, true, 7, 1, {}},
        CallbackCase{"SuccessFailed", true, true, -5, -1,
                     {"LOG_ERR: Problem occurred in success callback for current request BootNotification"}},
        CallbackCase{"ErrorUnset", false, false, 0, 0,
                     {"LOG_ERR: Error callback is undefined for current request BootNotification"}},
        CallbackCase{"ErrorHandled", false, true, 0, 1, {}},
        CallbackCase{"ErrorFailed", false, true, -1, -1,
                     {"LOG_ERR: Problem occurred in error callback for current request BootNotification"}}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

TEST(Callbacks, TheOtherCallbackIsNotRun)
{
    OcppJsonAction action("Heartbeat", "CP1", "ws://cs");
    Seen success{0};
    OcppAction::t_OutCallbackParameters callback{record, &success};
    action.SetOutSuccessCallback(&callback);
    StdoutCapture out;
    EXPECT_EQ(action.CallOutErrorCallback(), 0);
    EXPECT_EQ(success.action, nullptr);
}

TEST(UniqueIds, AreFreshLowerCaseTimeBasedIds)
{
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");
    OcppJsonAction action("Heartbeat", "CP1", "ws://cs");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        action.CreateUniqueId();
        EXPECT_TRUE(std::regex_match(action.GetUniqueId(), form)) << action.GetUniqueId();
        seen.insert(action.GetUniqueId());
        seen.insert(GenerateUniqueId());
    }
    EXPECT_EQ(seen.size(), 200u);
}

// 2024-03-05 12:00:00 UTC.
const system_clock::time_point noon = system_clock::from_time_t(1709640000);

TEST(Timeouts, AFreshOneIsReached)
{
    ClockOverride clock(noon);
    EXPECT_TRUE(Timeout().IsReached());
}

TEST(Timeouts, TwentySecondsFromAFractionEndAtTheWholeSecondAfter)
{
    ClockOverride clock(noon + milliseconds(900));
    Timeout timeout;
    timeout.SetTimeout(20);
    struct Step {
        milliseconds to;  // since noon
        bool reached;
    };
    for (const Step& step : {Step{milliseconds(900), false}, Step{milliseconds(20000), false},
                             Step{milliseconds(20999), false}, Step{milliseconds(21000), true}}) {
        clock.clock().setWall(noon + step.to);
        EXPECT_EQ(timeout.IsReached(), step.reached) << step.to.count() << " ms";
    }
}

// The delay that ComputeNext chose, in seconds.
std::int64_t nextDelay(Timeout& timeout)
{
    timeout.ComputeNext();
    return timeout.GetDeadline() - duration_cast<seconds>(plateforme::horloge().wall().time_since_epoch()).count();
}

TEST(Timeouts, BackOffDoublesEveryTenAttemptsUntilReset)
{
    ClockOverride clock(noon);
    Timeout timeout;
    std::vector<std::int64_t> delays;
    for (int i = 0; i < 21; ++i)
        delays.push_back(nextDelay(timeout));
    EXPECT_EQ(delays, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4}));
    const std::int64_t deadline = timeout.GetDeadline();
    timeout.Reset();
    EXPECT_EQ(timeout.GetAttemptCount(), 0);
    EXPECT_EQ(timeout.GetDeadline(), deadline);
    EXPECT_EQ(nextDelay(timeout), 1);
}

TEST(Timeouts, BackOffStopsDoublingAtTwoToTheThirtySeconds)
{
    ClockOverride clock(noon);
    Timeout timeout;
    std::map<int, std::int64_t> delayAt;  // attempt number (from 1) -> delay
    for (int attempt = 1; attempt <= 400; ++attempt)
        delayAt[attempt] = nextDelay(timeout);
    EXPECT_EQ(delayAt[100], 512);
    EXPECT_EQ(delayAt[101], 1024);
    EXPECT_EQ(delayAt[301], std::int64_t{1} << 30);
    EXPECT_EQ(delayAt[310], std::int64_t{1} << 30);
    EXPECT_EQ(delayAt[311], std::int64_t{1} << 30);
    EXPECT_EQ(delayAt[400], std::int64_t{1} << 30);
    EXPECT_FALSE(timeout.IsReached());
}

TEST(Timeouts, DeadlinesPast2038StayRight)
{
    ClockOverride clock(system_clock::from_time_t(2147483600));  // 2038-01-19 03:13:20 UTC
    Timeout timeout;
    timeout.SetTimeout(100);
    EXPECT_EQ(timeout.GetDeadline(), 2147483700);
    EXPECT_FALSE(timeout.IsReached());
    clock.clock().advance(seconds(101));
    EXPECT_TRUE(timeout.IsReached());
}

}  // namespace
