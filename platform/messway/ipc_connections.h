#pragma once
// Serves every connection of a listening IpcServer from one thread with poll(), so that a peer
// that connects and sends nothing holds up no other. Each connection keeps its own time-outs:
// the receive time-out bounds the wait for a whole request from the moment the connection is
// ready for one (accepted, or its last reply sent), and the send time-out bounds the sending of
// a reply. A connection reads its next request only once its last one is answered, so one
// connection's requests are answered in order. What happens is reported as events, one at a time.

#include "messway/ipc_server.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

class IpcConnectionSet {
public:
    struct Event {
        enum class Kind {
            Accepted,       // a new connection
            AcceptFailed,   // accepting failed; connections are taken again a second later
            Request,        // a whole request came (data): answer it with Reply
            Ended,          // closed: the peer closed, or sent nothing within the time-out
            ReceiveFailed,  // closed: a request cut, above the cap, not whole in time, or a socket error
            SendFailed      // closed: the reply could not be sent within the time-out
        };
        Kind kind = Kind::Ended;
        int handle = -1;
        std::string data;
    };

    // The server must listen (Init done); the set then takes its connections, at most
    // maxConnections open at once (more wait in the server's queue). Time-outs in seconds.
    IpcConnectionSet(IpcServer& server, int receiveTimeoutSeconds, int sendTimeoutSeconds,
                     std::size_t maxConnections);
    // Closes the connections still open.
    ~IpcConnectionSet();
    IpcConnectionSet(const IpcConnectionSet&) = delete;
    IpcConnectionSet& operator=(const IpcConnectionSet&) = delete;

    // Waits for the next event: 1 when one is given, negative when the server no longer listens
    // or waiting failed.
    int Next(Event& event);
    // Answers the request last reported on the connection.
    void Reply(int handle, const std::string& text);
    std::size_t OpenConnections() const { return connections_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    using Entry = std::map<int, Connection>::iterator;

    void accept(int listener);
    void receive(Entry entry);
    void send(Entry entry);
    void expire();
    void end(Entry entry, Event::Kind kind);

    IpcServer& server_;
    const std::chrono::seconds receiveTimeout_;
    const std::chrono::seconds sendTimeout_;
    const std::size_t maxConnections_;
    std::map<int, Connection> connections_;
    std::deque<Event> events_;
    Clock::time_point acceptAgain_{};
};
