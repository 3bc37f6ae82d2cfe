/*
 * Serves the connections of a listening server from one thread, moving each connection from
 * Receiving to Answering to Sending and back to Receiving. Next builds a poll set from the
 * connections that wait for input or output, plus the listener when there is room. It hands ready
 * descriptors to accept, receive or send, then closes overdue connections through expire. Each of
 * these steps queues events, which Next returns one at a time. Reply frames an answer and begins
 * sending it at once. The end function closes the descriptor, queues the closing event and erases
 * the map entry, which is keyed by descriptor.
 */
#include "messway/ipc_connections.h"

#include "messway/ipc_framing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// After a failed accept (no descriptor left...), the listener rests rather than spin.
constexpr std::chrono::seconds kAcceptPause{1};

}  // namespace

// The meaning of deadline depends on state: the end of the receive window or of the send window.
// It is ignored while Answering, because the set then waits for Reply with no time limit.
struct IpcConnectionSet::Connection {
    enum class State { Receiving, Answering, Sending } state = State::Receiving;
    messway::FrameReader reader;
    std::string out;
    std::size_t sent = 0;
    Clock::time_point deadline;
};

// A maxConnections of 0 is raised to 1 so the listener is still polled. Negative time-outs become
// 0, so such connections expire at the first round.
IpcConnectionSet::IpcConnectionSet(IpcServer& server, int receiveTimeoutSeconds,
                                   int sendTimeoutSeconds, std::size_t maxConnections)
    : server_(server)
    , receiveTimeout_(std::max(receiveTimeoutSeconds, 0))
    , sendTimeout_(std::max(sendTimeoutSeconds, 0))
    , maxConnections_(std::max<std::size_t>(maxConnections, 1))
{
    // Accepting must never wait: a connection reset between poll() and accept() would block
    // every other connection.
    const int listener = server_.fd_.load();
    if (listener >= 0)
        ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
}

IpcConnectionSet::~IpcConnectionSet()
{
    for (const auto& entry : connections_)
        ::close(entry.first);
}

int IpcConnectionSet::Next(Event& event)
{
    // Rounds repeat until an event exists. A round can produce none, for example when a socket
    // delivers only part of a request.
    while (events_.empty()) {
        const int listener = server_.fd_.load();
        if (listener < 0)
            return -1;
        auto now = Clock::now();
        std::vector<pollfd> watched;
        auto wake = Clock::time_point::max();
        for (const auto& [fd, c] : connections_) {
            if (c.state == Connection::State::Answering)
                continue;
            // A connection that is receiving waits for POLLIN and one that is sending waits for
            // POLLOUT. The earliest deadline decides how long poll may sleep.
            watched.push_back({fd, static_cast<short>(c.state == Connection::State::Receiving ? POLLIN : POLLOUT), 0});
            wake = std::min(wake, c.deadline);
        }
        // The listener comes last, so that a connection closed in this round is never confused
        // with a new one given the same descriptor.
        const bool room = connections_.size() < maxConnections_;
        if (room && now >= acceptAgain_)
            watched.push_back({listener, POLLIN, 0});
        else if (room)
            wake = std::min(wake, acceptAgain_);
        // The wait is rounded up so poll never wakes just before a deadline and spins; for
        // example, 1.2 ms left gives 2 ms. Deadlines already past give 0.
        int timeout = -1;
        if (wake != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(), 0, INT_MAX));
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        for (const pollfd& p : watched) {
            if (p.revents == 0)
                continue;
            if (p.fd == listener)
                accept(listener);
            else if (const Entry entry = connections_.find(p.fd); entry != connections_.end())
                entry->second.state == Connection::State::Receiving ? receive(entry) : send(entry);
        }
        // Expiry runs after the I/O, so data that arrived just in time is handled before the
        // connection is judged late.
        expire();
    }
    // Events come out in the order they were queued.
    event = std::move(events_.front());
    events_.pop_front();
    return 1;
}

void IpcConnectionSet::Reply(int handle, const std::string& text)
{
    const Entry entry = connections_.find(handle);
    // A Reply for an unknown handle, or for a connection not waiting for an answer, does nothing.
    // This covers replies sent after the connection already ended.
    if (entry == connections_.end() || entry->second.state != Connection::State::Answering)
        return;
    Connection& c = entry->second;
    // A reply above kMaxMessageSize cannot be framed, so the connection is closed with SendFailed.
    if (!messway::Frame(text, c.out)) {
        end(entry, Event::Kind::SendFailed);
        return;
    }
    c.sent = 0;
    c.state = Connection::State::Sending;
    c.deadline = Clock::now() + sendTimeout_;
    // Sending is tried at once. Whatever the socket cannot take now waits for POLLOUT in Next.
    send(entry);
}

void IpcConnectionSet::accept(int listener)
{
    // Takes every pending connection until the cap is reached or accept4 reports EAGAIN. Because
    // the listener is non-blocking, this loop cannot stall.
    while (connections_.size() < maxConnections_) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // operator[] creates the Connection in the Receiving state with an empty reader, and
            // its receive window starts now.
            connections_[fd].deadline = Clock::now() + receiveTimeout_;
            events_.push_back({Event::Kind::Accepted, fd, std::string()});
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // ECONNABORTED means a peer gave up before being accepted. The next pending connection is
        // tried.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        events_.push_back({Event::Kind::AcceptFailed, -1, std::string()});
        // Other errors, such as running out of descriptors, pause accepting for kAcceptPause so
        // the loop does not spin on them.
        acceptAgain_ = Clock::now() + kAcceptPause;
        return;
    }
}

void IpcConnectionSet::receive(Entry entry)
{
    Connection& c = entry->second;
    for (;;) {
        // Reads until the socket is empty or the request is whole. The reader stops at the frame's
        // end, so a pipelined next request stays in the socket until this one is answered.
        switch (messway::ReadStep(entry->first, c.reader)) {
        case messway::IoStep::Done:
            if (c.reader.Complete()) {
                c.state = Connection::State::Answering;
                events_.push_back({Event::Kind::Request, entry->first, c.reader.Take()});
                return;
            }
            continue;
        case messway::IoStep::WouldBlock:
            return;
        case messway::IoStep::Closed:
            // A peer that closes between requests is a normal Ended. Closing in the middle of a
            // request is ReceiveFailed.
            end(entry, c.reader.Started() ? Event::Kind::ReceiveFailed : Event::Kind::Ended);
            return;
        case messway::IoStep::Failed:
            end(entry, Event::Kind::ReceiveFailed);
            return;
        }
    }
}

void IpcConnectionSet::send(Entry entry)
{
    Connection& c = entry->second;
    while (c.sent < c.out.size()) {
        switch (messway::WriteStep(entry->first, c.out, c.sent)) {
        case messway::IoStep::Done:
            break;
        case messway::IoStep::WouldBlock:
            return;
        case messway::IoStep::Closed:
        case messway::IoStep::Failed:
            end(entry, Event::Kind::SendFailed);
            return;
        }
    }
    // Once the whole reply has gone, the connection returns to receiving with a fresh receive
    // window.
    c.out.clear();
    c.state = Connection::State::Receiving;
    c.deadline = Clock::now() + receiveTimeout_;
}

void IpcConnectionSet::expire()
{
    const auto now = Clock::now();
    for (Entry entry = connections_.begin(); entry != connections_.end();) {
        // The iterator is moved forward before end may erase the current entry, so the loop's
        // iterator stays valid.
        const Entry current = entry++;
        const Connection& c = current->second;
        if (c.state == Connection::State::Answering || c.deadline > now)
            continue;
        if (c.state == Connection::State::Sending)
            end(current, Event::Kind::SendFailed);
        else
            end(current, c.reader.Started() ? Event::Kind::ReceiveFailed : Event::Kind::Ended);
    }
}

void IpcConnectionSet::end(Entry entry, Event::Kind kind)
{
    ::close(entry->first);
    // The descriptor number is read for the event before the erase, because erasing destroys the
    // entry.
    events_.push_back({kind, entry->first, std::string()});
    connections_.erase(entry);
}
