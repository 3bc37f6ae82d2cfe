// Frames per second from one process to others through the simulated CAN bus, and the CPU time
// all of them spend per frame (user + system, from getrusage of the sender and wait4 of the
// receivers). Reference: 80,000 frames/s, ten times a saturated 1 Mbit/s bus.
//
// The receivers acknowledge every kAck frames through a pipe and the sender never runs more than
// kWindow frames ahead of them, so no frame is dropped for a full receive buffer and every frame
// counted is a frame delivered. The rate counts from the first frame sent to the last one
// received.
#include "can/can_bus.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace can = plateforme::can;

namespace {

constexpr uint64_t kAck = 256;
constexpr uint64_t kWindow = 1024;
constexpr canid_t kStop = 0x7FF;

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }
double cpuSeconds(const rusage& usage) { return seconds(usage.ru_utime) + seconds(usage.ru_stime); }

struct Receiver {
    pid_t pid;
    int acks;  // read end: one byte once listening, then one per kAck frames
};

// A child process that counts frames until the stop frame, which carries the number sent: it
// exits with 0 when it received them all.
Receiver startReceiver() {
    int pipeFds[2];
    if (pipe(pipeFds) < 0) abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const auto endpoint = can::open("can0");
        char byte = 'r';
        if (!endpoint || ::write(pipeFds[1], &byte, 1) != 1) _exit(1);
        uint64_t count = 0;
        can_frame frame;
        while (endpoint->read(frame, 5000) >= 0) {
            if (frame.can_id == kStop) {
                uint64_t sent;
                std::memcpy(&sent, frame.data, sizeof sent);
                _exit(count == sent ? 0 : 2);
            }
            if (++count % kAck == 0 && ::write(pipeFds[1], &byte, 1) != 1) _exit(1);
        }
        _exit(1);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

bool readAll(int fd, void* data, size_t size) {
    return ::read(fd, data, size) == static_cast<ssize_t>(size);
}

void BM_SimBusFrames(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "canbench.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("mkdtemp failed");
    setenv("CAN_SIM_DIR", dir.c_str(), 1);

    std::vector<Receiver> receivers;
    for (int64_t i = 0; i < state.range(0); ++i) receivers.push_back(startReceiver());
    const auto sender = can::open("can0");
    char byte;
    for (const Receiver& receiver : receivers)
        if (!readAll(receiver.acks, &byte, 1)) return state.SkipWithError("receiver did not start");

    can_frame frame{};
    frame.can_id = 0x1400500 | CAN_EFF_FLAG;
    frame.len = 8;
    rusage senderBefore;
    getrusage(RUSAGE_SELF, &senderBefore);
    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    uint64_t acknowledged = 0;
    for (auto _ : state) {
        std::memcpy(frame.data, &sent, sizeof sent);
        if (sender->write(frame) < 0) return state.SkipWithError("write failed");
        if (++sent - acknowledged >= kWindow) {
            for (const Receiver& receiver : receivers)
                if (!readAll(receiver.acks, &byte, 1)) return state.SkipWithError("receiver stopped");
            acknowledged += kAck;
        }
    }
    frame.can_id = kStop;
    std::memcpy(frame.data, &sent, sizeof sent);
    sender->write(frame);

    double receiversCpu = 0;
    bool complete = true;
    for (const Receiver& receiver : receivers) {
        int status = 0;
        rusage usage;
        wait4(receiver.pid, &status, 0, &usage);
        complete = complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        receiversCpu += cpuSeconds(usage);
        close(receiver.acks);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage senderAfter;
    getrusage(RUSAGE_SELF, &senderAfter);
    std::filesystem::remove_all(dir);
    if (!complete) return state.SkipWithError("frames lost");

    const double senderCpu = cpuSeconds(senderAfter) - cpuSeconds(senderBefore);
    state.counters["frames_per_s"] = static_cast<double>(sent) / wall;
    state.counters["cpu_us_per_frame"] = (senderCpu + receiversCpu) * 1e6 / static_cast<double>(sent);
    state.counters["sender_cpu_us_per_frame"] = senderCpu * 1e6 / static_cast<double>(sent);
}

// Argument: the number of receiving processes.
BENCHMARK(BM_SimBusFrames)->Arg(1)->Arg(3)->Iterations(300000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
