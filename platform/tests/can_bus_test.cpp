// What the CAN access layer promises on either back end, checked by the same tests on a private
// simulated bus and, as realcan tests inside scripts/vm-can.sh, on the kernel's vcan can0: the
// simulated bus must behave as the kernel does. Every test forks the endpoints it needs.
#include "can_test_support.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace can = plateforme::can;
using namespace cantest;  // the shared fixtures and frame helpers of the CAN tests

namespace {

// A child that opens an endpoint, says it is ready, waits for the go, sends its frame, then
// reports every frame it received: `expected` of them, then whatever else is waiting.
int exchange(Lien& lien, canid_t id, size_t expected) {
    const auto endpoint = can::open("can0");
    if (!endpoint) return 1;
    lien.send(kReady);
    char go;
    if (!lien.receive(go) || endpoint->write(frame(id, {0x11})) < 0) return 2;
    std::vector<can_frame> received = readFrames(*endpoint, expected);
    const std::vector<can_frame> extra = drain(*endpoint);
    received.insert(received.end(), extra.begin(), extra.end());
    lien.sendFrames(received);
    return 0;
}

}  // namespace

TEST_F(CanBus, DeliversEachFrameToEveryOtherEndpointAndNeverBackToItsSender) {
    // Two endpoints in this process, one in each child.
    const auto first = can::open("can0");
    const auto second = can::open("can0");
    ASSERT_TRUE(first && second);
    Enfant childA([](Lien& lien) { return exchange(lien, 0x301, 3); });
    Enfant childB([](Lien& lien) { return exchange(lien, 0x302, 3); });
    char ready;
    ASSERT_TRUE(childA.lien().receive(ready) && childB.lien().receive(ready));
    childA.lien().send(kGo);
    childB.lien().send(kGo);
    ASSERT_EQ(first->write(frame(0x101, {0x11})), static_cast<int>(sizeof(can_frame)));
    ASSERT_EQ(second->write(frame(0x102, {0x11})), static_cast<int>(sizeof(can_frame)));

    auto received = [](can::CanEndpoint& endpoint) {
        std::vector<can_frame> frames = readFrames(endpoint, 3);
        const std::vector<can_frame> extra = drain(endpoint);
        frames.insert(frames.end(), extra.begin(), extra.end());
        return sorted(texts(frames));
    };
    EXPECT_EQ(received(*first), (std::vector<std::string>{"102#11", "301#11", "302#11"}));
    EXPECT_EQ(received(*second), (std::vector<std::string>{"101#11", "301#11", "302#11"}));
    EXPECT_EQ(sorted(texts(childA.lien().receiveFrames())), (std::vector<std::string>{"101#11", "102#11", "302#11"}));
    EXPECT_EQ(sorted(texts(childB.lien().receiveFrames())), (std::vector<std::string>{"101#11", "102#11", "301#11"}));
    EXPECT_EQ(childA.wait(), 0);
    EXPECT_EQ(childB.wait(), 0);

    // An endpoint that joins after these writers sent gets what they send next.
    Enfant late([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        lien.send(kReady);
        lien.sendFrames(readFrames(*endpoint, 1));
        return 0;
    });
    ASSERT_TRUE(late.lien().receive(ready));
    ASSERT_GE(first->write(frame(0x103, {0x22})), 0);
    EXPECT_EQ(texts(late.lien().receiveFrames()), std::vector<std::string>{"103#22"});
    EXPECT_EQ(late.wait(), 0);
}

TEST_F(CanBus, KeepsTheOrderOfEachSender) {
    constexpr uint32_t kFrames = 10000;
    // The senders pause every kWindow frames until the reader has them: a burst larger than the
    // reader's receive queue would lose frames, as on a real bus. The kernel's default queue
    // (212,992 bytes, about 700 a CAN frame) holds some 300 frames: two windows of 32 stay far
    // below it however slowly the reader runs (an emulated machine).
    constexpr uint32_t kWindow = 32;
    const auto reader = can::open("can0");
    ASSERT_TRUE(reader);
    auto sender = [&](canid_t id) {
        return [id](Lien& lien) {
            const auto endpoint = can::open("can0");
            if (!endpoint) return 1;
            lien.send(kReady);
            for (uint32_t number = 0; number < kFrames; ++number) {
                char go;
                if (number % kWindow == 0 && !lien.receive(go)) return 2;
                if (endpoint->write(numbered(id, number)) < 0) return 3;
            }
            return 0;
        };
    };
    Enfant first(sender(0x100));
    Enfant second(sender(0x18FEF100 | CAN_EFF_FLAG));
    char ready;
    ASSERT_TRUE(first.lien().receive(ready) && second.lien().receive(ready));
    first.lien().send(kGo);
    second.lien().send(kGo);

    uint32_t next[2] = {0, 0};
    while (next[0] < kFrames || next[1] < kFrames) {
        can_frame received;
        ASSERT_GE(reader->read(received, kPatienceMs), 0) << "waiting for frames " << next[0] << " and " << next[1];
        const int from = received.can_id == 0x100 ? 0 : 1;
        ASSERT_EQ(numberOf(received), next[from]) << can::formatFrame(received);
        if (++next[from] % kWindow == 0 && next[from] < kFrames) (from == 0 ? first : second).lien().send(kGo);
    }
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(CanBus, CountsTheFramesLostAtAFullReceiveQueueThatItsFiltersTake) {
    // Far more than any queue holds: the kernel's some 300 frames, the simulated bus's buffer of
    // a few thousand from one writer.
    constexpr uint32_t kFrames = 10000;
    const auto all = can::open("can0");
    const auto filtered = can::open("can0");
    ASSERT_TRUE(all && filtered);
    ASSERT_TRUE(filtered->setFilters({{0x100, CAN_SFF_MASK}}));
    // The readers read nothing while a writer in another process sends; the frames of 0x200,
    // which the filtered reader does not take, are no loss of its.
    Enfant writer([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        uint32_t sent[2] = {0, 0};
        for (uint32_t number = 0; number < kFrames; ++number)
            for (const canid_t id : {0x100, 0x200})
                if (endpoint->write(numbered(id, number)) == static_cast<int>(sizeof(can_frame))) ++sent[id == 0x200];
        lien.send(sent);
        return 0;
    });
    uint32_t sent[2] = {0, 0};
    ASSERT_TRUE(writer.lien().receive(sent));
    EXPECT_EQ(writer.wait(), 0);
    ASSERT_GT(sent[0], 0u);

    struct Case {
        const char* what;
        can::CanEndpoint& reader;
        uint32_t taken;  // frames sent that the reader's filters take
    };
    for (const Case& each : {Case{"no filter", *all, sent[0] + sent[1]}, Case{"0x100 only", *filtered, sent[0]}}) {
        const std::vector<can_frame> read = drain(each.reader);
        const uint32_t drops = each.reader.drops();
        EXPECT_GT(drops, 0u) << each.what;
        EXPECT_EQ(read.size() + drops, each.taken) << each.what << ": every frame it takes is read or counted";
        // A frame lost is gone: the ones read keep their order, none twice.
        uint32_t next[2] = {0, 0};
        for (const can_frame& received : read) {
            ASSERT_TRUE(received.can_id == 0x100 || (received.can_id == 0x200 && &each.reader == all.get()))
                << each.what << ": " << can::formatFrame(received);
            uint32_t& expected = next[received.can_id == 0x200];
            ASSERT_GE(numberOf(received), expected) << each.what << ": " << can::formatFrame(received);
            expected = numberOf(received) + 1;
        }
    }
}

TEST_F(CanBus, CarriesStandardExtendedAndRemoteFramesUnchanged) {
    const std::vector<can_frame> sent = {
        frame(0x000),
        frame(0x123, {0xDE, 0xAD, 0xBE, 0xEF}),
        frame(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8}),
        frame(0x123 | CAN_EFF_FLAG, {0x01}),
        frame(0x1400500 | CAN_EFF_FLAG, {0, 0, 0, 0, 0, 0x32, 0, 0}),
        frame(CAN_EFF_MASK | CAN_EFF_FLAG),
        frame(0x123 | CAN_RTR_FLAG),
        frame(0x18DAF110 | CAN_EFF_FLAG | CAN_RTR_FLAG, {0, 0, 0, 0}),
    };
    const auto reader = can::open("can0");
    ASSERT_TRUE(reader);
    Enfant sender([&](Lien&) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        for (const can_frame& each : sent)
            if (endpoint->write(each) < 0) return 2;
        return 0;
    });
    const std::vector<can_frame> received = readFrames(*reader, sent.size());
    ASSERT_EQ(texts(received), texts(sent));
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(received[i].can_id, sent[i].can_id) << i;
    EXPECT_EQ(sender.wait(), 0);
}

TEST_F(CanBus, FiltersAsTheKernelDoes) {
    const std::vector<can_frame> sent = {
        frame(0x123, {1}),                 // standard
        frame(0x124, {2}),                 // its neighbour
        frame(0x123 | CAN_EFF_FLAG, {3}),  // extended, same low bits
        frame(0x1ABCDE23 | CAN_EFF_FLAG, {4}),
        frame(0x123 | CAN_RTR_FLAG),       // remote
        frame(0x7FF, {6}),
    };
    const canid_t sffOnly = CAN_SFF_MASK | CAN_EFF_FLAG;
    struct Case {
        const char* what;
        bool setFilters;
        std::vector<can_filter> filters;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases = {
        {"no filter set: everything", false, {}, {"123#01", "124#02", "00000123#03", "1ABCDE23#04", "123#R", "7FF#06"}},
        {"empty list: nothing", true, {}, {}},
        {"11-bit mask only: extended frames with those bits too", true, {{0x123, CAN_SFF_MASK}},
         {"123#01", "00000123#03", "123#R"}},
        {"extended flag in the mask: standard frames only", true, {{0x123, sffOnly}}, {"123#01", "123#R"}},
        {"extended flag in the mask, standard identifier: only its 11 bits count", true,
         {{0x1123, CAN_EFF_MASK | CAN_EFF_FLAG}}, {"123#01", "123#R"}},
        {"remote flag in the mask too: data frames only", true, {{0x123, sffOnly | CAN_RTR_FLAG}}, {"123#01"}},
        {"extended identifier", true, {{0x123 | CAN_EFF_FLAG, CAN_EFF_MASK | CAN_EFF_FLAG}}, {"00000123#03"}},
        {"partial mask", true, {{0x120, 0x7F0}}, {"123#01", "124#02", "00000123#03", "123#R"}},
        {"inverted", true, {{0x123 | CAN_INV_FILTER, CAN_SFF_MASK}}, {"124#02", "1ABCDE23#04", "7FF#06"}},
        {"two filters", true, {{0x124, sffOnly}, {0x7FF, sffOnly}}, {"124#02", "7FF#06"}},
        {"overlapping filters deliver once", true, {{0x123, CAN_SFF_MASK}, {0x120, 0x7F0}},
         {"123#01", "124#02", "00000123#03", "123#R"}},
    };
    std::vector<std::unique_ptr<can::CanEndpoint>> readers;
    for (const Case& each : cases) {
        readers.push_back(can::open("can0"));
        ASSERT_TRUE(readers.back());
        if (each.setFilters) {
            ASSERT_TRUE(readers.back()->setFilters(each.filters));
        }
    }
    Enfant sender([&](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        for (const can_frame& each : sent)
            if (endpoint->write(each) < 0) return 2;
        lien.send(kReady);  // every frame is in the readers' queues now
        return 0;
    });
    char done;
    ASSERT_TRUE(sender.lien().receive(done));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(texts(drain(*readers[i])), cases[i].received) << cases[i].what;
    EXPECT_EQ(sender.wait(), 0);
}

TEST_F(CanBus, InterfaceDownStopsTrafficAndWakesReadersUntilUpAgain) {
    const auto local = can::open("can0");
    ASSERT_TRUE(local);
    EXPECT_TRUE(can::interfaceUp("can0"));
    Enfant remote([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        lien.send(kReady);
        can_frame received;
        // Blocked without a time limit: only the down event can end this read.
        lien.send(endpoint->read(received, -1) < 0 ? errno : 0);
        lien.send(endpoint->write(frame(0x321, {1})) < 0 ? errno : 0);
        char up;
        if (!lien.receive(up)) return 2;
        lien.send(endpoint->write(frame(0x321, {2})) < 0 ? errno : 0);
        lien.sendFrames(readFrames(*endpoint, 1));
        return 0;
    });
    char ready;
    ASSERT_TRUE(remote.lien().receive(ready));

    ASSERT_TRUE(can::setInterfaceUp("can0", false));
    EXPECT_FALSE(can::interfaceUp("can0"));
    int remoteRead = 0;
    int remoteWrite = 0;
    ASSERT_TRUE(remote.lien().receive(remoteRead));
    ASSERT_TRUE(remote.lien().receive(remoteWrite));
    EXPECT_EQ(remoteRead, ENETDOWN);
    EXPECT_EQ(remoteWrite, ENETDOWN);
    can_frame received;
    EXPECT_EQ(local->read(received, 0), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_EQ(local->read(received, 0), -1);  // once per down event
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(local->write(frame(0x123, {1})), -1);
    EXPECT_EQ(errno, ENETDOWN);
    if (simulated()) {  // the kernel's controllers raise error frames, never a program
        EXPECT_FALSE(can::injectErrorFrame("can0", frame(CAN_ERR_FLAG | CAN_ERR_BUSOFF, std::vector<uint8_t>(8))));
        EXPECT_EQ(errno, ENETDOWN);
    }

    ASSERT_TRUE(can::setInterfaceUp("can0", true));
    EXPECT_TRUE(can::interfaceUp("can0"));
    remote.lien().send(kGo);
    int remoteWriteAfterUp = -1;
    ASSERT_TRUE(remote.lien().receive(remoteWriteAfterUp));
    EXPECT_EQ(remoteWriteAfterUp, 0);
    // Nothing written while down arrives: the first frame is the one sent after up.
    EXPECT_EQ(texts(readFrames(*local, 1)), std::vector<std::string>{"321#02"});
    ASSERT_GE(local->write(frame(0x123, {2})), 0);
    EXPECT_EQ(texts(remote.lien().receiveFrames()), std::vector<std::string>{"123#02"});
    EXPECT_EQ(remote.wait(), 0);
}


TEST_F(CanBus, FramesWaitingWhenTheInterfaceGoesDownAreReadAfterTheDownEvent) {
    const auto reader = can::open("can0");
    const auto writer = can::open("can0");
    ASSERT_TRUE(reader && writer);
    ASSERT_GE(writer->write(frame(0x101, {1})), 0);
    ASSERT_GE(writer->write(frame(0x102, {2})), 0);
    ASSERT_EQ(texts(readFrames(*reader, 1)), std::vector<std::string>{"101#01"});
    ASSERT_TRUE(can::setInterfaceUp("can0", false));
    can_frame received;
    EXPECT_EQ(reader->read(received, kPatienceMs), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_EQ(texts(drain(*reader)), std::vector<std::string>{"102#02"});
    // Two restarts before the next read make one down event.
    ASSERT_TRUE(can::setInterfaceUp("can0", true));
    ASSERT_TRUE(can::setInterfaceUp("can0", false));
    ASSERT_TRUE(can::setInterfaceUp("can0", true));
    EXPECT_EQ(reader->read(received, kPatienceMs), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_EQ(reader->read(received, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(CanBus, AnEndpointOpenedWhileTheInterfaceIsDownIsToldAtItsFirstRead) {
    ASSERT_TRUE(can::setInterfaceUp("can0", false));
    const auto late = can::open("can0");
    ASSERT_TRUE(late);
    pollfd waiting{late->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, kPatienceMs), 1);  // a notifier learns of it too
    can_frame received;
    EXPECT_EQ(late->read(received, 0), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_EQ(late->read(received, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_TRUE(can::setInterfaceUp("can0", true));
    const auto writer = can::open("can0");
    ASSERT_TRUE(writer);
    ASSERT_GE(writer->write(frame(0x123, {1})), 0);
    EXPECT_EQ(texts(readFrames(*late, 1)), std::vector<std::string>{"123#01"});
}

TEST_F(CanBus, ErrorFramesOnTheBusReachOnlyTheEndpointsWhoseErrorMaskTakesThem) {
    const std::string busOff = "20000040#0000000000000000";
    const std::string controller = "20000004#0010000000000000";  // rx error passive
    struct Case {
        can_err_mask_t mask;
        std::vector<can_filter> filters;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases = {
        {0, {{0, 0}}, {"123#01"}},
        {CAN_ERR_BUSOFF, {{0, 0}}, {"123#01", busOff}},
        {CAN_ERR_CRTL, {}, {controller}},  // error frames pass no data filter
        {CAN_ERR_MASK, {{0x123, CAN_SFF_MASK}}, {"123#01", busOff, controller}},
        {CAN_ERR_ACK, {{0, 0}}, {"123#01"}},
    };
    std::vector<std::unique_ptr<can::CanEndpoint>> readers;
    for (const Case& each : cases) {
        readers.push_back(can::open("can0"));
        ASSERT_TRUE(readers.back());
        ASSERT_TRUE(readers.back()->setErrorMask(each.mask));
        ASSERT_TRUE(readers.back()->setFilters(each.filters));
    }
    // A writer that asks for every error class still never gets its own frames back.
    const auto writer = can::open("can0");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->setErrorMask(CAN_ERR_MASK));
    for (const std::string& text : {std::string("123#01"), busOff, controller}) {
        can_frame parsed;
        ASSERT_TRUE(can::parseFrame(text, parsed)) << text;
        ASSERT_EQ(writer->write(parsed), static_cast<int>(sizeof parsed)) << text;
    }
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(texts(readFrames(*readers[i], cases[i].received.size())), cases[i].received)
            << "mask " << std::hex << cases[i].mask;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(texts(drain(*readers[i])), std::vector<std::string>{}) << i;
    EXPECT_EQ(texts(drain(*writer)), std::vector<std::string>{});
}

TEST_F(CanBus, AFrameLongerThanEightBytesIsRefused) {
    const auto writer = can::open("can0");
    const auto reader = can::open("can0");
    ASSERT_TRUE(writer && reader);
    can_frame tooLong = frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
    tooLong.len = CAN_MAX_DLEN + 1;
    EXPECT_EQ(writer->write(tooLong), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(texts(drain(*reader)), std::vector<std::string>{});
}
