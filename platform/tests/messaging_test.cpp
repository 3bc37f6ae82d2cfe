// The framed-message link, the charger client against a fake charger, and the session
// set-point server's replies, all on loopback.

#include "baycall/evse_client.h"
#include "fake_charger.h"
#include "messway/ipc_entity.h"
#include "messway/ipc_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A server that hands its first connection to the test.
struct OneConnection {
    IpcServer server;
    int handle = -1;
    std::thread accepter;
    OneConnection()
    {
        EXPECT_EQ(server.Init(0, "127.0.0.1"), 1);
        accepter = std::thread([this] { server.WaitClientConnection(handle); });
    }
    ~OneConnection()
    {
        if (accepter.joinable())
            accepter.join();
        IpcServer::CloseClientConnection(handle);
    }
    int accepted()
    {
        accepter.join();
        return handle;
    }
};

// A raw socket to the server, for writing frames the library would refuse to send.
int rawConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

TEST(Messaging, FramesRoundTripAndReportThePeer)
{
    OneConnection s;
    IpcEntity client;
    ASSERT_EQ(client.Connect("127.0.0.1", s.server.GetPort(), 2), 1);
    const int h = s.accepted();
    EXPECT_EQ(IpcServer::GetClientAddress(h), "127.0.0.1");
    const std::string big(messway::kMaxMessageSize, 'x');
    for (const std::string& text : {std::string(), std::string("{\"a\":\"\xc3\xa9\"}\n"), big}) {
        ASSERT_EQ(client.Send(text, 2), 1);
        std::string got;
        ASSERT_EQ(IpcServer::GetDataFromClient(h, got, 2), 1);
        EXPECT_EQ(got, text);
        ASSERT_EQ(IpcServer::SendDataToClient(h, text, 2), 1);
        ASSERT_EQ(client.Receive(got, 2), 1);
        EXPECT_EQ(got, text);
    }
    EXPECT_EQ(client.Send(big + "y", 2), -1) << "above the cap";
    client.Close();
    std::string got;
    EXPECT_EQ(IpcServer::GetDataFromClient(h, got, 2), 0) << "closed between messages";
}

TEST(Messaging, OversizedTruncatedAndSilentPeersAreFailures)
{
    struct Case {
        std::string bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        {std::string("\x00\x01\x00\x01", 4), -1},            // 65537 bytes announced
        {std::string("\xff\xff\xff\xff", 4), -1},            // 4 GiB announced
        {std::string("\x00\x00\x00\x05" "ab", 6), -1},       // cut in the body
        {std::string("\x00\x00", 2), -1},                    // cut in the header
        {std::string(), 0},                                  // closed before anything
    };
    for (const Case& c : cases) {
        OneConnection s;
        const int fd = rawConnect(s.server.GetPort());
        const int h = s.accepted();
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        }
        ::close(fd);
        std::string got;
        EXPECT_EQ(IpcServer::GetDataFromClient(h, got, 2), c.expected) << c.bytes.size();
    }
    // A peer that stays connected and sends nothing: nothing came within the time-out.
    OneConnection s;
    const int fd = rawConnect(s.server.GetPort());
    std::string got;
    EXPECT_EQ(IpcServer::GetDataFromClient(s.accepted(), got, 0), 0);
    ::close(fd);
}

TEST(Messaging, ServerListensOnlyOnItsAddressAndShutsDown)
{
    IpcServer server;
    EXPECT_LT(server.Init(0, "not-an-address"), 0);
    ASSERT_EQ(server.Init(0, "127.0.0.1"), 1);
    IpcServer taken;
    EXPECT_LT(taken.Init(server.GetPort(), "127.0.0.1"), 0);
    int handle = -1;
    std::thread waiter([&] { EXPECT_LT(server.WaitClientConnection(handle), 0); });
    server.Shutdown();
    waiter.join();
}

class Charger : public ::testing::Test {
protected:
    void SetUp() override
    {
        EVSESessionConf conf;
        conf.charge_mode = 2;
        conf.phase_id = 3;
        conf.max_current = 32;
        conf.min_current = 6;
        conf.min_charging_time = 60;
        conf.user_parking_time = 3600;
        charger_.setSession(ref_, conf);
        charger_.setMeasure(14, 400);
    }
    const std::string ref_ = "8d1f2c4e-0a11-11ef-9f3a-0242ac120002";
    fakecharger::FakeCharger charger_;
    EVSEClient client_;
};

TEST_F(Charger, SetPointsThenStatusReportThem)
{
    EVSEMaxSetpoints setpoints{16, 11000};
    ASSERT_EQ(client_.SetMaxSetpoints(setpoints, ref_, charger_.port(), "127.0.0.1"), 1);
    EVSESessionStatus status;
    ASSERT_EQ(client_.GetSessionsStatus(status, ref_, charger_.port(), "127.0.0.1"), 1);
    EXPECT_EQ(status.charge_mode, 2);
    EXPECT_EQ(status.phase_id, 3);
    EXPECT_EQ(status.max_current, 32);
    EXPECT_EQ(status.min_current, 6);
    EXPECT_EQ(status.min_charging_time, 60);
    EXPECT_EQ(status.user_parking_time, 3600);
    EXPECT_EQ(status.max_current_setpoint, 16);
    EXPECT_EQ(status.max_power_setpoint, 11000);
    EXPECT_EQ(status.ev_current, 14);
    EXPECT_EQ(status.ev_voltage, 400);
    EXPECT_EQ(client_.GetActionReport().status, 1);
}

TEST_F(Charger, ReportsTellGoneSessionsFromUnreachableChargers)
{
    EVSEMaxSetpoints setpoints{16, 11000};
    EXPECT_EQ(client_.SetMaxSetpoints(setpoints, "another", charger_.port(), "127.0.0.1"), 4);
    EXPECT_EQ(client_.GetActionReport().status, 4);
    EXPECT_EQ(client_.GetActionReport().error_code, 1);

    charger_.setMode(fakecharger::FakeCharger::Mode::Silent);
    EVSESessionStatus status;
    EXPECT_EQ(client_.GetSessionsStatus(status, ref_, charger_.port(), "127.0.0.1"), IpcJsonBase::kStatusUnreachable);
    EXPECT_EQ(client_.GetActionReport().status, IpcJsonBase::kStatusUnreachable);

    const int closedPort = [] {
        IpcServer s;
        s.Init(0, "127.0.0.1");
        return s.GetPort();
    }();
    EXPECT_EQ(client_.SetMaxSetpoints(setpoints, ref_, closedPort, "127.0.0.1"), IpcJsonBase::kStatusUnreachable);
    EXPECT_EQ(client_.SetMaxSetpoints(setpoints, ref_, charger_.port(), "300.1.1.1"), IpcJsonBase::kStatusUnreachable);

    const std::unique_ptr<EVSEClient> copy = client_.Clone();
    EXPECT_EQ(copy->GetActionReport().status, 0) << "a clone starts with a fresh report";
}

TEST(SessionServer, RepliesOfTheSetPointProtocol)
{
    fakecharger::SessionRecord record;
    record.session_ref = "ref-1";
    record.configuration.charge_mode = 3;
    record.ev_current = 10;
    record.ev_voltage = 230;
    struct Case {
        std::string request, reply;
        int result;
    };
    const std::vector<Case> cases = {
        {"{}", R"({"cmd_id":0,"error_code":1,"status":5})", -1},
        {"not json", R"({"cmd_id":0,"error_code":0,"status":5})", -1},
        {"[]", R"({"cmd_id":0,"error_code":1,"status":5})", -1},
        {R"({"cmd_id":"1"})", R"({"cmd_id":0,"error_code":1,"status":5})", -1},
        {R"({"cmd_id":9})", R"({"cmd_id":0,"error_code":1,"status":5})", -1},
        {R"({"cmd_id":1,"max_current":16,"session_ref":"ref-1"})", R"({"cmd_id":1,"error_code":2,"status":5})", -1},
        {R"({"cmd_id":2,"session_ref":"ref-2"})", R"({"cmd_id":2,"error_code":1,"status":4})", -1},
        {R"({"cmd_id":1,"max_current":16,"max_power":11000,"session_ref":"ref-1"})", R"({"cmd_id":1,"status":1})", 1},
        {R"(/* status */ {"cmd_id":2,"session_ref":"ref-1"})",
         R"({"charge_mode":3,"cmd_id":2,"ev_current":0,"ev_voltage":0,"max_current":0,"max_current_setpoint":16,"max_power_setpoint":11000,"min_charging_time":0,"min_current":0,"phase_id":0,"status":1,"user_parking_time":0})",
         1},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(fakecharger::Process(record, c.request, reply), c.result) << c.request;
        EXPECT_EQ(reply, c.reply + "\n") << c.request;
    }
}

}  // namespace
