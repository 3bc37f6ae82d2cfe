#pragma once
// What the CAN tests share: a private simulated bus per test, and child processes that run a
// lambda and talk with the test through pipes.

#include "can/can_bus.h"

#include "realcan_essai.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cantest {

// How long a test waits for something that arrives at once when the code works: a guard that
// turns a hang into a failure, never a measure of speed.
constexpr int kPatienceMs = 60000;

// A fresh CAN_SIM_DIR for one test, removed with all it holds at the end.
class SimDir {
public:
    SimDir();
    ~SimDir();
    SimDir(const SimDir&) = delete;
    SimDir& operator=(const SimDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The bus of a test that runs on both back ends: a private simulated bus, or, when the program
// runs with CAN_TEST_REAL set (its realcan registration, inside scripts/vm-can.sh), the kernel's
// vcan interface can0. The same test, the same expectations: the simulated bus must behave as
// the kernel does.
class CanBus : public realcan::Test {
protected:
    void SetUp() override;
    bool simulated() const { return sim_.has_value(); }

private:
    std::optional<SimDir> sim_;
};

// What a child and the test say to each other through their pipes.
constexpr char kReady = 'r';
constexpr char kGo = 'g';

// One side of the pipes between the test and a child.
class Lien {
public:
    Lien(int in, int out) : in_(in), out_(out) {}
    void send(const void* data, size_t size);
    // False when nothing came within timeoutMs or the other side closed.
    bool receive(void* data, size_t size, int timeoutMs = kPatienceMs);

    template <typename T>
    void send(const T& value) {
        send(&value, sizeof value);
    }
    template <typename T>
    bool receive(T& value, int timeoutMs = kPatienceMs) {
        return receive(&value, sizeof value, timeoutMs);
    }
    void sendFrames(const std::vector<can_frame>& frames);
    std::vector<can_frame> receiveFrames();

private:
    int in_;
    int out_;
};

// A forked child running body(link to the test); body's return value is its exit status. Open
// endpoints in the body, after the fork: each process has its own.
class Enfant {
public:
    explicit Enfant(const std::function<int(Lien&)>& body);
    ~Enfant();  // kills and reaps a child still running
    Enfant(const Enfant&) = delete;
    Enfant& operator=(const Enfant&) = delete;

    Lien& lien() { return lien_; }
    pid_t pid() const { return pid_; }
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int wait();
    void kill();

private:
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    Lien lien_{-1, -1};
};

can_frame frame(canid_t id, std::vector<uint8_t> data = {});
// A frame carrying a sequence number in its first four bytes, and that number.
can_frame numbered(canid_t id, uint32_t number);
uint32_t numberOf(const can_frame& received);
std::vector<std::string> sorted(std::vector<std::string> values);
// Frames as text ("123#DEADBEEF"): a mismatch shows in the failure message.
std::vector<std::string> texts(const std::vector<can_frame>& frames);
// Up to count frames, each waited for at most kPatienceMs.
std::vector<can_frame> readFrames(plateforme::can::CanEndpoint& endpoint, size_t count);
// Every frame already waiting.
std::vector<can_frame> drain(plateforme::can::CanEndpoint& endpoint);

}  // namespace cantest
