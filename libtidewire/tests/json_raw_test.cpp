// What a central system may send that a strict one never would: messages in fragments, messages
// at and above the size limit, binary messages, texts that are no frame, late and foreign answers.
// The peer is a bare WebSocket server that answers nothing by itself.
#include "transport_support.h"

#include <functional>

namespace {

using namespace std::chrono_literals;

int AcceptReset(void*, OcppAction* action)
{
    action->GetJsonResponseParameters()["status"] = "Accepted";
    return 0;
}

// The value the central system asked to change, as the handler received it on the worker.
struct Changed {
    std::mutex mutex;
    std::string value;

    std::string Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
};

int RecordChange(void* user, OcppAction* action)
{
    auto& changed = *static_cast<Changed*>(user);
    std::lock_guard<std::mutex> lock(changed.mutex);
    changed.value = action->GetJsonRequestParameters()["value"].asString();
    action->GetJsonResponseParameters()["status"] = "Accepted";
    return 0;
}

class RawPeer : public Transport {
protected:
    RawPeer() : cs_({"--raw"}) {}

    void SetUp() override
    {
        Start(OCPP16_JSON, {{"Reset", {AcceptReset, nullptr}}, {"ChangeConfiguration", {RecordChange, &changed_}}});
    }

    void TearDown() override
    {
        // A command that found no socket sent nothing: the test went wrong there.
        for (const Json::Value& report : cs_.eventsOf("noSocket"))
            ADD_FAILURE() << "the central system had no socket for " << report;
        Transport::TearDown();
    }

    // Sends a Heartbeat and returns its outcome once the peer has it; its unique id in `id`.
    std::shared_ptr<Outcome> Heartbeat(std::string& id)
    {
        const size_t from = cs_.count();
        auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), cs_.url());
        const Json::Value message = cs_.waitFor(
            [](const Json::Value& e) {
                return e["event"] == "message" && e["text"].asString().find("\"Heartbeat\"") != std::string::npos;
            },
            kWait, from);
        id = Payload(message["text"].asString())[1].asString();
        return outcome;
    }

    // A text message, padded with blanks to `pad` bytes, in fragments of `fragment` bytes.
    void SendText(const std::string& text, int pad = 0, int fragment = 0)
    {
        Json::Value command;
        command["cmd"] = "send";
        command["identity"] = "CP1";
        command["text"] = text;
        if (pad)
            command["pad"] = pad;
        if (fragment)
            command["fragment"] = fragment;
        cs_.command(command);
    }

    // The texts that the charge point sent from event `from` on, once `count` of them came.
    std::vector<std::string> Received(size_t from, size_t count)
    {
        std::vector<std::string> texts;
        const auto end = std::chrono::steady_clock::now() + kWait;
        do {
            texts.clear();
            const auto all = cs_.events();
            for (size_t i = from; i < all.size(); ++i) {
                if (all[i]["event"] == "message")
                    texts.push_back(all[i]["text"].asString());
            }
            std::this_thread::sleep_for(10ms);
        } while (texts.size() < count && std::chrono::steady_clock::now() < end);
        return texts;
    }

    CentralSystem cs_;
    Changed changed_;
};

TEST_F(RawPeer, MessagesInFragmentsAreJoined)
{
    std::string id;
    const auto outcome = Heartbeat(id);
    Json::Value fragments;
    fragments["cmd"] = "sendFragments";
    fragments["identity"] = "CP1";
    fragments["parts"].append("[3,\"" + id + "\",");
    fragments["parts"].append(R"({"currentTime":"2024-)");
    fragments["parts"].append(R"(03-05T08:00:00Z"}])");
    cs_.command(fragments);
    ASSERT_TRUE(outcome->Wait());
    ASSERT_TRUE(outcome->Succeeded()) << outcome->ErrorType();
    EXPECT_EQ(outcome->Response()["currentTime"].asUInt64(), 1709625600u);
}

TEST_F(RawPeer, AMessageOfOneMebibyteIsReadAndAnyLongerOneClosesTheSocket)
{
    std::string id;
    const auto whole = Heartbeat(id);
    // The answer, then blanks up to 1 MiB: read by its length, not cut at a zero byte.
    SendText("[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]", 1024 * 1024);
    ASSERT_TRUE(whole->Wait());
    EXPECT_TRUE(whole->Succeeded()) << whole->ErrorType();

    // Longer answers, in one frame or in fragments: the socket closes with 1009, the host program
    // lives on, and the request whose answer went with the socket ends at once.
    struct Case {
        int size;
        int fragment;  // 0: one frame
    } const cases[] = {
        {1024 * 1024 + 1, 0}, {2 * 1024 * 1024, 0}, {10 * 1024 * 1024, 0},
        {1024 * 1024 + 1, 65536}, {2 * 1024 * 1024, 100000}, {10 * 1024 * 1024, 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in fragments of " + std::to_string(c.fragment));
        const int linesBefore = CountLines("Received message exceeds 1048576 bytes, close connection");
        const auto over = Heartbeat(id);
        ASSERT_TRUE(over);
        const size_t from = cs_.count();
        SendText("[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]", c.size, c.fragment);
        const Json::Value closed = cs_.waitEvent("disconnected", kWait, from);
        EXPECT_EQ(closed["code"], 1009);
        EXPECT_EQ(CountLines("Received message exceeds 1048576 bytes, close connection"), linesBefore + 1);
        ASSERT_TRUE(over->Wait());
        EXPECT_EQ(over->ErrorType(), OCPP_ERROR_COMMUNICATION);
    }
}

TEST_F(RawPeer, WhatIsNoFrameIsDroppedWithoutReplyAndFramesAreReadWhole)
{
    std::string id;
    const auto boot = Heartbeat(id);  // opens the socket
    SendText("[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]");
    ASSERT_TRUE(boot->Wait());
    const size_t from = cs_.count();

    Json::Value binary;
    binary["cmd"] = "sendBinary";
    binary["identity"] = "CP1";
    binary["text"] = R"([2,"b1","Reset",{"type":"Soft"}])";
    cs_.command(binary);
    SendText(R"({"not":"a frame"})");
    SendText(R"([2,"b2","Reset",{"type":"Soft"})");          // cut short
    SendText(R"([2,"b3","Reset",{"type":"Soft"}] [0])");     // trailing text
    SendText(std::string(R"([2,"b4","Reset",{"type":"Soft"}])") + '\0' + "tail");
    SendText(R"([2,"b5","Reset",{"type":"Bogus"}])");        // no such reset type
    SendText(R"([2,"b\"6","Reset",{"type":"Soft"}])");       // an escaped quote in the id
    SendText(R"([2,"b7","ChangeConfiguration",{"key":"K","value":"a}b]\"c"}])");
    const auto replies = Received(from, 3);
    EXPECT_EQ(replies, (std::vector<std::string>{
                           R"([4,"b5","ProtocolError","Payload for action is invalid.",{}])",
                           R"([3,"b\"6",{"status":"Accepted"}])",
                           R"([3,"b7",{"status":"Accepted"}])",
                       }));
    EXPECT_EQ(changed_.Get(), "a}b]\"c");
    EXPECT_EQ(CountLines("Received message is invalid, ignore it"), 5);
}

// Bytes of the central system as they are, framed or not.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// A written request ends once, by its deadline, whatever the central system sends meanwhile: the
// head of a frame that announces more than can ever come, or an answer so slow that its end
// arrives after the deadline, give -4 at the deadline; a frame head that breaks the protocol
// (a length of 2^63) drops the socket, and the request with it (-3), at once.
TEST_F(RawPeer, AWrittenRequestEndsOnceByItsDeadlineWhateverComesMeanwhile)
{
    struct Case {
        const char* name;
        // What is sent before the deadline, and after it, given the request's unique id.
        std::function<std::string(const std::string&)> before, after;
        int errorType;
    };
    // An unmasked text frame of the answer: the head, then its text.
    const auto answer = [](const std::string& id) {
        const std::string text = "[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]";
        return std::string{'\x81', static_cast<char>(text.size())} + text;
    };
    const auto nothing = [](const std::string&) { return std::string(); };
    const Case cases[] = {
        {"a frame head of 2^63 - 1 bytes",
         [](const std::string&) { return std::string("\x81\x7f\x7f\xff\xff\xff\xff\xff\xff\xff", 10); }, nothing,
         OCPP_ERROR_NO_RESPONSE},
        {"a slow answer", [&](const std::string& id) { return answer(id).substr(0, 20); },
         [&](const std::string& id) { return answer(id).substr(20); }, OCPP_ERROR_NO_RESPONSE},
        {"a frame head of 2^63 bytes",
         [](const std::string&) { return std::string("\x81\x7f\x80\0\0\0\0\0\0\0", 10); }, nothing,
         OCPP_ERROR_COMMUNICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id;
        const auto outcome = Heartbeat(id);
        ASSERT_TRUE(outcome);
        Json::Value bytes;
        bytes["cmd"] = "sendBytes";
        bytes["identity"] = "CP1";
        bytes["hex"] = Hex(c.before(id));
        size_t from = cs_.count();
        cs_.command(bytes);
        if (c.errorType == OCPP_ERROR_COMMUNICATION) {
            // The station clock stands still: no deadline passes.
            ASSERT_TRUE(outcome->Wait());
            EXPECT_EQ(outcome->ErrorType(), c.errorType);
            EXPECT_TRUE(cs_.waitEvent("disconnected", kWait, from));
            EXPECT_EQ(outcome->Calls(), 1);
            continue;
        }
        Advance(20s);
        AfterAPass();
        EXPECT_FALSE(outcome->Ended());
        from = cs_.count();
        Advance(1s);
        ASSERT_TRUE(outcome->Wait());
        EXPECT_EQ(outcome->ErrorType(), c.errorType);
        // The peer's pong lands inside the frame it has begun: it never reads as one.
        ASSERT_TRUE(cs_.waitEvent("ping", kWait, from));
        const std::string rest = c.after(id);
        if (!rest.empty()) {
            bytes["hex"] = Hex(rest);
            cs_.command(bytes);
        }
        // Whatever follows, the socket is dropped once its pong is overdue, and the request has
        // still ended once.
        Advance(21s);
        EXPECT_TRUE(cs_.waitEvent("disconnected", kWait, from));
        EXPECT_EQ(outcome->Calls(), 1);
    }
}

// The central system of the tests itself: a command for an identity without a socket, not yet
// open or gone, and a command it does not know are reported as events, and the peer carries on.
TEST_F(RawPeer, ACommandThatCannotBeCarriedOutIsReportedAndThePeerCarriesOn)
{
    CentralSystem peer({"--raw"});
    const auto reportsEachCommand = [&](const char* when) {
        for (const char* name : {"send", "sendBinary", "sendBytes", "sendFragments", "drop"}) {
            SCOPED_TRACE(std::string(name) + ", " + when);
            const size_t from = peer.count();
            Json::Value command = Payload(R"({"identity":"CP1","text":"[]","hex":"00","parts":["[]"]})");
            command["cmd"] = name;
            peer.command(command);
            const Json::Value report = peer.waitEvent("noSocket", kWait, from);
            EXPECT_EQ(report["cmd"].asString(), name);
            EXPECT_EQ(report["identity"].asString(), "CP1");
        }
    };
    // A Heartbeat of CP1 that the peer answers through its socket.
    const auto answered = [&] {
        const size_t from = peer.count();
        const auto outcome = Send("Heartbeat", Json::Value(Json::objectValue), peer.url());
        const Json::Value message = peer.waitEvent("message", kWait, from);
        Json::Value answer = Payload(R"({"cmd":"send","identity":"CP1"})");
        answer["text"] = "[3,\"" + Payload(message["text"].asString())[1].asString() +
                         "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]";
        peer.command(answer);
        return outcome && outcome->Wait() && outcome->Succeeded();
    };

    reportsEachCommand("no socket yet");
    EXPECT_TRUE(answered());
    // The manager closes its sockets with it.
    const size_t open = peer.count();
    OcppManager::m_pOcppManager->Close();
    ASSERT_TRUE(peer.waitEvent("disconnected", kWait, open));
    reportsEachCommand("socket gone");
    const size_t from = peer.count();
    peer.command(Payload(R"({"cmd":"dance"})"));
    EXPECT_EQ(peer.waitEvent("commandFailed", kWait, from)["message"].asString(), "no command dance");

    // Still up: a new socket, and the answer goes back over it.
    ASSERT_EQ(OcppManager::m_pOcppManager->Init(), 1);
    EXPECT_TRUE(answered());
}

TEST_F(RawPeer, LateAndForeignAnswersAreDropped)
{
    std::string id;
    const auto outcome = Heartbeat(id);
    SendText(R"([3,"someone-else",{"currentTime":"2024-03-05T08:00:00Z"}])");
    SendText(R"([4,"someone-else","GenericError","not yours",{}])");
    const int first = WaitLine("Unique IDs in message and current action are not compliant");
    ASSERT_GE(first, 0);
    EXPECT_GE(WaitLine("Unique IDs in message and current action are not compliant", kWait, first + 1), 0);
    EXPECT_FALSE(outcome->Ended());

    SendText("[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]");
    ASSERT_TRUE(outcome->Wait());
    EXPECT_TRUE(outcome->Succeeded());
    SendText("[3,\"" + id + "\",{\"currentTime\":\"2024-03-05T08:00:00Z\"}]");
    EXPECT_GE(WaitLine("Response is received and no action exists"), 0);
    EXPECT_EQ(outcome->Calls(), 1);
}

}  // namespace
