// The library over the simulated CAN bus, with a second process on the other end: receive
// filters, the store and its callbacks on the reception thread, concurrent sending, and the
// manager's opening and closing.
#include "CanManager.h"
#include "log_capture.h"
#include "sim_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <spawn.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kBus = "can0";
// The last frame a peer sends carries this first data byte, so that the receiver knows that
// every frame before it has been delivered or filtered out.
constexpr unsigned char kLast = 0xEE;

// Two data bytes: the first carries the frame's index or kLast, the second is filler. Whether the
// frame is extended or remote comes only from the identifier given.
can_frame rawFrame(canid_t id, unsigned char first)
{
    can_frame frame{};
    frame.can_id = id;
    frame.len = 2;
    frame.data[0] = first;
    frame.data[1] = 0x42;
    return frame;
}

// Peer body: writes the raw frames in order, the last one marked; 0 when all were written.
int writeRawFrames(const std::vector<canid_t>& ids, canid_t lastId)
{
    // The identifiers, flags included, decide each frame's kind, so one writer can put standard,
    // extended and remote frames on the bus.
    Config config(EXTENDED_FRAMES);
    CanSocket socket(&config);
    if (socket.Open(kBus) != 1)
        return 1;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The index is cast to a byte, so an index equal to kLast would look like the marker; the
        // lists here stay far below that.
        can_frame frame = rawFrame(ids[i], static_cast<unsigned char>(i));
        // Each failure point has its own exit code: 1 for opening, 2 for a listed frame, 3 for the
        // marked frame.
        if (socket.NonBlockingWrite(&frame, 5) != 1)
            return 2;
    }
    can_frame last = rawFrame(lastId, kLast);
    return socket.NonBlockingWrite(&last, 5) == 1 ? 0 : 3;
}

// Identifiers read from the socket up to and including the marked last frame.
std::vector<canid_t> readUpToLast(CanSocket& socket)
{
    std::vector<canid_t> ids;
    can_frame frame{};
    // Reading ends at the marked frame or at the first read that fails, time-out of 10 included. A
    // filter that drops the marked frame therefore ends the list after a wait instead of hanging.
    while (socket.NonBlockingRead(&frame, 10) == 1) {
        ids.push_back(frame.can_id);
        // The marker is judged by the first byte alone.
        if (frame.data[0] == kLast)
            break;
    }
    return ids;
}

// One frame for sendThroughManager: its key fields and the first data byte, which the callbacks
// and the marker checks read back.
struct Sent {
    unsigned boardType, boardId, msgType;
    unsigned char first;
};

// Peer body: sends data frames through a manager of its own.
int sendThroughManager(t_NetworkProtocol protocol, const std::vector<Sent>& frames)
{
    CanManager manager;
    if (manager.Open(kBus, protocol) != 1)
        return 1;
    for (const Sent& s : frames) {
        CanFrame frame;
        unsigned char data[] = {s.first, 0x42};
        // Both creation and sending must return 1. The 5 second time-out covers the lock and then
        // the socket, as TxContainer describes.
        if (frame.CreateDataFrame(s.boardType, s.boardId, s.msgType, data, 2) != 1 ||
            manager.GetTxContainer()->SendDataFrame(frame, 5) != 1)
            return 2;
    }
    // Closing before returning stops this manager's reception thread before the peer's body ends.
    manager.Close();
    return 0;
}

// What the callbacks saw, shared with the test thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<unsigned, unsigned char>> calls;  // message type, first data byte
    // The thread id of every callback run; one entry means all calls came from the same thread.
    std::set<std::thread::id> threads;

    // Waits up to 20 seconds for at least count calls. The predicate form rechecks after spurious
    // wake-ups and gives false on time-out.
    bool waitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return calls.size() >= count; });
    }
};

// Copies out the message type and first byte during the call, since the frame is valid only then.
// Returning 0 keeps the call from being logged as a failure.
int recordFrame(void* user, CanFrame* frame)
{
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->calls.emplace_back(frame->GetMsgType(), frame->GetDataPointer()[0]);
    seen->threads.insert(std::this_thread::get_id());
    seen->changed.notify_all();
    return 0;
}

// Runs the simulated-bus control tool (down, up) on the test's bus; its exit status.
int simcanctl(const char* command)
{
    // SIMCANCTL serves both as the program path and as argv[0]; the null entry ends the argument
    // list as posix_spawn requires.
    const char* argv[] = {SIMCANCTL, kBus.c_str(), command, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, SIMCANCTL, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status = 0;
    // A spawn failure, a wait failure or an abnormal exit all give -1, so only a normal exit
    // status reaches the caller.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls up to 2000 times at 10 ms intervals, about 20 seconds, and returns as soon as the
// condition holds.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class Filters : public SimBusTest {};
class Manager : public SimBusTest {};

}  // namespace

TEST_F(Filters, OnlyFramesThatPassTheFiltersArrive)
{
    // Each case gives the receiving socket's protocol, the filters to install, the raw identifiers
    // the peer writes and the marked last identifier. received lists what must arrive, in order.
    struct Case {
        const char* name;
        t_NetworkProtocol protocol;
        std::function<bool(Config&, RxFilter&)> install;
        std::vector<canid_t> sent;
        canid_t last;
        std::vector<canid_t> received;  // the last frame included
    };
    // In the every-board case the filter's mask holds only the remote and extended flags and its
    // identifier only the extended flag. So 0x9FFFFFFF passes whatever its other bits, while 0x123
    // (extended flag clear) and the remote frame fail.
    const Case cases[] = {
        {"board type under the extended default format", EXTENDED_FRAMES,
         [](Config&, RxFilter& f) { return f.AddFilterOnBoardType(0x1A) == 1; },
         {0x81A70005, 0x81B70005, 0x81A70005 | CAN_RTR_FLAG, 0x123},
         0x81A00001,
         {0x81A70005, 0x81A00001}},
        {"board type and id", EXTENDED_FRAMES,
         [](Config&, RxFilter& f) { return f.AddFilterOnBoardTypeAndId(0x1A, 5) == 1; },
         {0x81A70005, 0x81A70006, 0x81B70005},
         0x81A99905,
         {0x81A70005, 0x81A99905}},
        {"every board, data frames of the protocol only", EXTENDED_FRAMES,
         [](Config&, RxFilter& f) { return f.AddFilterOnBoardType(0xFFFFFFFF) == 1; },
         {0x81A70005, 0x9FFFFFFF, 0x123, 0x81A70005 | CAN_RTR_FLAG},
         0x80000000,
         {0x81A70005, 0x9FFFFFFF, 0x80000000}},
        {"two filters pass either", EXTENDED_FRAMES,
         [](Config&, RxFilter& f) { return f.AddFilterOnBoardType(0x1A) == 1 && f.AddFilterOnBoardType(0x1C) == 1; },
         {0x81A00000, 0x81B00000, 0x81C00000},
         0x81C00001,
         {0x81A00000, 0x81C00000, 0x81C00001}},
        {"generic header filter on standard frames", STANDARD_FRAMES,
         [](Config&, RxFilter& f) { return f.AddGenericFilterOnHeader(0x7FF, 0x123) == 1; },
         {0x123, 0x124, 0x80000123, 0x123 | CAN_RTR_FLAG},
         0x123,
         {0x123, 0x123}},
        {"board type under a custom standard format", STANDARD_FRAMES,
         [](Config& c, RxFilter& f) {
             // The format must be set before the filter is added, since AddFilterOnBoardType reads
             // the selected format at that moment. 0x800003A5 fails because the standard
             // protocol's filter demands the extended flag clear.
             return c.SetHeaderFormat(0x700, 0xF0, 0xF) == 1 && f.AddFilterOnBoardType(3) == 1;
         },
         {0x3A5, 0x4A5, 0x800003A5},
         0x300,
         {0x3A5, 0x300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer for each case. Its frames are released only at go(), after the receiving
        // socket and its filters are in place.
        Peer peer([&] { return writeRawFrames(c.sent, c.last); });
        ASSERT_TRUE(peer.started());
        Config config(c.protocol);
        CanSocket socket(&config);
        ASSERT_EQ(socket.Open(kBus), 1);
        RxFilter filter(&config, &socket);
        // Starts from an empty list, so only the case's own filters decide what arrives.
        ASSERT_EQ(filter.DisableAll(), 1);
        ASSERT_TRUE(c.install(config, filter));
        peer.go();
        // Order counts too. The marked frame must itself pass the case's filters, or the read ends
        // only at its time-out.
        EXPECT_EQ(readUpToLast(socket), c.received);
        EXPECT_EQ(peer.wait(), 0);
    }
}

TEST_F(Filters, AnEmptyListReceivesNothing)
{
    Peer peer([] { return writeRawFrames({0x81A70005, 0x123}, 0x124); });
    Config config(EXTENDED_FRAMES);
    CanSocket silent(&config);
    ASSERT_EQ(silent.Open(kBus), 1);
    RxFilter none(&config, &silent);
    // none installs an empty list, so silent should receive nothing at all.
    ASSERT_EQ(none.DisableAll(), 1);
    // A witness that passes everything sees when the peer is done.
    CanSocket witness(&config);
    ASSERT_EQ(witness.Open(kBus), 1);
    // A zero mask and zero identifier match every identifier, so the witness sees all three
    // frames: the two listed ones and the marked last one.
    can_filter everything{0, 0};
    ASSERT_EQ(witness.ConfigureFilters(&everything, 1), 1);

    peer.go();
    EXPECT_EQ(readUpToLast(witness).size(), 3u);
    EXPECT_EQ(peer.wait(), 0);
    // Capturing starts only here, so the read failure below is the line looked for.
    LogCapture log;
    can_frame frame{};
    // Time-out 0 gives up at once. By now the witness has seen the peer's last frame, so an empty
    // read shows the frames were filtered out and not just late.
    EXPECT_EQ(silent.NonBlockingRead(&frame, 0), -1);
    EXPECT_TRUE(log.contains(logLine("CanSocket.cpp", "NonBlockingRead", "LOG_ERR", "Read timeout has been reached")));
}

TEST(FilterRefusals, FieldsMissingFromTheFormatOrOutOfRange)
{
    struct Case {
        t_NetworkProtocol protocol;
        std::function<int(RxFilter&)> add;
        const char* function;
        const char* line;
    };
    // Every-board still needs a board-type field in the format: the mask check runs before the
    // value 0 would be placed.
    const Case cases[] = {
        {STANDARD_FRAMES, [](RxFilter& f) { return f.AddFilterOnBoardType(1); }, "AddFilterOnBoardType",
         "Mask on board type is not defined"},
        {STANDARD_FRAMES, [](RxFilter& f) { return f.AddFilterOnBoardType(0xFFFFFFFF); }, "AddFilterOnBoardType",
         "Mask on board type is not defined"},
        {EXTENDED_FRAMES, [](RxFilter& f) { return f.AddFilterOnBoardType(0x200); }, "AddFilterOnBoardType",
         "BoardType is out of range for used CAN header format"},
        {STANDARD_FRAMES, [](RxFilter& f) { return f.AddFilterOnBoardTypeAndId(1, 1); }, "AddFilterOnBoardTypeAndId",
         "Mask on board type is not defined"},
        {EXTENDED_FRAMES, [](RxFilter& f) { return f.AddFilterOnBoardTypeAndId(0x1A, 0x100); },
         "AddFilterOnBoardTypeAndId", "BoardId is out of range for used CAN header format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Config config(c.protocol);
        RxFilter filter(&config, nullptr);  // a refusal never reaches the socket
        LogCapture log;
        EXPECT_EQ(c.add(filter), -1);
        // The function name in the line comes from __func__ passed through placeFilterField, so it
        // names the public method and not the helper.
        EXPECT_TRUE(log.contains(logLine("RxFilter.cpp", c.function, "LOG_ERR", c.line))) << log.text();
    }

    Config noBoardId(EXTENDED_FRAMES);
    // A zero board-id mask: the board-type check passes and the id check then fails with the
    // undefined line.
    ASSERT_EQ(noBoardId.SetHeaderFormat(0x1FF00000, 0, 0xFFFFF), 1);
    RxFilter filter(&noBoardId, nullptr);
    LogCapture log;
    EXPECT_EQ(filter.AddFilterOnBoardTypeAndId(0x1A, 1), -1);
    EXPECT_TRUE(log.contains("Mask on board ID is not defined"));
}

TEST_F(Manager, OpeningAndClosingInAnyOrderIsHarmless)
{
    { CanManager neverOpened; }

    CanManager manager;
    LogCapture log;
    ASSERT_EQ(manager.Open(kBus, EXTENDED_FRAMES), 1);
    EXPECT_TRUE(log.contains(logLine("CanManager.cpp", "Open", "LOG_INFO", "CAN manager is initialized")));
    EXPECT_NE(manager.GetConfig(), nullptr);
    EXPECT_NE(manager.GetCanSocket(), nullptr);
    EXPECT_NE(manager.GetTxContainer(), nullptr);
    EXPECT_NE(manager.GetRxContainer(), nullptr);
    EXPECT_NE(manager.GetRxFilter(), nullptr);
    // The reception thread is waiting for a frame: closing interrupts the wait.
    manager.Close();
    // A second Close on a closed manager does nothing harmful; afterwards the getters return null.
    manager.Close();
    EXPECT_EQ(manager.GetConfig(), nullptr);
    EXPECT_EQ(manager.GetRxContainer(), nullptr);
    // Reopening with another protocol builds a new configuration.
    ASSERT_EQ(manager.Open(kBus, STANDARD_FRAMES), 1);
    EXPECT_EQ(manager.GetConfig()->GetSelectedNetworkProtocol(), STANDARD_FRAMES);
}

TEST_F(Manager, AnInterfaceNameLongerThanTheKernelLimitIsRefused)
{
    CanManager manager;
    LogCapture log;
    // Sixteen characters, one more than the 15 the kernel allows in an interface name. The
    // 15-character name below is accepted.
    EXPECT_EQ(manager.Open("can_sixteen_char", EXTENDED_FRAMES), -1);
    EXPECT_TRUE(log.contains(logLine("CanSocket.cpp", "Open", "LOG_ERR",
                                     "Interface name is too long (16 characters, 15 at most)")));
    // A refused Open leaves every component unset, as before the call.
    EXPECT_EQ(manager.GetConfig(), nullptr);
    EXPECT_EQ(manager.GetCanSocket(), nullptr);
    EXPECT_EQ(manager.GetTxContainer(), nullptr);
    EXPECT_EQ(manager.GetRxContainer(), nullptr);
    EXPECT_EQ(manager.GetRxFilter(), nullptr);
    EXPECT_EQ(manager.Open("can_15_char_ok_", EXTENDED_FRAMES), 1);
}

TEST_F(Manager, OpeningOnAnInvalidInterfaceNameFails)
{
    CanManager manager;
    LogCapture log;
    // An empty name gives no interface index. This line is logged at info level, unlike the
    // too-long name.
    EXPECT_EQ(manager.Open("", EXTENDED_FRAMES), -1);
    EXPECT_TRUE(log.contains(logLine("CanSocket.cpp", "Open", "LOG_INFO", "Cannot get CAN interface index")));
    EXPECT_EQ(manager.GetConfig(), nullptr);
    EXPECT_EQ(manager.GetCanSocket(), nullptr);
    EXPECT_EQ(manager.GetRxFilter(), nullptr);
}

TEST_F(Manager, WithoutAFilterNothingIsStored)
{
    // The peer's manager sends two frames, the second one marked as last.
    Peer peer([] { return sendThroughManager(EXTENDED_FRAMES, {{0x1A, 5, 0x700, 1}, {0x1B, 1, 0x10, kLast}}); });
    CanManager unfiltered;
    // Open leaves the receive list empty, so this manager stores nothing until a filter is added.
    ASSERT_EQ(unfiltered.Open(kBus, EXTENDED_FRAMES), 1);
    Config config(EXTENDED_FRAMES);
    CanSocket witness(&config);
    ASSERT_EQ(witness.Open(kBus), 1);
    can_filter everything{0, 0};
    ASSERT_EQ(witness.ConfigureFilters(&everything, 1), 1);

    peer.go();
    EXPECT_EQ(readUpToLast(witness).size(), 2u);
    EXPECT_EQ(peer.wait(), 0);
    // The list starts non-empty, so the check shows that GetBoardTypesList replaces the caller's
    // contents instead of adding to them.
    std::vector<unsigned> types{1};
    ASSERT_EQ(unfiltered.GetRxContainer()->GetBoardTypesList(types, -1), 1);
    EXPECT_TRUE(types.empty());
}

TEST_F(Manager, StoreKeepsTheLastFramePerKeyAndCallsBackOnTheReceptionThread)
{
    Peer peer([] {
        // Two keys get callbacks: (0x1A, 5, 0x700) and (0x1A, 5, 0x701). Board id 6 and board type
        // 0x1B are stored without a callback, and board type 0x2C passes neither filter.
        return sendThroughManager(EXTENDED_FRAMES, {{0x1A, 5, 0x700, 1},
                                                    {0x1A, 5, 0x700, 2},
                                                    {0x1A, 6, 0x700, 3},
                                                    {0x1B, 5, 0x010, 4},
                                                    {0x2C, 5, 0x700, 5},  // filtered out
                                                    {0x1A, 5, 0x701, kLast}});
    });
    CanManager manager;
    ASSERT_EQ(manager.Open(kBus, EXTENDED_FRAMES), 1);
    Seen seen;
    t_CallbackParameters callback{recordFrame, &seen};
    RxContainer* store = manager.GetRxContainer();
    // Callbacks and filters are set before go(), so every frame is handled with them in place.
    ASSERT_EQ(store->SetCallbackParameters(0x1A, 5, 0x700, &callback, -1), 1);
    ASSERT_EQ(store->SetCallbackParameters(0x1A, 5, 0x701, &callback, -1), 1);
    ASSERT_EQ(manager.GetRxFilter()->AddFilterOnBoardType(0x1A), 1);
    ASSERT_EQ(manager.GetRxFilter()->AddFilterOnBoardType(0x1B), 1);

    peer.go();
    // Three calls are expected: the two 0x700 frames and the marked 0x701 frame. The frames
    // without a callback entry are stored but call nothing.
    ASSERT_TRUE(seen.waitForCalls(3));
    EXPECT_EQ(peer.wait(), 0);
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        const std::vector<std::pair<unsigned, unsigned char>> expected{{0x700, 1}, {0x700, 2}, {0x701, kLast}};
        EXPECT_EQ(seen.calls, expected);
        // One thread for all calls, and not the test's own thread, shows that callbacks run on the
        // manager's reception thread.
        ASSERT_EQ(seen.threads.size(), 1u);
        EXPECT_NE(*seen.threads.begin(), std::this_thread::get_id());
    }

    CanFrame last;
    // The second 0x700 frame replaced the first under the same key, so the stored first byte is 2.
    ASSERT_EQ(store->GetDataFrame(0x1A, 5, 0x700, last, -1), 1);
    EXPECT_EQ(last.GetDataPointer()[0], 2);
    EXPECT_EQ(last.GetFrameType(), FRAME_EXTENDED);
    std::vector<unsigned> list;
    ASSERT_EQ(store->GetBoardTypesList(list, -1), 1);
    // Lists come out in increasing order, and 0x2C is absent because no filter let it through.
    // Each Get call below replaces list again.
    EXPECT_EQ(list, (std::vector<unsigned>{0x1A, 0x1B}));
    ASSERT_EQ(store->GetBoardIdsListByBoardType(0x1A, list, -1), 1);
    EXPECT_EQ(list, (std::vector<unsigned>{5, 6}));
    ASSERT_EQ(store->GetMsgTypesListByBoardTypeAndId(0x1A, 5, list, -1), 1);
    EXPECT_EQ(list, (std::vector<unsigned>{0x700, 0x701}));
}

TEST_F(Manager, ConcurrentSendsArriveWholeAndInOrder)
{
    constexpr unsigned kSenders = 4;
    // The simulated bus, like a kernel receive queue, drops what a slow reader has no room for:
    // the burst stays well within one connection's buffer.
    constexpr unsigned kFramesEach = 100;
    // Four threads in the peer share one manager's TxContainer. Each sends 100 frames with its
    // sender number as the board id.
    Peer peer([] {
        CanManager manager;
        if (manager.Open(kBus, EXTENDED_FRAMES) != 1)
            return 1;
        std::atomic<int> failures{0};
        std::vector<std::thread> senders;
        for (unsigned sender = 0; sender < kSenders; ++sender)
            senders.emplace_back([&, sender] {
                for (unsigned seq = 0; seq < kFramesEach; ++seq) {
                    // The payload is built so that a frame mixed from two sends fails the check.
                    // Example: sender 2, seq 7 gives bytes 2, 0, 7, 248, 0x11, 0x22, 0x33, 0x58.
                    unsigned char data[8] = {static_cast<unsigned char>(sender), static_cast<unsigned char>(seq >> 8),
                                             static_cast<unsigned char>(seq), static_cast<unsigned char>(~seq),
                                             0x11, 0x22, 0x33, static_cast<unsigned char>(sender ^ 0x5A)};
                    CanFrame frame;
                    if (frame.CreateDataFrame(0x1A, sender, 0x100, data, 8) != 1 ||
                        manager.GetTxContainer()->SendDataFrame(frame, 5) != 1)
                        ++failures;
                }
            });
        for (std::thread& t : senders)
            t.join();
        manager.Close();
        return failures.load() == 0 ? 0 : 2;
    });

    struct PerSender {
        std::mutex mutex;
        std::condition_variable changed;
        unsigned total = 0;
        std::vector<unsigned> sequences[kSenders];
        unsigned broken = 0;
    } got;
    // Runs on the reception thread for each of the four keys. The board id gives the sender, and
    // the sequence is rebuilt from bytes 1 and 2.
    auto check = [](void* user, CanFrame* frame) {
        auto* g = static_cast<PerSender*>(user);
        const unsigned char* d = frame->GetDataPointer();
        const unsigned sender = frame->GetBoardId();
        const unsigned seq = (d[1] << 8) | d[2];
        std::lock_guard<std::mutex> lock(g->mutex);
        // sender < kSenders is tested before sequences[sender] is indexed, so a stray board id
        // counts as broken instead of indexing out of range.
        const bool whole = frame->GetDataSize() == 8 && sender < kSenders && d[0] == sender &&
                           d[3] == static_cast<unsigned char>(~seq) && d[4] == 0x11 && d[5] == 0x22 && d[6] == 0x33 &&
                           d[7] == static_cast<unsigned char>(sender ^ 0x5A);
        if (whole)
            g->sequences[sender].push_back(seq);
        else
            ++g->broken;
        // total counts every frame, whole or broken, so the wait below ends even when frames
        // arrive damaged.
        ++g->total;
        g->changed.notify_all();
        return 0;
    };
    CanManager manager;
    ASSERT_EQ(manager.Open(kBus, EXTENDED_FRAMES), 1);
    t_CallbackParameters callback{check, &got};
    // One callback record per sender key, all pointing at the same PerSender; the container keeps
    // its own copy of each record.
    for (unsigned sender = 0; sender < kSenders; ++sender)
        ASSERT_EQ(manager.GetRxContainer()->SetCallbackParameters(0x1A, sender, 0x100, &callback, -1), 1);
    ASSERT_EQ(manager.GetRxFilter()->AddFilterOnBoardType(0x1A), 1);

    peer.go();
    // The peer has finished sending, but frames may still be on their way to the reception thread,
    // hence the 30 second wait.
    EXPECT_EQ(peer.wait(), 0);
    std::unique_lock<std::mutex> lock(got.mutex);
    ASSERT_TRUE(got.changed.wait_for(lock, 30s, [&] { return got.total >= kSenders * kFramesEach; }))
        << got.total << " frames received";
    EXPECT_EQ(got.broken, 0u);
    std::vector<unsigned> inOrder(kFramesEach);
    for (unsigned seq = 0; seq < kFramesEach; ++seq)
        inOrder[seq] = seq;
    // Each sender's sequences must be exactly 0 to 99 in order: a lost, duplicated or reordered
    // frame fails the comparison.
    for (unsigned sender = 0; sender < kSenders; ++sender)
        EXPECT_EQ(got.sequences[sender], inOrder) << "sender " << sender;
}

TEST_F(Manager, CloseWaitsForTheCallbackInProgress)
{
    Peer peer([] { return sendThroughManager(EXTENDED_FRAMES, {{0x1A, 5, 0x700, kLast}}); });
    struct Slow {
        std::promise<void> entered;
        std::atomic<bool> finished{false};
    } slow;
    // Signals entry first, so the test knows the callback has started before it calls Close.
    auto callback = [](void* user, CanFrame*) {
        auto* s = static_cast<Slow*>(user);
        s->entered.set_value();
        // Long enough for Close to start while the callback still runs.
        std::this_thread::sleep_for(200ms);
        s->finished = true;
        return 0;
    };
    CanManager manager;
    ASSERT_EQ(manager.Open(kBus, EXTENDED_FRAMES), 1);
    t_CallbackParameters parameters{callback, &slow};
    ASSERT_EQ(manager.GetRxContainer()->SetCallbackParameters(0x1A, 5, 0x700, &parameters, -1), 1);
    ASSERT_EQ(manager.GetRxFilter()->AddFilterOnBoardType(0x1A), 1);
    peer.go();
    // Close starts only once the callback has entered, so it overlaps the running callback.
    ASSERT_EQ(slow.entered.get_future().wait_for(20s), std::future_status::ready);
    manager.Close();
    // finished is already true when Close returns, so Close waited for the callback to end.
    EXPECT_TRUE(slow.finished);
    EXPECT_EQ(manager.GetRxContainer(), nullptr);
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(Manager, CloseFromACallbackIsRefusedInsteadOfDeadlocking)
{
    Peer peer([] { return sendThroughManager(EXTENDED_FRAMES, {{0x1A, 5, 0x700, kLast}}); });
    // The manager and the promise live together, so the callback reaches both through one user
    // pointer.
    struct Context {
        CanManager manager;
        std::promise<void> done;
    } context;
    auto callback = [](void* user, CanFrame*) {
        auto* c = static_cast<Context*>(user);
        // This Close runs on the reception thread. It is refused with an error line and returns,
        // so set_value is still reached.
        c->manager.Close();
        c->done.set_value();
        return 0;
    };
    ASSERT_EQ(context.manager.Open(kBus, EXTENDED_FRAMES), 1);
    t_CallbackParameters parameters{callback, &context};
    ASSERT_EQ(context.manager.GetRxContainer()->SetCallbackParameters(0x1A, 5, 0x700, &parameters, -1), 1);
    ASSERT_EQ(context.manager.GetRxFilter()->AddFilterOnBoardType(0x1A), 1);
    LogCapture log;
    peer.go();
    ASSERT_EQ(context.done.get_future().wait_for(20s), std::future_status::ready);
    // The manager is still open after the refused Close.
    EXPECT_NE(context.manager.GetRxContainer(), nullptr);
    EXPECT_TRUE(log.contains(logLine("CanManager.cpp", "Close", "LOG_ERR",
                                     "Cannot close the manager from its reception thread")));
    // Closed from the test thread, the same manager then shuts down.
    context.manager.Close();
    EXPECT_EQ(context.manager.GetRxContainer(), nullptr);
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(Manager, ReceptionSurvivesAReadFailure)
{
    Peer peer([] { return sendThroughManager(EXTENDED_FRAMES, {{0x1A, 5, 0x700, kLast}}); });
    CanManager manager;
    ASSERT_EQ(manager.Open(kBus, EXTENDED_FRAMES), 1);
    Seen seen;
    t_CallbackParameters callback{recordFrame, &seen};
    ASSERT_EQ(manager.GetRxContainer()->SetCallbackParameters(0x1A, 5, 0x700, &callback, -1), 1);
    // An every-board filter, so the peer's frame passes whatever its key.
    ASSERT_EQ(manager.GetRxFilter()->AddFilterOnBoardType(0xFFFFFFFF), 1);
    LogCapture log;

    // The interface going down makes the waiting read fail once.
    ASSERT_EQ(simcanctl("down"), 0);
    const std::string readFailed = logLine("CanSocket.cpp", "NonBlockingRead", "LOG_ERR", "Read failed");
    // Waits up to about 20 seconds for the failure line before bringing the interface back up, so
    // the failure happens while it is down.
    EXPECT_TRUE(eventually([&] { return log.contains(readFailed); }));
    ASSERT_EQ(simcanctl("up"), 0);

    peer.go();
    // A callback after the failure shows that the reception thread kept reading.
    ASSERT_TRUE(seen.waitForCalls(1));
    EXPECT_EQ(peer.wait(), 0);
    // Exactly one failure line: the thread did not keep failing once the interface came back.
    EXPECT_EQ(log.count(readFailed), 1);
}
