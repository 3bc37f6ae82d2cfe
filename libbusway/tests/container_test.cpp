// The receiving store (last frame per key, callbacks, lists) and the sending container's lock,
// without a bus: frames are handed to the store as the reception thread would.
#include "CanFrame.h"
#include "Config.h"
#include "RxContainer.h"
#include "TxContainer.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

// Fixture for the receiving store: each test gets a fresh Config under the extended default format
// and an RxContainer built from a pointer to it. config_ is declared before store_, so members are
// initialized in that order and the pointer is valid when the store is built.
class RxStore : public ::testing::Test {
protected:
    // A data frame as received: created and encoded under the extended default format.
    CanFrame frame(unsigned boardType, unsigned boardId, unsigned msgType, unsigned char firstByte = 0)
    {
        // Two data bytes, firstByte then 0x22; tests tell frames of one key apart by the first
        // byte.
        CanFrame made;
        unsigned char data[] = {firstByte, 0x22};
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void, and this one returns the frame.
        EXPECT_EQ(made.CreateDataFrame(boardType, boardId, msgType, data, 2), 1);
        // Encoding fills can_id from the selected format, so the store receives the frame as if it
        // had been decoded from the wire.
        EXPECT_EQ(made.Encode(config_.GetSelectedHeaderFormat()), 1);
        return made;
    }

    Config config_{EXTENDED_FRAMES};
    RxContainer store_{&config_};
};

// Records the first data byte of each frame the callback is given; result is what the callback
// returns, so a test can make it report a failure.
struct Calls {
    std::vector<unsigned> firstBytes;
    int result = 0;
};

// Has the callback signature of t_CallbackParameters; user is the Calls given with the
// registration.
int recordCall(void* user, CanFrame* frame)
{
    auto* calls = static_cast<Calls*>(user);
    calls->firstBytes.push_back(frame->GetDataPointer()[0]);
    return calls->result;
}

// Runs `body` while another thread holds the lock taken by `lock`, released by `unlock`.
template <typename Lock, typename Unlock, typename Body>
void whileHeldElsewhere(Lock lock, Unlock unlock, Body body)
{
    // held lets body start only after the holder thread has the lock; done keeps the lock held
    // until body has finished.
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
        lock();
        held.set_value();
        done.get_future().wait();
        unlock();
    });
    held.get_future().wait();
    body();
    done.set_value();
    // Joining before returning keeps the promises, which the thread uses by reference, alive while
    // it runs.
    holder.join();
}

}  // namespace

TEST_F(RxStore, FrameWithoutCallbackIsStoredAndReadBack)
{
    CanFrame in = frame(0x1A, 5, 0x700, 0x11);
    // -1 here means no callback is registered for the key, yet the next step shows the frame was
    // still stored.
    EXPECT_EQ(store_.StoreCanDataFrame(in, -1), -1);

    CanFrame out;
    ASSERT_EQ(store_.GetDataFrame(0x1A, 5, 0x700, out, -1), 1);
    EXPECT_EQ(out.GetFrameType(), FRAME_EXTENDED);
    EXPECT_EQ(out.GetBoardType(), 0x1Au);
    EXPECT_EQ(out.GetMsgType(), 0x700u);
    EXPECT_EQ(out.GetDataPointer()[0], 0x11);
    // Extended default: 0x1A<<20 = 0x01A00000, plus 0x700<<8 = 0x00070000, plus id 5 gives
    // 0x01A70005; the top bit 0x80000000 marks an extended identifier.
    EXPECT_EQ(out.GetFramePointer()->can_id, 0x81A70005u);
}

TEST_F(RxStore, LastFramePerKeyAndOrderedLists)
{
    // Board types are stored out of order (5, 1, 3) to show that the lists come back sorted.
    for (unsigned type : {5u, 1u, 3u}) {
        CanFrame in = frame(type, 9, 0x10);
        store_.StoreCanDataFrame(in, -1);
    }
    CanFrame first = frame(1, 2, 0x20, 0xA1);
    CanFrame second = frame(1, 2, 0x20, 0xA2);
    CanFrame other = frame(1, 2, 0x08);
    store_.StoreCanDataFrame(first, -1);
    // Same key as first: the store keeps only the last frame, so 0xA2 is read back.
    store_.StoreCanDataFrame(second, -1);
    store_.StoreCanDataFrame(other, -1);

    CanFrame out;
    ASSERT_EQ(store_.GetDataFrame(1, 2, 0x20, out, -1), 1);
    EXPECT_EQ(out.GetDataPointer()[0], 0xA2);

    // Starting with 99 shows the getter replaces the vector's contents rather than appending.
    std::vector<unsigned> list{99};
    ASSERT_EQ(store_.GetBoardTypesList(list, -1), 1);
    EXPECT_EQ(list, (std::vector<unsigned>{1, 3, 5}));
    ASSERT_EQ(store_.GetBoardIdsListByBoardType(1, list, -1), 1);
    // Type 1 got id 9 from the loop and id 2 afterwards; both are listed, in ascending order.
    EXPECT_EQ(list, (std::vector<unsigned>{2, 9}));
    ASSERT_EQ(store_.GetMsgTypesListByBoardTypeAndId(1, 2, list, -1), 1);
    EXPECT_EQ(list, (std::vector<unsigned>{0x08, 0x20}));
}

TEST_F(RxStore, MissingKeysAreRefusedWithTheirLine)
{
    CanFrame in = frame(0x1A, 5, 0x700);
    store_.StoreCanDataFrame(in, -1);
    struct Case {
        unsigned type, id, msg;
        const char* line;
    };
    // Each line names the first level of the key that is missing, with values in lowercase hex.
    const Case cases[] = {
        {0x2B, 5, 0x700, "Board type 0x2b does not exist in RX container"},
        {0x1A, 6, 0x700, "Board ID 0x6 does not exist for board type 0x1a in RX container"},
        {0x1A, 5, 0x701, "Message type 0x701 does not exist for board type 0x1a and board ID 0x5 in RX container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        CanFrame out;
        EXPECT_EQ(store_.GetDataFrame(c.type, c.id, c.msg, out, -1), -1);
        EXPECT_EQ(out.GetFrameType(), FRAME_EMPTY);
        EXPECT_TRUE(log.contains(logLine("RxContainer.cpp", "GetDataFrame", "LOG_ERR", c.line))) << log.text();
    }

    LogCapture log;
    std::vector<unsigned> untouched{42};
    EXPECT_EQ(store_.GetBoardIdsListByBoardType(0x2B, untouched, -1), -1);
    EXPECT_EQ(store_.GetMsgTypesListByBoardTypeAndId(0x1A, 6, untouched, -1), -1);
    // On refusal the list getters leave the caller's vector as it was.
    EXPECT_EQ(untouched, std::vector<unsigned>{42});
    EXPECT_TRUE(log.contains(logLine("RxContainer.cpp", "GetBoardIdsListByBoardType", "LOG_ERR",
                                     "Board type 0x2b does not exist in RX container")));
    EXPECT_TRUE(log.contains(logLine("RxContainer.cpp", "GetMsgTypesListByBoardTypeAndId", "LOG_ERR",
                                     "Board ID 0x6 does not exist for board type 0x1a in RX container")));
}

TEST_F(RxStore, CallbackOfTheKeyIsCalledAndItsFailureLogged)
{
    Calls calls;
    t_CallbackParameters parameters{recordCall, &calls};
    ASSERT_EQ(store_.SetCallbackParameters(0x1A, 5, 0x700, &parameters, -1), 1);

    CanFrame ok = frame(0x1A, 5, 0x700, 1);
    CanFrame otherKey = frame(0x1A, 5, 0x701, 2);
    // Only the frame whose key carries the callback returns 1 and reaches it; the other key
    // returns -1 and is never passed to recordCall.
    EXPECT_EQ(store_.StoreCanDataFrame(ok, -1), 1);
    EXPECT_EQ(store_.StoreCanDataFrame(otherKey, -1), -1);
    EXPECT_EQ(calls.firstBytes, std::vector<unsigned>{1});

    // A negative callback result does not change StoreCanDataFrame's 1; it is logged once and the
    // frame is still stored, as reading back byte 3 shows.
    calls.result = -5;
    CanFrame failing = frame(0x1A, 5, 0x700, 3);
    LogCapture log;
    EXPECT_EQ(store_.StoreCanDataFrame(failing, -1), 1);
    EXPECT_EQ(log.count("Problem detected in callback associated to board type 0x1a, board ID 0x5 and message "
                        "type 0x700"),
              1);
    CanFrame out;
    ASSERT_EQ(store_.GetDataFrame(0x1A, 5, 0x700, out, -1), 1);
    EXPECT_EQ(out.GetDataPointer()[0], 3);
}

TEST_F(RxStore, NullCallbackKeepsTheKeyRegistered)
{
    // A registration with no function still makes the key count as having a callback: storing
    // returns 1, not -1.
    t_CallbackParameters parameters{nullptr, nullptr};
    ASSERT_EQ(store_.SetCallbackParameters(0x1A, 5, 0x700, &parameters, 0), 1);
    CanFrame in = frame(0x1A, 5, 0x700);
    EXPECT_EQ(store_.StoreCanDataFrame(in, -1), 1);
}

TEST_F(RxStore, CallbackCallingItsOwnStoreIsRefusedInsteadOfDeadlocking)
{
    // listResult starts at 99 so that 0 proves the callback ran and its call was refused.
    struct Self {
        RxContainer* store;
        int listResult = 99;
    } self{&store_};
    // The lambda captures nothing, so the language lets it convert to the plain function pointer
    // the parameters need.
    t_CallbackParameters parameters{[](void* user, CanFrame*) {
                                        auto* me = static_cast<Self*>(user);
                                        std::vector<unsigned> list;
                                        me->listResult = me->store->GetBoardTypesList(list, -1);
                                        return 0;
                                    },
                                    &self};
    ASSERT_EQ(store_.SetCallbackParameters(1, 2, 3, &parameters, -1), 1);
    CanFrame in = frame(1, 2, 3);
    EXPECT_EQ(store_.StoreCanDataFrame(in, -1), 1);
    // 0 is what the list getter gives when the store's lock cannot be taken, so the nested call
    // returns instead of blocking while StoreCanDataFrame holds the lock.
    EXPECT_EQ(self.listResult, 0);
}

TEST_F(RxStore, LockHeldElsewhereGivesZeroWithinTheTimeOut)
{
    whileHeldElsewhere([&] { store_.LockMutex(-1); }, [&] { store_.UnlockMutex(); },
                       [&] {
                           LogCapture log;
                           std::vector<unsigned> list;
                           CanFrame in = frame(1, 2, 3);
                           // With time-out 0 and the lock held by the other thread, reads and
                           // stores both give 0 and the lock failure is logged.
                           EXPECT_EQ(store_.GetBoardTypesList(list, 0), 0);
                           EXPECT_EQ(store_.StoreCanDataFrame(in, 0), 0);
                           EXPECT_TRUE(log.contains(logLine("RxContainer.cpp", "LockMutex", "LOG_ERR",
                                                            "Cannot get RX container mutex")));
                       });
    std::vector<unsigned> list;
    // After the holder releases it, the same call succeeds; nothing was stored, so the list is
    // empty.
    EXPECT_EQ(store_.GetBoardTypesList(list, 0), 1);
    EXPECT_TRUE(list.empty());
}

TEST(TxContainer, RefusesAFrameNeverCreated)
{
    Config config(EXTENDED_FRAMES);
    // The container is built with a null second argument; the tests below never reach a bus.
    TxContainer tx(&config, nullptr);
    CanFrame never;
    LogCapture log;
    // A frame never created is refused with -1 and the log line carries its type number.
    EXPECT_EQ(tx.SendDataFrame(never, 0), -1);
    EXPECT_TRUE(log.contains(logLine("TxContainer.cpp", "SendDataFrame", "LOG_ERR", "Frame type is incorrect (0)")));
}

TEST(TxContainer, LockHeldElsewhereGivesZeroAtOnce)
{
    Config config(EXTENDED_FRAMES);
    TxContainer tx(&config, nullptr);
    CanFrame frame;
    // A frame with no data (null pointer, length 0) is accepted at creation.
    ASSERT_EQ(frame.CreateDataFrame(1, 2, 3, nullptr, 0), 1);
    whileHeldElsewhere([&] { tx.LockMutex(-1); }, [&] { tx.UnlockMutex(); },
                       [&] { EXPECT_EQ(tx.SendDataFrame(frame, 0), 0); });
}

TEST(TxContainer, ReleasingALockNotHeldFails)
{
#if defined(__SANITIZE_THREAD__)
    // Releasing an unheld mutex is the misuse under test, and ThreadSanitizer would report it
    // itself.
    GTEST_SKIP() << "ThreadSanitizer reports the misuse itself";
#endif
    Config config(EXTENDED_FRAMES);
    TxContainer tx(&config, nullptr);
    LogCapture log;
    EXPECT_EQ(tx.UnlockMutex(), -1);
    EXPECT_TRUE(
        log.contains(logLine("TxContainer.cpp", "UnlockMutex", "LOG_ERR", "Cannot release TX container mutex")));
    // After the failed release the lock still works normally: taken and released, each returning
    // 1.
    ASSERT_EQ(tx.LockMutex(0), 1);
    EXPECT_EQ(tx.UnlockMutex(), 1);
}
