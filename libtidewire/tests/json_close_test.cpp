// Close lets every accepted request end before the worker stops, whatever the central system does;
// a second Close, and a Close right after Init, stop cleanly.
#include "transport_support.h"

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Closing : public Transport {
protected:
    // Close on a host thread of its own; closed_ once it has returned.
    void CloseAside(OcppManager* manager)
    {
        host_ = std::thread([this, manager] {
            manager->Close();
            closed_ = true;
        });
    }

    // However the test ended, the host thread ends too: Close returns once its requests are past
    // their deadlines.
    void TearDown() override
    {
        if (host_.joinable()) {
            PassEveryDeadline();
            host_.join();
        }
        Transport::TearDown();
    }

    std::thread host_;
    std::atomic<bool> closed_{false};
};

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
    ASSERT_GE(WaitLine("Request message sent !", kWait, WaitLine("\"Heartbeat\"")), 0);
    CloseAside(manager);
    AfterAPass();
    EXPECT_FALSE(closed_);
    // Refused while closing: the action stays the caller's.
    EXPECT_EQ(Send("Heartbeat", Json::Value(Json::objectValue), cs.url()), nullptr);

    Advance(20s);
    AfterAPass();
    EXPECT_FALSE(closed_);
    Advance(1s);  // the deadline
    ASSERT_TRUE(heartbeat->Wait());
    EXPECT_EQ(heartbeat->ErrorType(), OCPP_ERROR_NO_RESPONSE);
    host_.join();
    EXPECT_TRUE(closed_);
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
