// Uses the installed library through its exported interface: one manager receives with a
// filter and a callback, another sends; exit status 0 when the frame came through whole.
// With --serve it then stays on the bus for a peer (the realcan test, with can-utils): it prints
// "busway consumer: ready", and one line "callback <message type> <data>" per frame its
// callbacks receive, until a frame whose first data byte is EE; then it ends with status 0.
#include "CanManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Arrival {
    std::mutex mutex;
    std::condition_variable arrived;
    bool seen = false;
    bool last = false;  // --serve: the frame that ends it came
};

int onFrame(void* user, CanFrame* frame)
{
    auto* arrival = static_cast<Arrival*>(user);
    std::lock_guard<std::mutex> lock(arrival->mutex);
    arrival->seen = frame->GetDataSize() == 3 && std::memcmp(frame->GetDataPointer(), "\x01\x02\x03", 3) == 0;
    std::printf("callback %X", frame->GetMsgType());
    for (int i = 0; i < frame->GetDataSize(); ++i)
        std::printf(" %02X", frame->GetDataPointer()[i]);
    std::printf("\n");
    std::fflush(stdout);
    arrival->last = frame->GetDataSize() > 0 && frame->GetDataPointer()[0] == 0xEE;
    arrival->arrived.notify_all();
    return 0;
}

int fail(const char* what)
{
    std::fprintf(stderr, "busway consumer: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool serve = argc == 2 && std::strcmp(argv[1], "--serve") == 0;
    const std::string bus = "can0";
    CanManager receiver;
    CanManager sender;
    if (receiver.Open(bus, EXTENDED_FRAMES) != 1 || sender.Open(bus, EXTENDED_FRAMES) != 1)
        return fail("cannot open the managers");

    Arrival arrival;
    t_CallbackParameters callback{onFrame, &arrival};
    if (receiver.GetRxContainer()->SetCallbackParameters(0x1A, 5, 0x700, &callback, 1) != 1 ||
        receiver.GetRxContainer()->SetCallbackParameters(0x1A, 5, 0x701, &callback, 1) != 1 ||
        receiver.GetRxFilter()->AddFilterOnBoardTypeAndId(0x1A, 5) != 1)
        return fail("cannot set up reception");

    CanFrame frame;
    unsigned char data[] = {1, 2, 3};
    if (frame.CreateDataFrame(0x1A, 5, 0x700, data, 3) != 1 || sender.GetTxContainer()->SendDataFrame(frame, 1) != 1)
        return fail("cannot send");

    {
        std::unique_lock<std::mutex> lock(arrival.mutex);
        if (!arrival.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrival.seen; }))
            return fail("the frame did not arrive whole");
    }
    CanFrame stored;
    if (receiver.GetRxContainer()->GetDataFrame(0x1A, 5, 0x700, stored, 1) != 1 ||
        stored.GetFramePointer()->can_id != 0x81A70005)
        return fail("the frame is not in the store");
    if (serve) {
        unsigned char more[] = {0xAA, 0xBB};
        if (frame.CreateDataFrame(0x1B, 2, 0x10, more, 2) != 1 || sender.GetTxContainer()->SendDataFrame(frame, 1) != 1)
            return fail("cannot send");
        std::puts("busway consumer: ready");
        std::fflush(stdout);
        std::unique_lock<std::mutex> lock(arrival.mutex);
        if (!arrival.arrived.wait_for(lock, std::chrono::seconds(120), [&] { return arrival.last; }))
            return fail("the last frame did not come");
    }

    sender.Close();
    receiver.Close();
    std::puts("busway consumer: ok");
    return 0;
}
