// Close lets every accepted request end before the worker stops, whatever the central system does;
// a second Close, and a Close right after Init, stop cleanly.
#include "transport_support.h"

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Closing : public Transport {};

TEST_F(Closing, CloseWaitsUntilTheRequestOfASilentCentralSystemHasEnded)
{
    CentralSystem cs;
    OcppManager* manager = Start();
    const auto boot = Send("BootNotification", Payload(R"({"chargePointVendor":"V","chargePointModel":"M"})"),
                           cs.url());
    ASSERT_TRUE(boot && boot->Wait() && boot->Succeeded());

    cs.freeze();
    const auto heartbeat = Send("Heartbeat", Json::Value(Json::objectValue), cs.url());
    // Written before the clock moves: a request still queued at its deadline is never written.
    ASSERT_GE(WaitLine("Request message sent !", 5s, WaitLine("\"Heartbeat\"")), 0);
    std::atomic<bool> closed{false};
    std::thread host([&] {
        manager->Close();
        closed = true;
    });
    AfterAPass();
    EXPECT_FALSE(closed);
    // Refused while closing: the action stays the caller's.
    EXPECT_EQ(Send("Heartbeat", Json::Value(Json::objectValue), cs.url()), nullptr);

    Advance(20s);
    AfterAPass();
    EXPECT_FALSE(closed);
    Advance(1s);  // the deadline
    ASSERT_TRUE(heartbeat->Wait());
    EXPECT_EQ(heartbeat->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    host.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(CountLines("Quit the global lws loop"), 1);

    manager->Close();  // nothing left
    EXPECT_EQ(CountLines("Quit the global lws loop"), 1);
    EXPECT_EQ(Send("Heartbeat", Json::Value(Json::objectValue), cs.url()), nullptr);
    EXPECT_GE(WaitLine("Manager is not running, action Heartbeat refused"), 0);
}

TEST_F(Closing, CloseRightAfterInitStopsTheWorkerAndOnlyThenCanInitStartItAgain)
{
    OcppManager* manager = GetOcppManagerInstance(OCPP16_JSON);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(manager->Init(), 1);
        EXPECT_EQ(manager->Init(), -1);  // already running: the running worker stays
        manager->Close();
        manager->Close();
    }
    EXPECT_EQ(CountLines("Start the global lws loop..."), 3);
    EXPECT_EQ(CountLines("Quit the global lws loop"), 3);
    EXPECT_EQ(CountLines("Manager is already running"), 3);
    EXPECT_EQ(Send("Heartbeat", Json::Value(Json::objectValue), "ws://127.0.0.1:1/ocpp"), nullptr);
}

}  // namespace
