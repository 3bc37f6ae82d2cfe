#include "messway/ipc_entity.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace messway {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineIn(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
}

// Waits until the socket is ready for the events: 1 ready, 0 deadline passed, -1 error.
int waitReady(int fd, short events, Deadline deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

enum class ReadResult { Complete, ClosedBeforeAnyByte, TimedOutBeforeAnyByte, Failed };

// Reads exactly size bytes before the deadline.
ReadResult readExactly(int fd, char* data, std::size_t size, Deadline deadline)
{
    std::size_t got = 0;
    while (got < size) {
        const int ready = waitReady(fd, POLLIN, deadline);
        if (ready == 0 && got == 0)
            return ReadResult::TimedOutBeforeAnyByte;
        if (ready <= 0)
            return ReadResult::Failed;
        const ssize_t n = ::recv(fd, data + got, size - got, MSG_DONTWAIT);
        if (n == 0)
            return got == 0 ? ReadResult::ClosedBeforeAnyByte : ReadResult::Failed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return ReadResult::Failed;
        }
        got += static_cast<std::size_t>(n);
    }
    return ReadResult::Complete;
}

bool writeAll(int fd, const char* data, std::size_t size, Deadline deadline)
{
    std::size_t sent = 0;
    while (sent < size) {
        if (waitReady(fd, POLLOUT, deadline) <= 0)
            return false;
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int SendMessage(int fd, const std::string& text, int timeoutSeconds)
{
    if (fd < 0 || text.size() > kMaxMessageSize)
        return -1;
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string frame(4, '\0');
    frame[0] = static_cast<char>((size >> 24) & 0xff);
    frame[1] = static_cast<char>((size >> 16) & 0xff);
    frame[2] = static_cast<char>((size >> 8) & 0xff);
    frame[3] = static_cast<char>(size & 0xff);
    frame += text;
    return writeAll(fd, frame.data(), frame.size(), deadlineIn(timeoutSeconds)) ? 1 : -1;
}

int ReceiveMessage(int fd, std::string& text, int timeoutSeconds)
{
    text.clear();
    if (fd < 0)
        return -1;
    const Deadline deadline = deadlineIn(timeoutSeconds);
    unsigned char header[4];
    switch (readExactly(fd, reinterpret_cast<char*>(header), sizeof header, deadline)) {
    case ReadResult::Complete:
        break;
    case ReadResult::ClosedBeforeAnyByte:
    case ReadResult::TimedOutBeforeAnyByte:
        return 0;
    case ReadResult::Failed:
        return -1;
    }
    const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size > kMaxMessageSize)
        return -1;
    text.resize(size);
    if (size > 0 && readExactly(fd, text.data(), size, deadline) != ReadResult::Complete) {
        text.clear();
        return -1;
    }
    return 1;
}

}  // namespace messway

IpcEntity::~IpcEntity()
{
    Close();
}

int IpcEntity::Connect(const std::string& address, int port, int timeoutSeconds)
{
    Close();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
        return -1;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&p, 1, std::max(timeoutSeconds, 0) * 1000);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t len = sizeof error;
        if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
            r = 0;
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    return 1;
}

int IpcEntity::Send(const std::string& text, int timeoutSeconds)
{
    return messway::SendMessage(fd_, text, timeoutSeconds);
}

int IpcEntity::Receive(std::string& text, int timeoutSeconds)
{
    return messway::ReceiveMessage(fd_, text, timeoutSeconds);
}

void IpcEntity::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
