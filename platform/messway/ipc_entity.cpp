/*
 * Performs blocking send and receive of length-framed messages on non-blocking sockets. Each call
 * is built from the one-call ReadStep and WriteStep plus a poll wait, and one deadline bounds the
 * whole message. IpcEntity owns one client TCP descriptor: Connect opens it with a connect
 * time-out, Send and Receive use these helpers on it, and Close or the destructor releases it.
 */
#include "messway/ipc_entity.h"

#include "messway/ipc_framing.h"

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
    // Negative seconds count as 0, which gives a deadline of now and therefore a single look
    // without waiting.
    return std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
}

// Waits until the socket is ready for the events: 1 ready, 0 deadline passed, -1 error. Once the
// deadline has passed the socket is still looked at once, without waiting: a caller that comes
// back late (a loaded machine, the end of a slice of a longer wait) finds what is already there.
int waitReady(int fd, short events, Deadline deadline)
{
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        const long long left =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count());
        pollfd p{fd, events, 0};
        // Each poll waits at most 60 s, so longer deadlines are waited in slices and the int cast
        // cannot overflow.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
        // If a slice ends with time still left, the loop waits again.
        if (r == 0 && left == 0)
            return 0;
    }
}

}  // namespace

int SendMessage(int fd, const std::string& text, int timeoutSeconds)
{
    std::string frame;
    if (fd < 0 || !Frame(text, frame))
        return -1;
    const Deadline deadline = deadlineIn(timeoutSeconds);
    // Partial sends loop. A WouldBlock from WriteStep simply returns to the wait.
    for (std::size_t sent = 0; sent < frame.size();)
        if (waitReady(fd, POLLOUT, deadline) <= 0 || WriteStep(fd, frame, sent) == IoStep::Failed)
            return -1;
    return 1;
}

int ReceiveMessage(int fd, std::string& text, int timeoutSeconds)
{
    text.clear();
    if (fd < 0)
        return -1;
    const Deadline deadline = deadlineIn(timeoutSeconds);
    FrameReader reader;
    while (!reader.Complete()) {
        const int ready = waitReady(fd, POLLIN, deadline);
        // A time-out before the first byte returns the quiet 0. A time-out after part of the
        // message returns -1.
        if (ready == 0 && !reader.Started())
            return 0;  // nothing came in time
        if (ready <= 0)
            return -1;
        switch (ReadStep(fd, reader)) {
        case IoStep::Done:
        case IoStep::WouldBlock:
            break;
        case IoStep::Closed:
            return reader.Started() ? -1 : 0;
        case IoStep::Failed:
            return -1;
        }
    }
    text = reader.Take();
    return 1;
}

}  // namespace messway

IpcEntity::~IpcEntity()
{
    Close();
}

int IpcEntity::Connect(const std::string& address, int port, int timeoutSeconds)
{
    // Close comes first, so a failed Connect leaves the object disconnected rather than on its old
    // socket.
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
    // A non-blocking connect reports EINPROGRESS. Writability then means the attempt finished, and
    // SO_ERROR tells whether it succeeded.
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
    // The socket stays non-blocking, and Send and Receive wait through poll.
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
