// What only the simulated bus has: error frames raised by a test, and endpoints killed, stalled or
// short of descriptors. What it shares with the kernel is checked on both back ends
// (can_bus_test.cpp).
#include "can_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace can = plateforme::can;
using namespace cantest;  // the shared fixtures and frame helpers of the CAN tests

TEST(CanSimBus, DeliversInjectedErrorFramesByErrorMask) {
    SimDir dir;
    const std::string data = "123#01";
    const std::string busOff = "20000040#0000000000000000";
    const std::string controller = "20000004#0010000000000000";  // rx error passive
    struct Case {
        can_err_mask_t mask;
        bool noDataFilter;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases = {
        {0, false, {data}},
        {CAN_ERR_BUSOFF, false, {data, busOff}},
        {CAN_ERR_CRTL, false, {data, controller}},
        {CAN_ERR_BUSOFF | CAN_ERR_CRTL, false, {data, busOff, controller}},
        {CAN_ERR_MASK, false, {data, busOff, controller}},
        {CAN_ERR_BUSOFF, true, {busOff}},  // error frames pass no data filter
        {CAN_ERR_ACK, false, {data}},
    };
    std::vector<std::unique_ptr<can::CanEndpoint>> readers;
    for (const Case& each : cases) {
        readers.push_back(can::open("can0"));
        ASSERT_TRUE(readers.back());
        ASSERT_TRUE(readers.back()->setErrorMask(each.mask));
        if (each.noDataFilter) {
            ASSERT_TRUE(readers.back()->setFilters({}));
        }
    }
    Enfant controllerSide([&](Lien& lien) {
        const auto endpoint = can::open("can0");
        can_frame parsed;
        if (!endpoint || !can::parseFrame(data, parsed) || endpoint->write(parsed) < 0) return 1;
        can_frame error = frame(CAN_ERR_FLAG | CAN_ERR_BUSOFF, std::vector<uint8_t>(CAN_ERR_DLC));
        if (!can::injectErrorFrame("can0", error)) return 2;
        error = frame(CAN_ERR_FLAG | CAN_ERR_CRTL, std::vector<uint8_t>(CAN_ERR_DLC));
        error.data[1] = CAN_ERR_CRTL_RX_PASSIVE;
        if (!can::injectErrorFrame("can0", error)) return 3;
        // Only error frames may be injected.
        if (can::injectErrorFrame("can0", parsed) || errno != EINVAL) return 4;
        lien.send(kReady);
        return 0;
    });
    char done;
    ASSERT_TRUE(controllerSide.lien().receive(done));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sorted(texts(drain(*readers[i]))), sorted(cases[i].received)) << "mask " << std::hex << cases[i].mask;
    EXPECT_EQ(controllerSide.wait(), 0);
}

TEST(CanSimBus, KilledOrStalledEndpointsDoNotHoldUpTheOthers) {
    SimDir dir;
    constexpr uint32_t kFrames = 20000;  // far more than a stalled endpoint can buffer
    constexpr uint32_t kWindow = 200;
    auto idle = [](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        lien.send(kReady);
        char never;
        lien.receive(never, -1);
        return 0;
    };
    // Killed before the writer opens: it leaves a socket nobody listens to.
    Enfant killedEarly(idle);
    // Killed while the writer holds a connection to it.
    Enfant killedLater(idle);
    // Alive but not reading until told: its buffer fills up, then it catches up.
    Enfant stalled([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        lien.send(kReady);
        char go;
        if (!lien.receive(go)) return 2;
        lien.send(static_cast<uint32_t>(drain(*endpoint).size()));
        lien.sendFrames(readFrames(*endpoint, 1));
        return 0;
    });
    char ready;
    ASSERT_TRUE(killedEarly.lien().receive(ready) && killedLater.lien().receive(ready) &&
                stalled.lien().receive(ready));
    killedEarly.kill();

    const auto reader = can::open("can0");
    ASSERT_TRUE(reader);
    Enfant writer([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint) return 1;
        char go;
        for (uint32_t number = 0; number <= kFrames; ++number) {
            if (number % kWindow == 0 && number > 0 && !lien.receive(go)) return 2;
            if (endpoint->write(numbered(0x42, number)) < 0) return 3;
        }
        return 0;
    });
    for (uint32_t number = 0; number < kFrames; ++number) {
        can_frame received;
        ASSERT_GE(reader->read(received, kPatienceMs), 0) << "waiting for frame " << number;
        ASSERT_EQ(numberOf(received), number);
        if ((number + 1) % kWindow == 0 && number + 1 < kFrames) {
            if (number + 1 == kWindow) killedLater.kill();
            writer.lien().send(kGo);
        }
    }
    // The stalled endpoint lost what did not fit, and receives again once it has read.
    stalled.lien().send(kGo);
    uint32_t buffered = 0;
    ASSERT_TRUE(stalled.lien().receive(buffered));
    EXPECT_GT(buffered, kWindow);
    EXPECT_LT(buffered, kFrames);
    writer.lien().send(kGo);  // the last frame
    EXPECT_EQ(texts(stalled.lien().receiveFrames()), texts({numbered(0x42, kFrames)}));
    EXPECT_EQ(texts(readFrames(*reader, 1)), texts({numbered(0x42, kFrames)}));
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(stalled.wait(), 0);
}

TEST(CanSimBus, AWriteThatReachesNobodyFailsAndAnEndpointNotYetConnectedIsTriedAgain) {
    SimDir dir;
    struct Results {
        int full, fullErrno, partial, after;
    };
    const auto first = can::open("can0");
    ASSERT_TRUE(first);
    Enfant writer([](Lien& lien) {
        const auto endpoint = can::open("can0");
        if (!endpoint || endpoint->write(frame(0x101)) < 0) return 1;
        lien.send(kReady);
        char go;
        if (!lien.receive(go)) return 2;  // a second endpoint has joined meanwhile
        // Every descriptor taken, under a low limit so that they are quickly taken.
        const rlimit limit{256, 256};
        if (setrlimit(RLIMIT_NOFILE, &limit) < 0) return 3;
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
        Results results{};
        results.full = endpoint->write(frame(0x102));  // the endpoints cannot be listed
        results.fullErrno = errno;
        // One descriptor free: enough to list the endpoints, none to connect to the new one.
        ::close(fillers.back());
        fillers.pop_back();
        results.partial = endpoint->write(frame(0x103));
        for (const int fd : fillers) ::close(fd);
        results.after = endpoint->write(frame(0x104));
        lien.send(results);
        return 0;
    });
    char ready;
    ASSERT_TRUE(writer.lien().receive(ready));
    const auto second = can::open("can0");
    ASSERT_TRUE(second);
    writer.lien().send(kGo);
    Results results{};
    ASSERT_TRUE(writer.lien().receive(results));
    EXPECT_EQ(results.full, -1);
    EXPECT_EQ(results.fullErrno, EMFILE);
    EXPECT_EQ(results.partial, static_cast<int>(sizeof(can_frame)));
    EXPECT_EQ(results.after, static_cast<int>(sizeof(can_frame)));
    EXPECT_EQ(texts(readFrames(*first, 3)), (std::vector<std::string>{"101#", "103#", "104#"}));
    EXPECT_EQ(texts(readFrames(*second, 1)), std::vector<std::string>{"104#"});
    EXPECT_EQ(texts(drain(*first)), std::vector<std::string>{});
    EXPECT_EQ(texts(drain(*second)), std::vector<std::string>{});
    EXPECT_EQ(writer.wait(), 0);
}
