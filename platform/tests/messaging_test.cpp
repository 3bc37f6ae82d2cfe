// The framed-message link, the charger client against a fake charger, and the session
// set-point server's replies, all on loopback.

#include "baycall/evse_client.h"
#include "fake_charger.h"
#include "messway/ipc_connections.h"
#include "messway/ipc_entity.h"
#include "messway/ipc_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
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
    // The accept waits on its own thread so the test can connect from its own; accepted() joins
    // that thread, and handle is set only after the join. A test must connect before calling
    // accepted(), or the join never returns.
    OneConnection()
    {
        EXPECT_EQ(server.Init(0, "127.0.0.1"), 1);
        accepter = std::thread([this] { server.WaitClientConnection(handle); });
    }
    // Joins a thread that accepted() did not join, then closes the accepted connection.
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
    // Writes on this socket bypass the library's framing, so a test can send any length header, a
    // cut body or nothing at all.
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
    // A message of exactly kMaxMessageSize bytes passes both ways; one byte more is refused before
    // sending.
    const std::string big(messway::kMaxMessageSize, 'x');
    // The empty message, one with a multi-byte UTF-8 character and a newline, and the largest
    // allowed, each sent and echoed back.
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
    // A peer that closes between messages gives 0, unlike a message cut short, which gives -1 in
    // the next test.
    EXPECT_EQ(IpcServer::GetDataFromClient(h, got, 2), 0) << "closed between messages";
}

TEST(Messaging, OversizedTruncatedAndSilentPeersAreFailures)
{
    struct Case {
        std::string bytes;
        int expected;
    };
    // The header is a four-byte big-endian length: "\x00\x00\x00\x05" announces five bytes of
    // which only "ab" arrive, and 0x00010001 announces 65537.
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
        // The bytes are written and the socket closed before the read, so the server finds them
        // already queued, then the end.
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
    // A time-out of 0 with nothing queued returns 0 at once, not a failure.
    EXPECT_EQ(IpcServer::GetDataFromClient(s.accepted(), got, 0), 0);
    ::close(fd);
}

// A caller that waits in slices (the payment gateway waits for its terminal a second at a time)
// may come back only as its slice ends, with the message already in the socket: what is there is
// read whole, however late, and never taken for a time-out (or, past its length, for a message
// cut short).
TEST(Messaging, AMessageAlreadyThereIsReadWhenTheTimeIsUp)
{
    int paire[2];
    // A socket pair needs no server; the whole message is written before the read starts with a
    // time-out of 0.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
    const std::string text = "{\"cmd\":\"processPayment\",\"status\":0}";
    ASSERT_EQ(messway::SendMessage(paire[1], text, 2), 1);
    std::string got;
    EXPECT_EQ(messway::ReceiveMessage(paire[0], got, 0), 1);
    EXPECT_EQ(got, text);
    EXPECT_EQ(messway::ReceiveMessage(paire[0], got, 0), 0) << "nothing more came";
    ::close(paire[0]);
    ::close(paire[1]);
}

TEST(Messaging, ServerListensOnlyOnItsAddressAndShutsDown)
{
    IpcServer server;
    // An address that does not parse and a port already bound both make Init fail with a negative
    // value.
    EXPECT_LT(server.Init(0, "not-an-address"), 0);
    ASSERT_EQ(server.Init(0, "127.0.0.1"), 1);
    IpcServer taken;
    EXPECT_LT(taken.Init(server.GetPort(), "127.0.0.1"), 0);
    int handle = -1;
    // Shutdown from the test's thread wakes the accept waiting with no client, which then returns
    // a negative value; without it the join would block.
    std::thread waiter([&] { EXPECT_LT(server.WaitClientConnection(handle), 0); });
    server.Shutdown();
    waiter.join();
}

// ------------------------------------------------------------------------------------------
// Many connections served from one thread

using Kind = IpcConnectionSet::Event::Kind;

// The port of the peer of a connection, to tell the test's clients apart on the server side.
int peerPort(int handle)
{
    // On the server side getpeername gives the client's ephemeral port, the same number localPort
    // reads on the client's socket: that is how a handle is tied to its case.
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len);
    return ntohs(peer.sin_port);
}

int localPort(int fd)
{
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    return ntohs(local.sin_port);
}

// A server whose connection set echoes every request, on a thread of its own, until a request
// "quit"; it records the kinds of the events in order.
class EchoServer {
public:
    EchoServer(int receiveTimeout, int sendTimeout, std::size_t maxConnections)
    {
        EXPECT_EQ(server_.Init(0, "127.0.0.1"), 1);
        set_ = std::make_unique<IpcConnectionSet>(server_, receiveTimeout, sendTimeout, maxConnections);
        // One thread serves every connection through Next(); each event kind is recorded under the
        // mutex because kinds() reads the list from the test's thread. A request is echoed as is,
        // and "quit" ends the thread after its echo.
        thread_ = std::thread([this] {
            IpcConnectionSet::Event event;
            while (set_->Next(event) == 1) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    kinds_.push_back(event.kind);
                }
                if (event.kind != Kind::Request)
                    continue;
                set_->Reply(event.handle, event.data);
                if (event.data == "quit")
                    return;
            }
        });
    }
    ~EchoServer()
    {
        // A fresh connection sends "quit" so the serving thread returns and the join below can
        // finish.
        IpcEntity quit;
        if (quit.Connect("127.0.0.1", port(), 2) == 1)
            quit.Send("quit", 2);
        thread_.join();
    }
    int port() const { return server_.GetPort(); }
    std::vector<Kind> kinds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kinds_;
    }

private:
    IpcServer server_;
    std::unique_ptr<IpcConnectionSet> set_;
    std::mutex mutex_;
    std::vector<Kind> kinds_;
    std::thread thread_;
};

TEST(ConnectionSet, SilentPeersHoldUpNoOtherConnection)
{
    // With a 30 s receive time-out neither silent peer ends before the client is served, so only
    // the set's handling of many connections keeps them from holding it up.
    EchoServer echo(30, 10, 8);
    IpcEntity silent;
    ASSERT_EQ(silent.Connect("127.0.0.1", echo.port(), 2), 1);
    const int partial = rawConnect(echo.port());
    // Two bytes of a four-byte length: the set must not block on this connection waiting for the
    // rest.
    ASSERT_EQ(::write(partial, "\0\0", 2), 2);  // half a length

    IpcEntity client;
    ASSERT_EQ(client.Connect("127.0.0.1", echo.port(), 2), 1);
    std::string got;
    // Requests of one connection are answered in order, also when sent before reading.
    for (const std::string& text : {std::string("one"), std::string(), std::string("three")})
        ASSERT_EQ(client.Send(text, 2), 1);
    for (const std::string& text : {std::string("one"), std::string(), std::string("three")}) {
        ASSERT_EQ(client.Receive(got, 5), 1);
        EXPECT_EQ(got, text);
    }
    // The connection that stayed silent until now is still open and still answered.
    ASSERT_EQ(silent.Send("late", 2), 1);
    ASSERT_EQ(silent.Receive(got, 5), 1);
    EXPECT_EQ(got, "late");
    ::close(partial);
}

// Each case on a connection of its own, all at once on one set with 1 s time-outs: what the set
// reports for the connection, in order.
TEST(ConnectionSet, EachConnectionEndsOnItsOwnTimeOutOrFault)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool closeAfter;
        std::vector<Kind> expected;
    };
    const std::vector<Case> cases = {
        {"sends nothing", "", false, {Kind::Accepted, Kind::Ended}},
        {"closes at once", "", true, {Kind::Accepted, Kind::Ended}},
        {"half a length", std::string("\0\0", 2), false, {Kind::Accepted, Kind::ReceiveFailed}},
        {"cut in the body", std::string("\0\0\0\5ab", 6), false, {Kind::Accepted, Kind::ReceiveFailed}},
        {"closed in the body", std::string("\0\0\0\5ab", 6), true, {Kind::Accepted, Kind::ReceiveFailed}},
        {"above the cap", std::string("\0\1\0\1", 4), false, {Kind::Accepted, Kind::ReceiveFailed}},
        {"one request, then nothing", std::string("\0\0\0\2hi", 6), false,
         {Kind::Accepted, Kind::Request, Kind::Ended}},
        {"one request, then closed", std::string("\0\0\0\2hi", 6), true,
         {Kind::Accepted, Kind::Request, Kind::Ended}},
    };
    IpcServer server;
    // The backlog holds all eight connections, made before the set accepts any.
    server.SetMaxNumberOfWaitingConnections(static_cast<int>(cases.size()));
    ASSERT_EQ(server.Init(0, "127.0.0.1"), 1);
    IpcConnectionSet set(server, 1, 1, cases.size());
    std::map<int, std::size_t> caseOfPort;
    std::vector<int> clients;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int fd = rawConnect(server.GetPort());
        // The client's local port is the peer port the server sees, which ties each accepted
        // handle back to its case.
        caseOfPort[localPort(fd)] = i;
        const std::string& bytes = cases[i].bytes;
        if (!bytes.empty()) {
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        // Connections that stay open are closed only at the end, so their end comes from the set's
        // time-out or a receive fault, not from a close.
        if (cases[i].closeAfter)
            ::close(fd);
        else
            clients.push_back(fd);
    }
    std::map<int, std::size_t> caseOfHandle;
    std::vector<std::vector<Kind>> got(cases.size());
    // A connection counts as ended at its first event other than Accepted and Request; the loop
    // stops once all eight have ended.
    for (std::size_t ended = 0; ended < cases.size();) {
        IpcConnectionSet::Event event;
        ASSERT_EQ(set.Next(event), 1);
        if (event.kind == Kind::Accepted)
            caseOfHandle[event.handle] = caseOfPort.at(peerPort(event.handle));
        const std::size_t i = caseOfHandle.at(event.handle);
        got[i].push_back(event.kind);
        if (event.kind == Kind::Request) {
            EXPECT_EQ(event.data, "hi");
            set.Reply(event.handle, "ok");
        } else if (event.kind != Kind::Accepted) {
            caseOfHandle.erase(event.handle);
            ++ended;
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].what;
    // Every connection, whatever its end, has been closed and removed from the set.
    EXPECT_EQ(set.OpenConnections(), 0u);
    for (int fd : clients)
        ::close(fd);
}

TEST(ConnectionSet, AcceptsNoMoreThanItsLimit)
{
    IpcServer server;
    ASSERT_EQ(server.Init(0, "127.0.0.1"), 1);
    // A limit of one: the raw connection fills it. The second still completes its TCP connect in
    // the backlog and its request waits there, taken only after the first ends.
    IpcConnectionSet set(server, 30, 10, 1);
    const int first = rawConnect(server.GetPort());
    IpcEntity second;
    ASSERT_EQ(second.Connect("127.0.0.1", server.GetPort(), 2), 1);
    ASSERT_EQ(second.Send("waiting", 2), 1);
    ::close(first);
    // The second is taken only once the first is gone.
    std::vector<Kind> kinds;
    IpcConnectionSet::Event event;
    while (kinds.size() < 4 && set.Next(event) == 1)
        kinds.push_back(event.kind);
    // Accepted and Ended belong to the first connection, the next Accepted and Request to the
    // second.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Accepted, Kind::Ended, Kind::Accepted, Kind::Request}));
    EXPECT_EQ(event.data, "waiting");
}

TEST(ConnectionSet, ReplyThatCannotBeSentInTimeEndsTheConnection)
{
    IpcServer server;
    ASSERT_EQ(server.Init(0, "127.0.0.1"), 1);
    // A 1 s send time-out with a 30 s receive time-out, so the connection ends on a reply that
    // cannot go out, not on waiting for requests.
    IpcConnectionSet set(server, 30, 1, 4);
    // A client with a small window that asks for large replies and never reads them.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, so the small receive window applies to this connection.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.GetPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string request("\0\0\0\1x", 5);
    std::string requests;
    // 400 one-byte requests written at once, each drawing a reply of kMaxMessageSize bytes that
    // the client never reads, until the socket buffers fill and a reply stalls.
    for (int i = 0; i < 400; ++i)
        requests += request;
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    const std::string large(messway::kMaxMessageSize, 'r');
    int answered = 0;
    IpcConnectionSet::Event event;
    while (set.Next(event) == 1 && event.kind != Kind::SendFailed) {
        ASSERT_NE(event.kind, Kind::Ended);
        if (event.kind == Kind::Request) {
            set.Reply(event.handle, large);
            ++answered;
        }
    }
    EXPECT_EQ(event.kind, Kind::SendFailed);
    // Fewer than 400 answers shows the set gave up on a stalled reply before running out of
    // requests.
    EXPECT_LT(answered, 400);
    EXPECT_EQ(set.OpenConnections(), 0u);
    ::close(fd);
}

class Charger : public ::testing::Test {
protected:
    // The fake charger holds one session, ref_, with this configuration and a measure of current
    // 14 and voltage 400 that the status reply must carry.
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
    // The set-points sent are read back in the status together with the session's configuration
    // and measure.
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
    // An unknown reference gets status 4 with error code 1: the charger answered, and the session
    // is gone.
    EXPECT_EQ(client_.SetMaxSetpoints(setpoints, "another", charger_.port(), "127.0.0.1"), 4);
    EXPECT_EQ(client_.GetActionReport().status, 4);
    EXPECT_EQ(client_.GetActionReport().error_code, 1);

    charger_.setMode(fakecharger::FakeCharger::Mode::Silent);
    EVSESessionStatus status;
    EXPECT_EQ(client_.GetSessionsStatus(status, ref_, charger_.port(), "127.0.0.1"), IpcJsonBase::kStatusUnreachable);
    EXPECT_EQ(client_.GetActionReport().status, IpcJsonBase::kStatusUnreachable);

    // The server is destroyed as the lambda returns, leaving a port nothing listens on.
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
    // Order matters: the accepted set-point request stores 16 and 11000 in record, and the status
    // request after it reads them back. Refused requests return -1 with status 5, an unknown
    // session gets status 4, and each reply has its keys in alphabetical order and ends with a
    // newline.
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
