/*
 * Helpers shared by the CAN tests: a temporary folder named in CAN_SIM_DIR selects the simulated
 * bus, a forked child talks to the test through a pair of pipes, and small functions build,
 * number, read and print frames. Enfant forks the child and gives each side a Lien over the two
 * pipes, through which a child typically says it is ready, waits for the go, then reports raw
 * values or a counted list of frames. readFrames waits up to kPatienceMs for each frame, while
 * drain stops at the first read that finds nothing, so tests read expected frames with one and
 * show that nothing else came with the other.
 */
#include "can_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace cantest {

// Creates a fresh folder and exports it as CAN_SIM_DIR, so endpoints opened afterwards, in this
// process or in children forked later, share a simulated bus there.
SimDir::SimDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cansim.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("CAN_SIM_DIR", path_.c_str(), 1);
}

// The variable is unset before the folder goes, and removal errors are ignored so that the
// destructor never throws.
SimDir::~SimDir() {
    unsetenv("CAN_SIM_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Without CAN_TEST_REAL each test gets its own simulated folder; with it, the realcan base setup
// runs instead and no folder is made.
void CanBus::SetUp() {
    if (std::getenv("CAN_TEST_REAL") == nullptr) {
        sim_.emplace();
        return;
    }
    realcan::Test::SetUp();
}

// A pipe write may be partial, so this loops until every byte is out; an interrupted write is
// retried and any other failure throws.
void Lien::send(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(out_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("pipe write failed");
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// Each chunk waits at most timeoutMs, and a negative value waits forever; a timeout, a closed pipe
// or an error returns false, possibly with part of data already filled.
bool Lien::receive(void* data, size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd waiting{in_, POLLIN, 0};
        const int ready = poll(&waiting, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::read(in_, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Frames travel as a 32-bit count followed by the raw frames, the layout receiveFrames reads back.
void Lien::sendFrames(const std::vector<can_frame>& frames) {
    send(static_cast<uint32_t>(frames.size()));
    if (!frames.empty()) send(frames.data(), frames.size() * sizeof(can_frame));
}

// Any failure returns an empty list, so it cannot be told apart from zero frames sent.
std::vector<can_frame> Lien::receiveFrames() {
    uint32_t count = 0;
    if (!receive(count)) return {};
    std::vector<can_frame> frames(count);
    if (count > 0 && !receive(frames.data(), count * sizeof(can_frame))) return {};
    return frames;
}

// Each side closes the pipe ends it does not use, so its reads see end of file once the other side
// exits; the child exits with the body's result, or 100 if the body throws.
Enfant::Enfant(const std::function<int(Lien&)>& body) {
    int toChild[2];
    int toParent[2];
    if (pipe2(toChild, O_CLOEXEC) < 0 || pipe2(toParent, O_CLOEXEC) < 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(toChild[1]);
        close(toParent[0]);
        Lien lien(toChild[0], toParent[1]);
        int status = 100;
        try {
            status = body(lien);
        } catch (...) {
        }
        _exit(status);  // no exit handlers: they belong to the test process
    }
    close(toChild[0]);
    close(toParent[1]);
    fds_[0] = toParent[0];
    fds_[1] = toChild[1];
    lien_ = Lien(toParent[0], toChild[1]);
}

Enfant::~Enfant() {
    kill();
    close(fds_[0]);
    close(fds_[1]);
}

// A killed child gives 128 plus its signal, for example 137 after SIGKILL; pid_ is cleared so a
// second call returns -1.
int Enfant::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps the child right after the signal so none is left behind; does nothing once the child has
// been waited for.
void Enfant::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

// Zero-initialised so that unused data bytes compare equal between frames; len is the number of
// bytes given.
can_frame frame(canid_t id, std::vector<uint8_t> data) {
    can_frame built{};
    built.can_id = id;
    built.len = static_cast<__u8>(data.size());
    std::copy(data.begin(), data.end(), built.data);
    return built;
}

std::vector<std::string> texts(const std::vector<can_frame>& frames) {
    std::vector<std::string> result;
    for (const can_frame& each : frames) result.push_back(plateforme::can::formatFrame(each));
    return result;
}

std::vector<can_frame> readFrames(plateforme::can::CanEndpoint& endpoint, size_t count) {
    std::vector<can_frame> frames;
    can_frame received;
    while (frames.size() < count && endpoint.read(received, kPatienceMs) >= 0) frames.push_back(received);
    return frames;
}

std::vector<can_frame> drain(plateforme::can::CanEndpoint& endpoint) {
    std::vector<can_frame> frames;
    can_frame received;
    while (endpoint.read(received, 0) >= 0) frames.push_back(received);
    return frames;
}

}  // namespace cantest

namespace cantest {

// The number fills the first four data bytes in host byte order, and numberOf reads it back the
// same way.
can_frame numbered(canid_t id, uint32_t number) {
    can_frame built = frame(id, {0, 0, 0, 0});
    std::memcpy(built.data, &number, sizeof number);
    return built;
}

uint32_t numberOf(const can_frame& received) {
    uint32_t number;
    std::memcpy(&number, received.data, sizeof number);
    return number;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace cantest
